/*
 * Runs the worker that sends message displays their current message and moves them through their
 * messages. RunPass walks the lists and gives each position to DisplayStep, which works in short
 * stretches under DisplayLock: read the record and set its status, build the frame, then after the
 * unlocked send start the play clock and perhaps advance. The display pointer is kept across the
 * unlocked stretches, so it must pass IsListed under the lock before it is used again.
 * SendMessageText leaves its failure in m_sendTimedOut and m_sendError, which DisplayStep reads
 * for the statistics.
 */
#include "fieldcomm/MsgSendThread.h"

#include "model/RecordEdits.h"

#include <chrono>
#include <cmath>
#include <exception>

namespace pollara {

namespace {

constexpr int kIdleSleepMs = 100;
// Ten checks of the output buffer 100 ms apart.
constexpr int kOutputDrainMs = 1000;

// The message being played, or none when CurrentMessage is out of range (messages were
// deleted since the frame was built; the next build starts again at message 0).
TDistributionMessage* CurrentMessageOf(TDistributionDisplay& display) {
    const int index = display.CurrentMessage;
    if (index < 0 || index >= int(display.Messages.size())) return nullptr;
    return display.Messages[index].get();
}

// Times are in days, so the difference is scaled to milliseconds and rounded, which absorbs
// floating point error: with a duration of 5, 4999.6 ms rounds to 5000 and is over. If the clock
// is set back, the difference is negative and a message with a positive duration stays on until
// the clock catches up.
bool PlayDurationOver(const TDistributionMessage& message, TDateTime now) {
    const long long shownMs = std::llround((now - message.PlayStart) * kMillisecondsPerDay);
    return shownMs >= static_cast<long long>(message.PlayDuration) * 1000;
}

} // namespace

// The lists and the mutex are held by reference, so they must outlive this object.
TMsgSendThread::TMsgSendThread(TAcqDisplayLists& acqDisplayLists,
                               TDistDisplayLists& distDisplayLists, std::mutex& displayLock,
                               TLogFiles& logs, const ChannelSettings& settings,
                               ChannelBackendFactory factory)
    : TPollaraCommThread(logs, settings, std::move(factory)), AcqDisplayLists(acqDisplayLists),
      DistDisplayLists(distDisplayLists), DisplayLock(displayLock) {
    ThreadName = QStringLiteral("Msg Send");
    InsightLine = TrafficLine::Message;
    TransactionLogging = settings.TransLog;
}

// The thread has to be stopped here and not left to the base destructor: by then the members and
// overrides that the loop uses are already gone.
TMsgSendThread::~TMsgSendThread() {
    StopThread();
}

void TMsgSendThread::LoopStarting() {
    m_pausedLogged = false;
    Transaction(QStringLiteral("Msg Send Thread about to enter sending loop."));
}

// Called repeatedly while paused, so the flag limits the log to one line per pause; Resuming and
// LoopStarting reset it. The sleep keeps the paused loop from spinning.
void TMsgSendThread::Idle(uint8_t state) {
    if (state != rsPaused) return;
    // The channel stays open and the statuses stay as they are.
    if (!m_pausedLogged) {
        m_pausedLogged = true;
        Transaction(QStringLiteral("Msg Send Thread has been paused."));
    }
    Sleep(kIdleSleepMs);
}

void TMsgSendThread::LoopEnded() {
    if (CloseChannel()) Transaction(QStringLiteral("Msg Send Thread Stopped."));
}

QString TMsgSendThread::LoopFailureText() const {
    return QStringLiteral(
        "Msg Send Thread An error occurred during the message send thread's loop: ");
}

// A pass cut short by KeepRunning is not reported as finished.
void TMsgSendThread::SendPass() {
    if (RunPass()) FinishPass();
}

bool TMsgSendThread::RunPass() {
    for (TDistDisplayList& list : DistDisplayLists) {
        // The loop has no size check of its own, because the list may change between steps;
        // DisplayStep compares the index with the size under DisplayLock and returns false past
        // the end.
        for (int index = 0;; ++index) {
            if (!KeepRunning()) return false; // the rest of the pass is skipped
            if (!DisplayStep(list, index)) break;
        }
    }
    return true;
}

// Skipped displays must return true as well, since false would end the walk through the list.
bool TMsgSendThread::DisplayStep(TDistDisplayList& list, int index) {
    TDistributionDisplay* display = nullptr;
    QString address;
    bool active = false;
    bool hasMessages = false;
    bool isW400 = false;
    {
        std::lock_guard lock(DisplayLock);
        if (index >= int(list.size())) return false;
        display = list[index].get();
        address = display->DisplayAddress;
        active = display->Active;
        hasMessages = !display->Messages.empty();
        isW400 = display->DisplayType == 0;
        // Inactive takes precedence over having no messages. An active display of another type
        // that has messages keeps the status it had.
        if (!active)
            display->CommStatus = diststatus::Inactive;
        else if (!hasMessages)
            display->CommStatus = diststatus::NoMessages;
        else if (isW400)
            display->CommStatus = diststatus::Sending;
    }
    Transaction(QStringLiteral("Msg Send Thread about to send message for display ") + address +
                QStringLiteral("."));
    if (!active) {
        Transaction(QStringLiteral("Msg Send Thread Address ") + address +
                    QStringLiteral(" is marked as inactive."));
        return true;
    }
    if (!hasMessages) {
        Transaction(QStringLiteral("Msg Send Thread Address ") + address +
                    QStringLiteral(" has no messages defined."));
        return true;
    }
    // No frame is defined for 90417 displays: they are sent nothing.
    if (!isW400 || !KeepRunning()) return true;

    W400Frame frame;
    {
        std::lock_guard lock(DisplayLock);
        // The lock was released after the first look, so the display may have been deleted or
        // given another type in the meantime. The list check comes first because the pointer may
        // no longer be valid to read.
        if (!IsListed(list, static_cast<const TDistributionDisplay*>(display)) ||
            display->DisplayType != 0)
            return true;
        MessageBuildContext context;
        context.AcqDisplayLists = &AcqDisplayLists;
        context.Now = Clock();
        // BuildW400Frame calls this sink while DisplayLock is held, so it must not take that lock.
        context.LogError = [this](const QString& text) { LogError(text); };
        frame = BuildW400Frame(*display, context);
    }

    if (!KeepRunning()) return true;
    const QByteArray bytes = frame.Bytes();
    // A steady clock measures the send, so a change of the wall clock cannot distort it; play
    // durations use Clock instead.
    const auto sendStart = std::chrono::steady_clock::now();
    if (Insight)
        Insight->Traffic.Publish(TrafficLine::Message, TrafficDirection::Sent, address, bytes);
    const bool sent = SendMessageText(bytes);
    if (Insight) {
        if (sent) Insight->Statistics.CountBytes(TrafficLine::Message, uint64_t(bytes.size()), 0);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - sendStart;
        // The display sends no reply, so Answered here means that the frame left the output
        // buffer. m_sendError is passed only after a failure, because a successful send does not
        // clear the older text.
        Insight->Statistics.Record(TrafficLine::Message, address,
                                   sent             ? LinkOutcome::Answered
                                   : m_sendTimedOut ? LinkOutcome::TimedOut
                                                    : LinkOutcome::OtherFailure,
                                   took.count(), sent ? QString() : m_sendError);
    }
    if (FrameSent) FrameSent(frame, sent);

    // The play clock runs from the first send of the message's turn, sent or not.
    const TDateTime now = Clock();
    {
        std::lock_guard lock(DisplayLock);
        if (!IsListed(list, static_cast<const TDistributionDisplay*>(display))) return true;
        TDistributionMessage* current = CurrentMessageOf(*display);
        // A PlayStart of 0 means the turn has not begun. Later sends of the same message leave the
        // stamp alone, otherwise its duration would never run out.
        if (current && current->PlayStart == 0) current->PlayStart = now;
    }
    if (!KeepRunning()) return true;
    {
        std::lock_guard lock(DisplayLock);
        if (!IsListed(list, static_cast<const TDistributionDisplay*>(display))) return true;
        display->CommStatus = sent ? diststatus::Waiting : diststatus::CommFailed;
        TDistributionMessage* current = CurrentMessageOf(*display);
        // With three messages, index 2 goes to 3 and wraps to 0; a single message wraps to itself.
        // Zeroing PlayStart makes the next send start that message's clock afresh.
        if (current && PlayDurationOver(*current, now)) {
            display->CurrentMessage += 1;
            if (display->CurrentMessage >= int(display->Messages.size()))
                display->CurrentMessage = 0;
            display->Messages[display->CurrentMessage]->PlayStart = 0;
        }
    }
    return true;
}

// Emptying the buffers first keeps remains of an earlier frame out of this one. That also covers
// the time-out below, which returns without emptying them.
bool TMsgSendThread::SendMessageText(const QByteArray& frame) {
    m_sendTimedOut = false;
    Port.DiscardInput();
    Port.DiscardOutput();
    QString error;
    if (Port.Write(frame, error)) {
        Transaction(QStringLiteral("Msg Send Thread message sent."));
        if (Port.WaitForOutputDrained(kOutputDrainMs)) return true;
        // A failed wait can mean a slow output buffer or a lost link; only the first counts as a
        // time-out, the second joins the write failures below.
        if (!Port.IsBroken()) {
            m_sendTimedOut = true;
            m_sendError =
                QStringLiteral("Msg Send Thread timeout sending message out through buffer.");
            LogError(m_sendError);
            return false;
        }
        error = Port.ErrorString();
    }
    m_sendError = QStringLiteral("Msg Send Thread Error sending message: ") + error;
    LogError(m_sendError);
    Port.DiscardInput();
    Port.DiscardOutput();
    return false;
}

} // namespace pollara
