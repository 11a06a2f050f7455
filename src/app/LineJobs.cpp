/*
 * Runs queued jobs one after another, each on its own thread. StartNext moves the front job into
 * m_current and starts the thread, RunOnLine borrows the line and runs the job, and Finish comes
 * back through the event loop to report and start the next. No lock guards the queue or the
 * running state, so RunBetweenPolls belongs on this object's thread.
 */
#include "app/LineJobs.h"

#include <exception>

namespace pollara {

namespace {
// How often a job waiting for the window's own command looks again.
constexpr int kHostBusyRetryMs = 50;

// The lender's notice is the job's refusal, not a box.
class TNoticeCollector : public TPrompts {
public:
    QString Text;
    void Information(const QString& text) override { Text = text; }
    void Warning(const QString& text) override { Text = text; }
    PromptAnswer Confirm(const QString&) override { return PromptAnswer::Yes; }
};
} // namespace

TLineJobs::TLineJobs(QObject* parent) : QObject(parent) {
    m_hostBusyRetry.setSingleShot(true);
    connect(&m_hostBusyRetry, &QTimer::timeout, this, &TLineJobs::StartNext);
}

TLineJobs::~TLineJobs() {
    // A Finish still queued is dropped with this object, so that job's ended callback and the
    // waiting jobs do not run.
    if (m_thread.joinable()) m_thread.join();
}

void TLineJobs::RunBetweenPolls(const QString& title, bool needsLine, std::function<void()> job,
                                std::function<void(const QString& failure)> ended) {
    m_pending.push_back({title, needsLine, std::move(job), std::move(ended)});
    StartNext();
}

void TLineJobs::StartNext() {
    if (m_running || m_pending.empty()) return;
    if (HostBusy && HostBusy()) {
        m_hostBusyRetry.start(kHostBusyRetryMs);
        return;
    }
    m_current = std::move(m_pending.front());
    m_pending.pop_front();
    m_running = true;
    m_runningTitle = m_current.Title;
    emit JobStarted(m_runningTitle);
    m_thread = std::thread([this] {
        const QString failure = RunOnLine(m_current);
        // Queued because Finish joins this thread, which cannot join itself.
        QMetaObject::invokeMethod(this, [this, failure] { Finish(failure); }, Qt::QueuedConnection);
    });
}

QString TLineJobs::RunOnLine(const TJob& job) {
    TNoticeCollector notices;
    std::unique_ptr<TPollLender> lender =
        job.NeedsLine && MakeLender ? MakeLender(notices) : std::make_unique<TNoPollLender>();
    bool pausedHere = false;
    if (!lender->PauseDataPoll(handovertext::LineRefused, pausedHere))
        return notices.Text.isEmpty() ? handovertext::LineRefused : notices.Text;
    QString failure;
    // An exception leaving the thread would end the program, and the poll has to resume after a
    // failure too.
    try {
        job.Run();
    } catch (const std::exception& error) {
        failure = handovertext::CommandFailed + QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure = handovertext::CommandFailed + QStringLiteral("unknown error");
    }
    lender->ResumeDataPoll(pausedHere);
    return failure;
}

void TLineJobs::Finish(const QString& failure) {
    if (m_thread.joinable()) m_thread.join();
    // The state is cleared before the handlers run, since one of them may queue a job that starts
    // at once and refills m_current.
    TJob job = std::move(m_current);
    m_current = {};
    m_running = false;
    m_runningTitle.clear();
    emit JobEnded(job.Title);
    if (job.Ended) job.Ended(failure);
    StartNext();
}

} // namespace pollara
