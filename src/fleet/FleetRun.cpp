/*
 * Runs a list of steps one after the other, each as a job given to the submit function, without
 * blocking the calling thread. Start resets the state and calls Next; Next submits one job, and
 * the handler of its reply calls Next again until the steps run out or Cancel was called. The job
 * itself does not touch the run's index and flags; it works on the session and reports a changed
 * environment through a shared flag on the heap.
 */
#include "fleet/FleetRun.h"

#include "lines/LineJobs.h"

namespace pollara {

namespace {

// The operations' own boxes stay shut: every display's outcome is reported by the caller.
class TQuietPrompts : public TPrompts {
  public:
    void Information(const QString&) override {}
    void Warning(const QString&) override {}
    // A question is answered Yes at once, so consent has to be had before Start.
    PromptAnswer Confirm(const QString&) override { return PromptAnswer::Yes; }
};

} // namespace

class TFleetRun::TQuietView : public TParamOperationsView {
  public:
    explicit TQuietView(std::shared_ptr<bool> changed) : m_changed(std::move(changed)) {}
    void MarkEnvironmentChanged() override { *m_changed = true; }

  private:
    std::shared_ptr<bool> m_changed;
};

TFleetRun::TFleetRun(Submit submit, TProgrammingSession& session, QObject* parent)
    : QObject(parent), m_submit(std::move(submit)), m_session(session) {}

TFleetRun::~TFleetRun() = default;

bool TFleetRun::Start(std::vector<TFleetStep> steps) {
    if (m_running) return false;
    m_steps = std::move(steps);
    m_next = 0;
    m_cancel = false;
    m_running = true;
    // A new flag for each run: a view left from an earlier run keeps its own alive and cannot mark
    // this one. With no steps, Next emits Finished before Start returns.
    m_environmentChanged = std::make_shared<bool>(false);
    Next();
    return true;
}

void TFleetRun::Cancel() {
    m_cancel = true;
}

void TFleetRun::Next() {
    if (m_cancel || m_next >= m_steps.size()) {
        // Cancel during the last step leaves nothing undone: of 3 steps, m_next is 3 by then and
        // `cancelled` is false; during the first it is 1 and `cancelled` is true.
        const bool cancelled = m_next < m_steps.size();
        // The state is cleared before Finished, so a slot may call Start again.
        m_running = false;
        m_steps.clear();
        emit Finished(cancelled, *m_environmentChanged);
        return;
    }
    const int index = int(m_next++);
    const TFleetStep& step = m_steps[size_t(index)];
    emit StepStarted(index, int(m_steps.size()), step.Title);

    // Everything the job uses is its own or outlives it (the session, the step's closure).
    struct Context {
        TQuietPrompts Prompts;
        std::unique_ptr<TQuietView> View;
        // Declared last, so destroyed before the prompts and the view it was built with.
        std::unique_ptr<TParamOperations> Operations;
    };
    auto context = std::make_shared<Context>();
    context->View = std::make_unique<TQuietView>(m_environmentChanged);
    context->Operations =
        std::make_unique<TParamOperations>(m_session, context->Prompts, *context->View);
    context->Operations->Channel = Channel;
    context->Operations->ProgramDirectory = ProgramDirectory;
    context->Operations->DropSessionPauseMs = DropSessionPauseMs;
    TProgrammingSession& session = m_session;
    TLineJob job;
    job.Work = [context, work = step.Work, &session, directory = ProgramDirectory](bool) {
        // The single display page reads with the definitions it loaded for its display: they
        // are loaded again when a display of another version was worked on.
        TParamDefinitions& definitions = session.ParamDefinitions();
        const std::optional<TParamVersion> shown = definitions.LoadedParamsVersion;
        work(*context->Operations, session);
        QString failure;
        if (shown && definitions.LoadedParamsVersion != shown)
            definitions.LoadForVersion(directory, *shown, failure);
        return TJobOutcome{true, {}};
    };
    job.Cleanup = [&session] { session.ReleasePort(); };
    job.RefusalText = paramtext::BorrowForRead;
    const std::shared_ptr<TLineReply> reply = m_submit(std::move(job));
    WhenFinished(reply, this, [this, reply, index, context] {
        const bool ok = reply->GetState() == TLineReply::State::Done;
        emit StepDone(index, ok, ok ? QString() : reply->Outcome().Message);
        Next();
    });
}

} // namespace pollara
