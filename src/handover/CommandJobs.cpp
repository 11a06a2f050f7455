/*
 * Tracks each command from its submission to its end. RunBetweenPolls notes the title and
 * announces the job, then runs it at once or submits it to the line's owner; both ways finish in
 * End, which drops the title before it reports.
 */
#include "handover/CommandJobs.h"

#include "lines/LineJobs.h"

namespace pollara {

TCommandJobs::TCommandJobs(TLineOwner& line, QObject* parent) : QObject(parent), m_line(line) {}

void TCommandJobs::RunBetweenPolls(const QString& title, bool needsLine,
                                   std::function<void(bool lentByRun)> job,
                                   std::function<void(const QString& failure)> ended) {
    // A list iterator stays valid while other entries come and go, so End removes exactly this job
    // even when two share a title.
    const auto entry = m_titles.insert(m_titles.end(), title);
    emit JobStarted(title);
    TLineJob lineJob;
    lineJob.Work = [job = std::move(job)](bool lentByRun) {
        job(lentByRun);
        return TJobOutcome{true, {}};
    };
    // Behind the jobs given before it, however long they take: the poll lets go of the line
    // between two displays, so only an owner that is ending refuses it.
    lineJob.RefusalText = handovertext::LineRefused;
    if (!needsLine) {
        TJobOutcome outcome;
        // On this path JobEnded and `ended` come before RunBetweenPolls returns.
        const bool failed = TLineOwner::RunHere(lineJob, false, outcome) != TLineReply::State::Done;
        End(entry, failed ? handovertext::CommandFailed + outcome.Message : QString(), ended);
        return;
    }
    const std::shared_ptr<TLineReply> reply = m_line.Submit(std::move(lineJob));
    WhenFinished(reply, this, [this, reply, entry, ended] {
        QString failure;
        if (reply->GetState() == TLineReply::State::Refused) failure = reply->Outcome().Message;
        if (reply->GetState() == TLineReply::State::Failed)
            failure = handovertext::CommandFailed + reply->Outcome().Message;
        End(entry, failure, ended);
    });
}

void TCommandJobs::End(std::list<QString>::iterator entry, const QString& failure,
                       const std::function<void(const QString&)>& ended) {
    // Copied first, because erasing destroys the string the signal still needs.
    const QString title = *entry;
    m_titles.erase(entry);
    emit JobEnded(title);
    if (ended) ended(failure);
}

} // namespace pollara
