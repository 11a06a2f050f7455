#include "ui/acquisition/widgets/ParamOperationsRunner.h"

#include "app/AcqWorkspaceController.h"
#include "app/BackgroundWork.h"
#include "app/Workspace.h"
#include "app/WorkspacePollLender.h"

#include <QApplication>

namespace pollara {

// The operation's calls to the window, made on the worker, carried out on the window's thread.
class TParamOperationsRunner::TThreadView : public TParamOperationsView {
  public:
    explicit TThreadView(TParamOperationsRunner& runner) : m_runner(runner) {}
    ~TThreadView() override {
        // An operation that ended without unlocking leaves no hourglass behind.
        if (m_cursorSet) QApplication::restoreOverrideCursor();
    }

    void LockWindow() override {
        OnWindowThread([this] {
            if (m_runner.m_lockWindow) m_runner.m_lockWindow(true);
            if (!m_cursorSet) QApplication::setOverrideCursor(Qt::WaitCursor);
            m_cursorSet = true;
        });
    }
    void UnlockWindow() override {
        OnWindowThread([this] {
            if (m_runner.m_lockWindow) m_runner.m_lockWindow(false);
            if (Page()) Page()->RefreshDisplayPage();
            emit m_runner.DisplaysChanged();
            if (m_cursorSet) QApplication::restoreOverrideCursor();
            m_cursorSet = false;
        });
    }
    void SetButtonEnabled(TPageButton button, bool enabled) override {
        OnWindowThread([&] {
            if (Page()) Page()->SetButtonEnabled(button, enabled);
        });
    }
    void FillSettingsControls(TTarsaSeriesDisplay& display) override {
        OnWindowThread([&] {
            if (Page()) Page()->FillSettingsControls(display);
        });
    }
    void RefreshDisplayPage() override {
        OnWindowThread([this] {
            if (Page()) Page()->RefreshDisplayPage();
        });
    }
    void MarkEnvironmentChanged() override {
        OnWindowThread([this] { m_runner.m_controller.Workspace().MarkEnvironmentChanged(); });
    }

  private:
    TParamOperationsView* Page() const { return m_runner.PageView; }
    void OnWindowThread(const std::function<void()>& call) { CallOnThreadOf(&m_runner, call); }

    TParamOperationsRunner& m_runner;
    bool m_cursorSet = false; // touched on the window's thread only
};

TParamOperationsRunner::TParamOperationsRunner(TAcqWorkspaceController& controller,
                                               TPrompts& prompts, WindowLock lockWindow,
                                               QObject* parent)
    : QObject(parent), m_controller(controller), m_prompts(prompts),
      m_lockWindow(std::move(lockWindow)) {}

TParamOutcome
TParamOperationsRunner::Run(bool lockWindow,
                            const std::function<TParamOutcome(TParamOperations&)>& operation) {
    if (m_busy) return {};
    m_busy = true;
    // Nothing else in the window may start while the worker has the session and the line;
    // the operation itself locks the window again with the hourglass.
    if (lockWindow && m_lockWindow) m_lockWindow(true);
    TParamOutcome outcome;
    try {
        TWorkspace& workspace = m_controller.Workspace();
        TThreadPrompts prompts(m_prompts, this);
        TThreadView view(*this);
        TWorkspacePollLender lender(workspace, prompts);
        lender.SettleAfterRelease = false;
        TParamOperations operations(m_controller.Session(), prompts, view, lender);
        operations.Channel = workspace.Environment.Acquisition;
        operations.ProgramDirectory = workspace.Home();
        operations.DropSessionPauseMs = DropSessionPauseMs;
        RunInBackground([&] { outcome = operation(operations); });
    } catch (const std::exception& failure) {
        outcome = {false, QString::fromLocal8Bit(failure.what())};
        m_prompts.Warning(outcome.Message);
    }
    if (lockWindow && m_lockWindow) m_lockWindow(false);
    m_busy = false;
    return outcome;
}

TParamOutcome TParamOperationsRunner::Read(TTarsaSeriesDisplay& display) {
    return Run(true, [&](TParamOperations& operations) { return operations.Read(display); });
}

TParamOutcome TParamOperationsRunner::Write(TTarsaSeriesDisplay& display,
                                            const TSettingsTexts& edited) {
    return Run(true,
               [&](TParamOperations& operations) { return operations.Write(display, edited); });
}

TParamOutcome TParamOperationsRunner::ScanForVersion(TTarsaSeriesDisplay& display) {
    return Run(true,
               [&](TParamOperations& operations) { return operations.ScanForVersion(display); });
}

TParamOutcome TParamOperationsRunner::ReadAllDisplays() {
    // The question comes up before the window locks.
    return Run(false, [&](TParamOperations& operations) {
        return operations.ReadAllDisplays(m_controller.Workspace().AcqDisplayLists());
    });
}

TParamOutcome TParamOperationsRunner::ConstantRead(TTarsaSeriesDisplay& display,
                                                   const QString& repetitions) {
    // The reads keep the window locked too: the session is not to be shared meanwhile.
    TParamOutcome outcome = Run(true, [&](TParamOperations& operations) {
        return operations.ConstantRead(display, repetitions);
    });
    if (PageView) PageView->RefreshDisplayPage();
    return outcome;
}

} // namespace pollara
