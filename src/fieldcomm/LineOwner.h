#pragma once
// The owner of one line (the acquisition line, the distribution line): one thread that does
// everything done on that line, one thing at a time, so that two users of the line never talk
// over each other. Nothing else opens the line's port.
//
// What it does is either the run of the line's worker (the poll cycle, the message sending;
// hosted here, see TWorkerHost) or a job: a device command, a parameter operation with its
// programming session, a port test. A job waits in the queue until the line is free: a running
// worker lets go of it between two displays, as for a pause, and takes it up again after the
// job, as it was. Each job is answered by a reply; its Cleanup runs on this thread after the
// job however the job ended, and closes whatever the job left open.
//
//     auto reply = owner.Submit({[&](bool) { return TJobOutcome{Reset(), {}}; },
//                                [&] { channel.Close(); }, notFreeText, 10600});
//     connect(reply.get(), &TLineReply::Finished, ...);   // a window
//     reply->Wait();                                       // pollara-cli
#include "fieldcomm/PollaraThread.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace pollara {

// What a job says it did: whether it succeeded, and the text of its last message.
struct TJobOutcome {
    bool Ok = false;
    QString Message;
};

// The answer to one job. Created on the submitting thread; its state changes and its Finished
// signal come from the owner's thread (a receiver on another thread gets it queued).
class TLineReply : public QObject {
    Q_OBJECT
  public:
    enum class State {
        Queued,  // waiting for the line
        Running, // the job has the line
        Done,    // the job ran (Outcome says how it went)
        Refused, // the line was not free in time, or the owner ended first: the job never ran
        Failed,  // the job threw; Outcome.Message holds the failure's text
    };

    State GetState() const;
    bool IsFinished() const;
    // The job's outcome; for a refused job, its refusal text.
    TJobOutcome Outcome() const;
    // Blocks until the reply is finished (true), or the time-out passes (false); -1: no limit.
    // For callers that may block (pollara-cli, tests).
    bool Wait(int timeoutMs = -1) const;

  signals:
    void Finished();

  private:
    friend class TLineOwner;
    // Queued -> Running; false when the job is not to run.
    bool Begin();
    void Finish(State state, TJobOutcome outcome);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_done;
    State m_state = State::Queued;
    TJobOutcome m_outcome;
};

struct TLineJob {
    // The work, on the owner's thread. `lentByRun`: the line was taken from a running worker.
    std::function<TJobOutcome(bool lentByRun)> Work;
    // Closes what Work opened; runs after Work on every way out (also when it threw).
    std::function<void()> Cleanup;
    // The reply's text when the job is refused.
    QString RefusalText;
    // How long the job may wait for the line; -1: as long as it takes.
    int WaitLimitMs = -1;
};

class TLineOwner : public QObject, public TWorkerHost {
    Q_OBJECT
  public:
    // `name` names the thread in failure reports ("Data Poll", "Msg Send").
    explicit TLineOwner(const QString& name, QObject* parent = nullptr);
    // Refuses the jobs still waiting and ends the thread. A worker still hosted must have been
    // told to stop; the thread is waited for at most EndTimeoutMs, then left to end by itself
    // (only for a program that is ending).
    ~TLineOwner() override;

    int EndTimeoutMs = 2000;

    // Queues a job; callable from any thread but the owner's own.
    std::shared_ptr<TLineReply> Submit(TLineJob job);
    // Runs a job's Work and then its Cleanup on the calling thread, which has the line already:
    // a job that does several things on the line, each a job of its own elsewhere (a command
    // handed over from pollara-cli). A throw becomes the Failed state and its text; `lineName`
    // names the line in the text of a throw that has none.
    static TLineReply::State RunHere(TLineJob& job, bool lentByRun, TJobOutcome& outcome,
                                     const QString& lineName = QStringLiteral("Data Poll"));

    // Stops taking work: the jobs still waiting are refused, a body not yet begun is run only
    // to let it end (its worker has been told to stop). Returns at once.
    void Close();
    // For an owner that will never be destroyed (its thread is stuck in a call of a device at
    // the end of the program): Close, and the thread ends by itself when the call returns.
    void Abandon();
    // Blocks until the thread has nothing to do (true) or the time-out passes (false).
    bool WaitIdle(int timeoutMs) const;
    // The owner's thread is running a worker's loop or a job now.
    bool Busy() const;

    // TWorkerHost
    void RunBody(std::function<void()> body) override;
    bool JobsWaiting() const override;
    void RunWaitingJobs(bool lentByRun) override;

  signals:
    // A job took the line from a running worker (true) and gave it back (false).
    void LineLent(bool lent);
    // A hosted worker's loop has ended (its object may now be destroyed).
    void BodyEnded();

  private:
    struct Queued {
        TLineJob Job;
        std::shared_ptr<TLineReply> Reply;
        std::chrono::steady_clock::time_point Submitted;
    };
    void Loop();
    void RunJob(Queued& queued, bool lentByRun);

    QString m_name;
    mutable std::mutex m_lock; // guards everything below; never held while work runs
    mutable std::condition_variable m_wake;
    std::deque<Queued> m_jobs;
    std::deque<std::function<void()>> m_bodies;
    bool m_closed = false;
    bool m_busy = false;
    std::thread m_thread;
};

} // namespace pollara
