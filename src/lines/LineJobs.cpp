#include "lines/LineJobs.h"

#include <thread>

namespace pollara {

namespace {

// The outcome the caller acts on; a refusal is shown first.
TJobOutcome Told(const TLineReply& reply, TPrompts& prompts) {
    const TJobOutcome outcome = reply.Outcome();
    if (reply.GetState() == TLineReply::State::Refused && !outcome.Message.isEmpty())
        prompts.Information(outcome.Message);
    return outcome;
}

} // namespace

TLineJob CommandJob(const TCommandTiming& timing, std::function<bool()> command,
                    const QString& refusal) {
    TLineJob job;
    job.Work = [settleMs = timing.ReleaseSettleMs, command = std::move(command)](bool lentByRun) {
        if (lentByRun && settleMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        return TJobOutcome{command(), {}};
    };
    job.RefusalText = refusal;
    job.WaitLimitMs = timing.PauseTimeoutMs;
    return job;
}

TJobOutcome RunAndWait(TLineOwner& line, TLineJob job, TPrompts& prompts) {
    const std::shared_ptr<TLineReply> reply = line.Submit(std::move(job));
    reply->Wait();
    return Told(*reply, prompts);
}

void WhenFinished(const std::shared_ptr<TLineReply>& reply, QObject* context,
                  std::function<void()> done) {
    // The reply is kept until it has been heard; `done` is called once, and the connection
    // (which holds the reply) is then let go.
    auto heard = std::make_shared<bool>(false);
    auto connection = std::make_shared<QMetaObject::Connection>();
    const auto hear = [reply, heard, connection, done] {
        if (*heard) return;
        *heard = true;
        QObject::disconnect(*connection);
        done();
    };
    *connection =
        QObject::connect(reply.get(), &TLineReply::Finished, context, hear, Qt::QueuedConnection);
    // It may have finished before the connection was made.
    if (reply->IsFinished()) QMetaObject::invokeMethod(context, hear, Qt::QueuedConnection);
}

void WhenFinished(const std::shared_ptr<TLineReply>& reply, QObject* context, TPrompts& prompts,
                  std::function<void(const TJobOutcome&)> done) {
    WhenFinished(reply, context, [reply, &prompts, done] { done(Told(*reply, prompts)); });
}

} // namespace pollara
