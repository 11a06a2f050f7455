/*
 * Runs the queued work of one line on a single thread. Submit queues a job with its reply; Loop
 * sleeps until there is a worker body or a job, takes bodies first, and passes jobs through
 * RunWaitingJobs and RunJob to RunHere, which turns a result or a throw into the reply's final
 * state. A hosted body can serve the queue in between by calling RunWaitingJobs itself. The
 * owner's lock is released before work runs or a reply is finished, so callbacks may call the
 * owner again.
 */
#include "fieldcomm/LineOwner.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <exception>

namespace pollara {

TLineReply::State TLineReply::GetState() const {
    std::lock_guard lock(m_lock);
    return m_state;
}

bool TLineReply::IsFinished() const {
    const State state = GetState();
    return state != State::Queued && state != State::Running;
}

TJobOutcome TLineReply::Outcome() const {
    std::lock_guard lock(m_lock);
    return m_outcome;
}

bool TLineReply::Wait(int timeoutMs) const {
    std::unique_lock lock(m_lock);
    // Reads m_state directly: the wait checks this with m_lock held, and IsFinished would lock it
    // a second time.
    const auto finished = [this] { return m_state != State::Queued && m_state != State::Running; };
    if (timeoutMs < 0) {
        m_done.wait(lock, finished);
        return true;
    }
    return m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), finished);
}

bool TLineReply::Begin() {
    std::lock_guard lock(m_lock);
    if (m_state != State::Queued) return false;
    m_state = State::Running;
    return true;
}

void TLineReply::Finish(State state, TJobOutcome outcome) {
    {
        std::lock_guard lock(m_lock);
        m_state = state;
        m_outcome = std::move(outcome);
    }
    // Told after the lock is released, since a directly connected slot may ask for Outcome(),
    // which takes the same lock.
    m_done.notify_all();
    emit Finished();
}

// m_thread is declared last, so the lock, queues and flags exist before Loop starts to use them.
TLineOwner::TLineOwner(const QString& name, QObject* parent)
    : QObject(parent), m_name(name), m_thread([this] { Loop(); }) {}

TLineOwner::~TLineOwner() {
    Close();
    if (!WaitIdle(EndTimeoutMs)) {
        // Still in a call of its device after its worker was told to stop: the program is
        // ending, so the thread is let go rather than waited for without end.
        m_thread.detach();
        return;
    }
    {
        std::lock_guard lock(m_lock);
        m_wake.notify_all();
    }
    m_thread.join();
}

std::shared_ptr<TLineReply> TLineOwner::Submit(TLineJob job) {
    auto reply = std::make_shared<TLineReply>();
    {
        std::lock_guard lock(m_lock);
        if (!m_closed) {
            m_jobs.push_back({std::move(job), reply, std::chrono::steady_clock::now()});
            m_wake.notify_all();
            return reply;
        }
    }
    // The job is still whole here, as it is moved from only when queued. The reply is finished
    // before the caller gets it, so a Finished handler connected afterwards hears nothing;
    // IsFinished tells.
    reply->Finish(TLineReply::State::Refused, {false, job.RefusalText});
    return reply;
}

void TLineOwner::Close() {
    std::deque<Queued> refused;
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
        // Taken out under the lock and refused after it. Bodies stay queued, and Loop still runs
        // them before it ends.
        refused.swap(m_jobs);
        m_wake.notify_all();
    }
    for (Queued& queued : refused)
        queued.Reply->Finish(TLineReply::State::Refused, {false, queued.Job.RefusalText});
}

void TLineOwner::Abandon() {
    Close();
    m_thread.detach();
}

bool TLineOwner::WaitIdle(int timeoutMs) const {
    std::unique_lock lock(m_lock);
    return m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return !m_busy && m_bodies.empty() && m_jobs.empty(); });
}

bool TLineOwner::Busy() const {
    std::lock_guard lock(m_lock);
    return m_busy || !m_bodies.empty() || !m_jobs.empty();
}

void TLineOwner::RunBody(std::function<void()> body) {
    std::lock_guard lock(m_lock);
    m_bodies.push_back(std::move(body));
    m_wake.notify_all();
}

bool TLineOwner::JobsWaiting() const {
    std::lock_guard lock(m_lock);
    return !m_jobs.empty();
}

void TLineOwner::RunWaitingJobs(bool lentByRun) {
    for (;;) {
        Queued queued;
        {
            std::lock_guard lock(m_lock);
            if (m_jobs.empty()) return;
            queued = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The lock is free during the job, so jobs submitted meanwhile join the queue and are
        // served by this same call, oldest first.
        RunJob(queued, lentByRun);
    }
}

void TLineOwner::RunJob(Queued& queued, bool lentByRun) {
    TLineJob& job = queued.Job;
    // The wait is judged only when the job's turn comes: with a limit of 5000 ms and a line busy
    // for 20 s, the refusal arrives after 20 s, not after 5.
    const auto waited = std::chrono::steady_clock::now() - queued.Submitted;
    if (job.WaitLimitMs >= 0 && waited > std::chrono::milliseconds(job.WaitLimitMs)) {
        const QString refusal = job.RefusalText;
        job = {};
        queued.Reply->Finish(TLineReply::State::Refused, {false, refusal});
        return;
    }
    if (!queued.Reply->Begin()) return;
    if (lentByRun) emit LineLent(true);
    TJobOutcome outcome;
    const TLineReply::State state = RunHere(job, lentByRun, outcome, m_name);
    if (lentByRun) emit LineLent(false);
    // What the job holds goes here, before its submitter hears the end and lets go of its own.
    queued.Job = {};
    queued.Reply->Finish(state, std::move(outcome));
}

TLineReply::State TLineOwner::RunHere(TLineJob& job, bool lentByRun, TJobOutcome& outcome,
                                      const QString& lineName) {
    TLineReply::State state = TLineReply::State::Done;
    try {
        outcome = job.Work(lentByRun);
    } catch (const std::exception& failure) {
        state = TLineReply::State::Failed;
        outcome = {false, QString::fromLocal8Bit(failure.what())};
    } catch (...) {
        state = TLineReply::State::Failed;
        outcome = {false, lineName + QStringLiteral(" line: unknown failure")};
    }
    // Whatever the job opened is closed here, on the thread that opened it.
    if (job.Cleanup) {
        try {
            // A throw from here is dropped, so the state and outcome that Work produced still
            // stand.
            job.Cleanup();
        } catch (...) {
        }
    }
    return state;
}

void TLineOwner::Loop() {
    // Serial ports and sockets want an event dispatcher in their thread (see PollaraThread).
    if (QCoreApplication::instance()) QEventLoop dispatcherMaker;
    for (;;) {
        std::function<void()> body;
        {
            std::unique_lock lock(m_lock);
            m_busy = false;
            // Both this loop and WaitIdle wait on m_wake, hence notify_all: a single wake-up could
            // reach the wrong one.
            m_wake.notify_all();
            m_wake.wait(lock, [this] { return m_closed || !m_bodies.empty() || !m_jobs.empty(); });
            if (!m_bodies.empty()) {
                body = std::move(m_bodies.front());
                m_bodies.pop_front();
            } else if (m_jobs.empty()) {
                return; // closed, nothing left
            }
            // Set under the same lock that took the body out, so WaitIdle and Busy see no idle
            // moment between queue and run.
            m_busy = true;
        }
        if (body) {
            try {
                body();
            } catch (...) {
            }
            {
                std::lock_guard lock(m_lock);
                m_busy = false; // whoever hears BodyEnded finds the line free
                m_wake.notify_all();
            }
            emit BodyEnded();
            continue;
        }
        RunWaitingJobs(false);
    }
}

} // namespace pollara
