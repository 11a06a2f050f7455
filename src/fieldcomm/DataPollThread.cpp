#include "fieldcomm/DataPollThread.h"

#include "fieldcomm/MessageProtocol.h"
#include "fieldcomm/PollProtocol.h"

#include <QElapsedTimer>

#include <exception>

namespace pollara {

namespace {

constexpr int kTickMs = 10;
constexpr int kOutputDrainMs = 100 * kTickMs;
constexpr int kIdleSleepMs = 100;
constexpr int kReopenSettleMs = 500;

// What a poll needs of a display's configuration, copied under its FieldLock.
struct PollTarget {
    QString Address;
    bool Active = false;
    bool VersionInfoObtained = false;
    int Type = 0;
    int Firmware = 0;
    bool AvgRateDisabled = false;
};

// Texts of a record that the user interface copies are replaced by swapping in a new one,
// so the old text is released by inline code that ThreadSanitizer sees (the library's own
// assignment operator would release it out of its sight and be reported as a race).
void Put(QString& field, QString value) { field.swap(value); }

// Shows where a pause or stop landed; false (nothing changed) while running.
bool ApplyHaltStatus(TTarsaSeriesDisplayFields& display, uint8_t state) {
    if (state == rsPaused) {
        Put(display.CommStatus, status::Paused);
        Put(display.StatusDetail, status::ThreadPaused);
    } else if (state == rsStopped) {
        Put(display.CommStatus, status::Stopped);
        Put(display.StatusDetail, status::ThreadStopped);
    } else {
        return false;
    }
    return true;
}

// The pause status: where a pause or stop landed, or "Waiting" while running.
void ApplyPauseStatus(TTarsaSeriesDisplayFields& display, uint8_t state, TDateTime now) {
    if (!ApplyHaltStatus(display, state)) Put(display.CommStatus, status::Waiting);
    display.LastPollTime = now;
}

void ApplyFailureStatus(TTarsaSeriesDisplayFields& display, uint8_t state) {
    if (ApplyHaltStatus(display, state)) return;
    Put(display.CommStatus, status::CommFailed);
    Put(display.StatusDetail, status::CommunicationFailure);
}

QString TimeoutMessage(ResponseProgress progress, const QByteArray& text) {
    const QString shown = QString::fromLatin1(text);
    switch (progress) {
    case ResponseProgress::NoCarriageReturn:
        return QStringLiteral("Timeout trying to get response: no carriage return in response: ") + shown;
    case ResponseProgress::ShortChecksum:
        return QStringLiteral("Timeout trying to get response: not enough CRC characters in response: ") + shown;
    default:
        return QStringLiteral("Timeout trying to get response: response never received.");
    }
}

} // namespace

TDataPollThread::TDataPollThread(TAcqDisplayLists& displayLists, std::mutex& displayLock,
                                 TLogFiles& logs, const ChannelSettings& settings,
                                 ChannelBackendFactory factory)
    : TPollaraCommThread(logs, settings, std::move(factory)),
      DisplayLists(displayLists),
      DisplayLock(displayLock) {
    ThreadName = QStringLiteral("Data Poll");
    TransactionLogging = settings.TransLog;
}

TDataPollThread::~TDataPollThread() { StopThread(); }

bool TDataPollThread::PollForData(const QByteArray& query, QByteArray& value) {
    value.clear();
    try {
        Transaction(QStringLiteral("Data Poll Thread polling for data with query: ") +
                    QString::fromLatin1(query));
        return SendPollQuery(query) && ReceiveResponse(value);
    } catch (const std::exception& failure) {
        ErrorText = QStringLiteral("Data Poll Thread Error sending query string for data: ") +
                    QString::fromLocal8Bit(failure.what());
        LogError();
        value.clear();
        return false;
    }
}

bool TDataPollThread::SendPollQuery(const QByteArray& query) {
    const QByteArray frame = query + PollChecksum(query);
    Port.DiscardInput();
    Port.DiscardOutput();
    QString error;
    if (Port.Write(frame, error)) {
        Transaction(QStringLiteral("Data Poll Thread Query sent."));
        if (Port.WaitForOutputDrained(kOutputDrainMs)) return true;
        if (Port.IsBroken()) {
            error = Port.ErrorString();
        } else {
            ErrorText = QStringLiteral("Data Poll Thread timeout sending query out through buffer.");
            LogError();
            error.clear();
        }
    }
    if (!error.isEmpty()) {
        ErrorText = QStringLiteral("Data Poll Thread Error sending query: ") + error;
        LogError();
    }
    // A late answer must not be taken for the answer to the next query.
    Port.DiscardInput();
    Port.DiscardOutput();
    return false;
}

bool TDataPollThread::ReceiveResponse(QByteArray& value) {
    value.clear();
    QString failure;
    // The display's answer is taken as soon as it is complete; the time-out stays that of
    // ResponseTimeoutTicks ticks of 10 ms.
    const qint64 limitMs = qint64(ResponseTimeoutTicks) * kTickMs;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QByteArray text = ResponseWindowText(Port.PeekInput(kResponseWindow));
        const ResponseProgress progress = ResponseProgressOf(text);
        if (progress == ResponseProgress::Complete) break;
        if (!Port.IsOpen() || Port.IsBroken()) {
            failure = Port.ErrorString();
            break;
        }
        const qint64 leftMs = limitMs - clock.elapsed();
        if (leftMs <= 0) {
            failure = TimeoutMessage(progress, text);
            break;
        }
        Port.WaitForInput(int(leftMs));
    }
    if (failure.isEmpty()) {
        // Whatever follows the checksum goes with the response.
        const QByteArray text = ResponseWindowText(Port.TakeInput(Port.InputCount()));
        Transaction(QStringLiteral("Data Poll Thread Response received: ") + QString::fromLatin1(text));
        if (DecodeResponse(text, value, failure)) return true;
    }
    ErrorText = QStringLiteral("Data Poll Thread Error receiving response from current address: ") + failure;
    LogError();
    Port.DiscardInput();
    Port.DiscardOutput();
    value.clear();
    return false;
}

void TDataPollThread::Execute() {
    try {
        m_finished = false;
        PauseHandled = false;
        Transaction(QStringLiteral("Data Poll Thread about to enter send loop."));
        do {
            FillMinimumCycle();

            const uint8_t state = RunState;
            if (state == rsPaused || state == rsStopped) {
                if (!PauseHandled) {
                    PauseHandled = true;
                    if (state == rsPaused) {
                        Transaction(QStringLiteral("Data Poll Thread about to close com port for a pause."));
                        CloseChannel();
                    }
                }
                SettleCurrentDisplay(state);
                Sleep(kIdleSleepMs);
                continue;
            }
            PauseHandled = false;
            if (!ReopenChannelIfNeeded()) continue; // the next pass tries again
            PollAllDisplays();
        } while (!Terminated() && RunState != rsStopped);

        if (CloseChannel()) Transaction(QStringLiteral("Data Poll thread stopped."));
        if (m_current) {
            std::lock_guard lock(m_current->FieldLock);
            Put(m_current->CommStatus, status::Stopped);
            Put(m_current->StatusDetail, status::ThreadStopped);
        }
        m_finished = true;
    } catch (const std::exception& failure) {
        ErrorText = QStringLiteral("An error occurred during the data poll thread: ") +
                    QString::fromLocal8Bit(failure.what());
        LogError();
    }
}

// A channel closed by a pause, or closed because its peer or adapter went away, is opened
// again here, so that polling recovers by itself when the device comes back.
bool TDataPollThread::ReopenChannelIfNeeded() {
    if (CloseBrokenChannel()) {
        m_channelLost = true;
        m_lossShown = false;
    }
    if (Port.IsOpen()) return true;
    if (!OpenChannel()) {
        // While the link is down no display can be reached: none may go on showing the
        // values of before as if they were current.
        if (m_channelLost && !m_lossShown) MarkPolledDisplaysFailed();
        return false;
    }
    Sleep(kReopenSettleMs);
    Transaction(m_channelLost
                    ? QStringLiteral("Data Poll Thread com port re-opened after the connection was lost.")
                    : QStringLiteral("Data Poll Thread com port re-opened when restarting after pause."));
    m_channelLost = false;
    return true;
}

void TDataPollThread::MarkPolledDisplaysFailed() {
    m_lossShown = true;
    for (TAcqDisplayList& list : DisplayLists) {
        for (const std::unique_ptr<TTarsaSeriesDisplay>& display : list) {
            std::lock_guard lock(display->FieldLock);
            if (!display->Active || !display->VersionInfoObtained) continue;
            ApplyFailureStatus(*display, rsRunning);
            display->ResetLiveValues();
            display->LastPollTime = 0;
        }
    }
}

void TDataPollThread::PollAllDisplays() {
    for (TAcqDisplayList& list : DisplayLists) {
        if (!KeepRunning()) return;
        for (const std::unique_ptr<TTarsaSeriesDisplay>& display : list) {
            if (!KeepRunning()) return;
            PollDisplay(*display);
        }
    }
    FinishPass();
}

void TDataPollThread::PollDisplay(TTarsaSeriesDisplay& display) {
    m_current = &display;
    if (!KeepRunning()) return;

    const PollTarget target = [&] {
        std::lock_guard lock(display.FieldLock);
        return PollTarget{display.DisplayAddress, display.Active, display.VersionInfoObtained,
                          display.DisplayType,    FirmwareNumber(display), display.AvgRateDisabled};
    }();
    Transaction(QStringLiteral("Data Poll Thread about to poll address ") + target.Address +
                QStringLiteral(" for data."));

    if (!target.Active) {
        Transaction(QStringLiteral("Data Poll Thread Address ") + target.Address +
                    QStringLiteral(" is marked as inactive."));
        std::lock_guard lock(display.FieldLock);
        Put(display.CommStatus, status::Inactive);
        Put(display.StatusDetail, status::DisplayIsInactive);
        display.LastPollTime = 0;
        return;
    }
    if (!target.VersionInfoObtained) {
        Transaction(QStringLiteral("Data Poll Thread Address ") + target.Address +
                    QStringLiteral(" version information has not been obtained yet."));
        std::lock_guard lock(display.FieldLock);
        Put(display.CommStatus, status::NoVersionInfo);
        Put(display.StatusDetail, status::NoVersionInfo);
        return;
    }
    if (!KeepRunning()) return;

    {
        std::lock_guard lock(display.FieldLock);
        if (display.CommStatus != status::CommFailed) Put(display.CommStatus, status::Polling);
    }
    Transaction(QStringLiteral("Data Poll Thread about to lock sync object for write."));
    std::unique_lock displayLock(DisplayLock);

    bool answeredAll = true;
    for (const int code : PollQueryCodes(target.Type, target.Firmware, target.AvgRateDisabled)) {
        QByteArray value;
        if (PollForData(BuildQuery(target.Address, PollCode(code)), value)) {
            const QString trimmed = TrimControls(QString::fromLatin1(value));
            std::lock_guard lock(display.FieldLock);
            Put(display.LiveValues[code], trimmed);
        } else {
            std::lock_guard lock(display.FieldLock);
            ApplyFailureStatus(display, RunState);
            answeredAll = false;
            break;
        }
        if (!KeepRunning()) {
            answeredAll = false;
            break;
        }
    }
    if (answeredAll) {
        std::lock_guard lock(display.FieldLock);
        Put(display.CommStatus, status::Polling);
        display.StatusDetail.clear();
    }

    m_lastThreadPollTime = NowDateTime();
    SettleCurrentDisplay(RunState);
    Transaction(QStringLiteral("Data Poll Thread about to unlock sync object from write."));
    displayLock.unlock();
}

// A display that did not fail shows where the thread stands (pause status); a failed one
// has its values cleared and no poll time.
void TDataPollThread::SettleCurrentDisplay(uint8_t state) {
    if (!m_current) return;
    const TDateTime now = NowDateTime();
    std::lock_guard lock(m_current->FieldLock);
    if (m_current->CommStatus != status::CommFailed) {
        ApplyPauseStatus(*m_current, state, now);
    } else {
        m_current->ResetLiveValues();
        m_current->LastPollTime = 0;
    }
}

} // namespace pollara
