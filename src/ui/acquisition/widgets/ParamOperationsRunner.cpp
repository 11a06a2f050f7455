#include "ui/acquisition/widgets/ParamOperationsRunner.h"

#include "lines/LineJobs.h"
#include "workspace/AcqWorkspaceController.h"
#include "workspace/BackgroundWork.h"
#include "workspace/Workspace.h"

#include <QApplication>

namespace pollara {

// The operation's calls to the window, made on the worker, carried out on the window's thread.
class TParamOperationsRunner::TThreadView : public TParamOperationsView {
  public:
    explicit TThreadView(TParamOperationsRunner& runner) : m_runner(runner) {}
    ~TThreadView() override {
        // An operation that ended without reporting itself idle leaves no hourglass behind.
        if (m_locked) QApplication::restoreOverrideCursor();
    }

    // Busy locks the window with the hourglass (it still paints); idle frees it and shows the
    // records again. The page's buttons follow what the operation allows.
    void StateChanged(const TParamPageState& state) override {
        OnWindowThread([this, state] {
            if (state.Busy != m_locked) {
                m_locked = state.Busy;
                if (m_runner.m_lockWindow) m_runner.m_lockWindow(state.Busy);
                if (state.Busy) {
                    QApplication::setOverrideCursor(Qt::WaitCursor);
                } else {
                    if (Page()) Page()->DisplaysChanged();
                    emit m_runner.DisplaysChanged();
                    QApplication::restoreOverrideCursor();
                }
            }
            if (Page()) Page()->StateChanged(state);
        });
    }
    void SettingsChanged(TTarsaSeriesDisplay& display) override {
        OnWindowThread([&] {
            if (Page()) Page()->SettingsChanged(display);
        });
    }
    void DisplaysChanged() override {
        OnWindowThread([this] {
            if (Page()) Page()->DisplaysChanged();
        });
    }
    void MarkEnvironmentChanged() override {
        OnWindowThread([this] { m_runner.m_controller.Workspace().MarkEnvironmentChanged(); });
    }

  private:
    TParamOperationsView* Page() const { return m_runner.PageView; }
    void OnWindowThread(const std::function<void()>& call) { CallOnThreadOf(&m_runner, call); }

    TParamOperationsRunner& m_runner;
    bool m_locked = false; // touched on the window's thread only
};

// What an operation needs while it runs on the line: kept until its reply has been heard.
struct TParamOperationsRunner::Operation {
    explicit Operation(TParamOperationsRunner& runner)
        : Prompts(runner.m_prompts, &runner), View(runner),
          Operations(runner.m_controller.Session(), Prompts, View) {}
    TThreadPrompts Prompts;
    TThreadView View;
    TParamOperations Operations;
};

TParamOperationsRunner::TParamOperationsRunner(TAcqWorkspaceController& controller,
                                               TPrompts& prompts, WindowLock lockWindow,
                                               QObject* parent)
    : QObject(parent), m_controller(controller), m_prompts(prompts),
      m_lockWindow(std::move(lockWindow)) {}

bool TParamOperationsRunner::Run(bool lockWindow, const QString& refusal,
                                 std::function<TParamOutcome(TParamOperations&)> operation,
                                 std::function<void()> after) {
    if (m_busy) return false;
    m_busy = true;
    // Nothing else in the window may start while the line's thread has the session and the
    // line; the operation itself locks the window again with the hourglass.
    if (lockWindow && m_lockWindow) m_lockWindow(true);
    TWorkspace& workspace = m_controller.Workspace();
    auto running = std::make_shared<Operation>(*this);
    running->Operations.Channel = workspace.Environment.Acquisition;
    running->Operations.ProgramDirectory = workspace.Home();
    running->Operations.DropSessionPauseMs = DropSessionPauseMs;
    TProgrammingSession& session = m_controller.Session();
    TLineJob job;
    job.Work = [running, operation = std::move(operation)](bool) {
        const TParamOutcome outcome = operation(running->Operations);
        return TJobOutcome{outcome.Ok, outcome.Message};
    };
    // A unit gone silent never confirms the disconnect: the port is closed here all the same,
    // so that the poll can open it again.
    job.Cleanup = [&session] { session.ReleasePort(); };
    job.RefusalText = refusal;
    job.WaitLimitMs = TCommandTiming{}.PauseTimeoutMs;
    WhenFinished(workspace.SubmitAcqJob(std::move(job)), this, m_prompts,
                 [this, lockWindow, running, after = std::move(after)](const TJobOutcome& outcome) {
                     if (lockWindow && m_lockWindow) m_lockWindow(false);
                     m_busy = false;
                     if (after) after();
                     emit Finished({outcome.Ok, outcome.Message});
                 });
    return true;
}

bool TParamOperationsRunner::Read(TTarsaSeriesDisplay& display) {
    return Run(true, paramtext::BorrowForRead,
               [&display](TParamOperations& operations) { return operations.Read(display); });
}

bool TParamOperationsRunner::Write(TTarsaSeriesDisplay& display, const TSettingsTexts& edited) {
    return Run(true, paramtext::BorrowForWrite, [&display, edited](TParamOperations& operations) {
        return operations.Write(display, edited);
    });
}

bool TParamOperationsRunner::ScanForVersion(TTarsaSeriesDisplay& display) {
    return Run(true, paramtext::BorrowForScan, [&display](TParamOperations& operations) {
        return operations.ScanForVersion(display);
    });
}

bool TParamOperationsRunner::ReadAllDisplays() {
    if (m_busy) return false;
    // The question comes up before the window locks.
    if (!m_prompts.ConfirmYes(paramtext::ReadAllQuestion)) return false;
    TAcqDisplayLists& lists = m_controller.Workspace().AcqDisplayLists();
    return Run(false, paramtext::BorrowForScan, [&lists](TParamOperations& operations) {
        return operations.ReadAllDisplays(lists, nullptr, false);
    });
}

bool TParamOperationsRunner::ConstantRead(TTarsaSeriesDisplay& display,
                                          const QString& repetitions) {
    // The reads keep the window locked too: the session is not to be shared meanwhile.
    return Run(
        true, {},
        [&display, repetitions](TParamOperations& operations) {
            return operations.ConstantRead(display, repetitions);
        },
        [this] {
            if (PageView) PageView->DisplaysChanged();
        });
}

} // namespace pollara
