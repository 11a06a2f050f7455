#include "fieldcomm/DataPollThread.h"

#include "fieldcomm/MessageProtocol.h"
#include "fieldcomm/PollProtocol.h"
#include "model/RecordEdits.h"

#include <utility>
#include <vector>

namespace pollara {

namespace {

constexpr int kIdleSleepMs = 100;

// Texts of a record that the user interface copies are replaced by swapping in a new one,
// so the old text is released by inline code that ThreadSanitizer sees (the library's own
// assignment operator would release it out of its sight and be reported as a race).
void Put(QString& field, QString value) {
    field.swap(value);
}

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

// A display that did not fail shows where the thread stands (pause status); a failed one
// has its values cleared and no poll time.
void Settle(TTarsaSeriesDisplayFields& display, uint8_t state, TDateTime now) {
    if (display.CommStatus != status::CommFailed) {
        ApplyPauseStatus(display, state, now);
    } else {
        display.ResetLiveValues();
        display.LastPollTime = 0;
    }
}

} // namespace

TDataPollThread::TDataPollThread(TAcqDisplayLists& displayLists, std::mutex& displayLock,
                                 TLogFiles& logs, const ChannelSettings& settings,
                                 ChannelBackendFactory factory)
    : TPollaraCommThread(logs, settings, std::move(factory)), DisplayLists(displayLists),
      DisplayLock(displayLock), m_exchange(Port) {
    ThreadName = QStringLiteral("Data Poll");
    TransactionLogging = settings.TransLog;
    m_exchange.TransactionLine = [this](const QString& text) { Transaction(text); };
    m_exchange.ErrorLine = [this](const QString& text) { LogError(text); };
}

TDataPollThread::~TDataPollThread() {
    StopThread();
}

TPollExchange& TDataPollThread::Exchange() {
    m_exchange.ResponseTimeoutTicks = ResponseTimeoutTicks;
    m_exchange.Insight = Insight;
    return m_exchange;
}

bool TDataPollThread::PollForData(const QByteArray& query, QByteArray& value) {
    return Exchange().Poll(query, value) == TPollExchange::Result::Answered;
}

bool TDataPollThread::SendPollQuery(const QByteArray& query) {
    return Exchange().Send(query) == TPollExchange::Result::Answered;
}

bool TDataPollThread::ReceiveResponse(QByteArray& value) {
    return Exchange().Receive(value) == TPollExchange::Result::Answered;
}

void TDataPollThread::LoopStarting() {
    PauseHandled = false;
    Transaction(QStringLiteral("Data Poll Thread about to enter send loop."));
}

void TDataPollThread::Idle(uint8_t state) {
    // The display in hand shows the pause before the channel is let go: whoever waits for
    // the channel then finds the records as the pause leaves them.
    const TDateTime now = NowDateTime();
    WithCurrentDisplay([&](TTarsaSeriesDisplay& display) { Settle(display, state, now); });
    if (!PauseHandled) {
        PauseHandled = true;
        if (state == rsPaused) {
            Transaction(QStringLiteral("Data Poll Thread about to close com port for a pause."));
            CloseChannel();
        }
    }
    Sleep(kIdleSleepMs);
}

void TDataPollThread::ReleaseLine() {
    const TDateTime now = NowDateTime();
    WithCurrentDisplay([&](TTarsaSeriesDisplay& display) { Settle(display, rsPaused, now); });
    PauseHandled = true;
    if (!Port.IsOpen()) return;
    Transaction(QStringLiteral("Data Poll Thread about to close com port for a pause."));
    CloseChannel();
}

QString TDataPollThread::ReopenedAfterPauseText() const {
    return QStringLiteral("Data Poll Thread com port re-opened when restarting after pause.");
}

void TDataPollThread::LoopEnded() {
    if (CloseChannel()) Transaction(QStringLiteral("Data Poll thread stopped."));
    WithCurrentDisplay([](TTarsaSeriesDisplay& display) {
        Put(display.CommStatus, status::Stopped);
        Put(display.StatusDetail, status::ThreadStopped);
    });
}

QString TDataPollThread::LoopFailureText() const {
    return QStringLiteral("An error occurred during the data poll thread: ");
}

// While the link is down no display can be reached: none may go on showing the values of
// before as if they were current.
void TDataPollThread::LinkDown() {
    std::lock_guard listLock(DisplayLock);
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

bool TDataPollThread::RunPass() {
    for (int type = 0; type < kAcqTypeCount; ++type) {
        if (!KeepRunning()) return false;
        for (int index = 0;; ++index) {
            if (!KeepRunning()) return false;
            TTarsaSeriesDisplay* display = nullptr;
            PollTarget target;
            {
                std::lock_guard listLock(DisplayLock);
                const TAcqDisplayList& list = DisplayLists[type];
                if (index >= int(list.size())) break;
                display = list[index].get();
                m_current = display;
                m_currentType = type;
                std::lock_guard lock(display->FieldLock);
                target = PollTarget{display->DisplayAddress,      display->Active,
                                    display->VersionInfoObtained, display->DisplayType,
                                    FirmwareNumber(*display),     display->AvgRateDisabled};
            }
            if (!KeepRunning()) return false;
            PollDisplay(*display, target);
        }
    }
    return true;
}

void TDataPollThread::PollDisplay(TTarsaSeriesDisplay& display, const PollTarget& target) {
    Transaction(QStringLiteral("Data Poll Thread about to poll address ") + target.Address +
                QStringLiteral(" for data."));

    if (!target.Active) {
        Transaction(QStringLiteral("Data Poll Thread Address ") + target.Address +
                    QStringLiteral(" is marked as inactive."));
        Store(display, [](TTarsaSeriesDisplay& record) {
            Put(record.CommStatus, status::Inactive);
            Put(record.StatusDetail, status::DisplayIsInactive);
            record.LastPollTime = 0;
        });
        return;
    }
    if (!target.VersionInfoObtained) {
        Transaction(QStringLiteral("Data Poll Thread Address ") + target.Address +
                    QStringLiteral(" version information has not been obtained yet."));
        Store(display, [](TTarsaSeriesDisplay& record) {
            Put(record.CommStatus, status::NoVersionInfo);
            Put(record.StatusDetail, status::NoVersionInfo);
        });
        return;
    }
    if (!KeepRunning()) return;

    Store(display, [](TTarsaSeriesDisplay& record) {
        if (record.CommStatus != status::CommFailed) Put(record.CommStatus, status::Polling);
    });
    Transaction(QStringLiteral("Data Poll Thread about to lock sync object for write."));

    // The answers are collected with no lock held and stored together below. A job waiting
    // for the line waits for the end of the display (only a pause or a stop breaks its queries
    // off), so that what a job or a pass sees never holds half a poll.
    std::vector<std::pair<int, QString>> answers;
    bool answeredAll = true;
    bool failed = false;
    uint8_t stateAtFailure = rsRunning;
    for (const int code : PollQueryCodes(target.Type, target.Firmware, target.AvgRateDisabled)) {
        QByteArray value;
        const TPollExchange::Result result =
            Exchange().Poll(BuildQuery(target.Address, PollCode(code)), value);
        if (result == TPollExchange::Result::Answered) {
            answers.emplace_back(code, TrimControls(QString::fromLatin1(value)));
        } else {
            // An interrupted query is no failure of the display: the thread is being stopped.
            failed = result == TPollExchange::Result::Failed;
            stateAtFailure = EffectiveState();
            answeredAll = false;
            break;
        }
        if (RunState != rsRunning || Terminated()) {
            answeredAll = false;
            break;
        }
    }

    m_lastThreadPollTime = NowDateTime();
    const uint8_t state = EffectiveState();
    const TDateTime now = NowDateTime();
    Store(display, [&](TTarsaSeriesDisplay& record) {
        for (auto& [code, value] : answers)
            Put(record.LiveValues[code], std::move(value));
        if (failed) ApplyFailureStatus(record, stateAtFailure);
        if (answeredAll) {
            Put(record.CommStatus, status::Polling);
            record.StatusDetail.clear();
        }
        Settle(record, state, now);
    });
    Transaction(QStringLiteral("Data Poll Thread about to unlock sync object from write."));
}

void TDataPollThread::Store(TTarsaSeriesDisplay& display,
                            const std::function<void(TTarsaSeriesDisplay&)>& change) {
    std::lock_guard listLock(DisplayLock);
    for (const TAcqDisplayList& list : DisplayLists) {
        if (!IsListed(list, static_cast<const TTarsaSeriesDisplay*>(&display))) continue;
        std::lock_guard lock(display.FieldLock);
        change(display);
        return;
    }
}

void TDataPollThread::WithCurrentDisplay(const std::function<void(TTarsaSeriesDisplay&)>& change) {
    std::lock_guard listLock(DisplayLock);
    if (!m_current || !IsListed(DisplayLists[m_currentType],
                                static_cast<const TTarsaSeriesDisplay*>(m_current))) {
        m_current = nullptr; // deleted since: never touched again
        return;
    }
    std::lock_guard lock(m_current->FieldLock);
    change(*m_current);
}

} // namespace pollara
