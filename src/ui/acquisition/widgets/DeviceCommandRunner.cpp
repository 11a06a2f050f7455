/*
 * Runs one device command at a time as a job of the acquisition line while the window is locked.
 * The public methods ask their questions on the calling thread and then hand a closure to Run,
 * which locks the window, submits the job and returns. When the reply arrives, the lock, cursor
 * and busy flag are undone and Finished is emitted. Displays and lists are captured by reference
 * or pointer, so they must outlive the job.
 */
#include "ui/acquisition/widgets/DeviceCommandRunner.h"

#include "lines/LineJobs.h"
#include "workspace/BackgroundWork.h"
#include "workspace/Workspace.h"

#include <QApplication>

namespace pollara {

// What a command needs while it runs on the line: kept until its reply has been heard.
struct TDeviceCommandRunner::Command {
    Command(TDeviceCommandRunner& runner, const ChannelSettings& settings)
        : Prompts(runner.m_prompts, &runner), Commands(settings, Prompts) {}
    // Declared before Commands because Commands is constructed with a reference to it; members are
    // built in this order.
    TThreadPrompts Prompts;
    TDeviceCommands Commands;
};

TDeviceCommandRunner::TDeviceCommandRunner(TWorkspace& workspace, TPrompts& prompts,
                                           WindowLock lockWindow, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_prompts(prompts),
      m_lockWindow(std::move(lockWindow)) {}

bool TDeviceCommandRunner::Run(bool exportButtons, bool reset, const QString& refusal,
                               std::function<bool(TDeviceCommands&)> command) {
    // The busy flag is the only guard against a second command, and it is set before anything else
    // changes.
    if (m_busy) return false;
    m_busy = true;
    if (reset && ResetRunning) ResetRunning(true);
    if (m_lockWindow) m_lockWindow(true, exportButtons);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto running = std::make_shared<Command>(*this, m_workspace.Environment.Acquisition);
    running->Commands.Timing = Timing;
    if (ExportOnReset) {
        // The export belongs to the window's thread.
        running->Commands.ExportOnReset = [this](TTarsaSeriesDisplay& display) {
            CallOnThreadOf(this, [&] { ExportOnReset(display); });
        };
    }
    // The closure shares ownership of the Command, as does the reply handler below, so it lives
    // until both are gone.
    const auto reply = m_workspace.SubmitAcqJob(CommandJob(
        Timing, [running, command = std::move(command)] { return command(running->Commands); },
        refusal));
    // The window is unlocked and the busy flag cleared before Finished goes out, so a slot on that
    // signal can start the next command.
    WhenFinished(reply, this, m_prompts,
                 [this, exportButtons, reset, running](const TJobOutcome& outcome) {
                     QApplication::restoreOverrideCursor();
                     if (m_lockWindow) m_lockWindow(false, exportButtons);
                     if (reset && ResetRunning) ResetRunning(false);
                     m_busy = false;
                     emit Finished(outcome.Ok);
                 });
    return true;
}

// True means refused, with the notice already shown. Without a ResetBlockedByExport callback
// nothing is refused.
bool TDeviceCommandRunner::RefusedForExport(const QString& notice) {
    if (!ResetBlockedByExport || !ResetBlockedByExport()) return false;
    m_prompts.Information(notice);
    return true;
}

bool TDeviceCommandRunner::ResetRow(TTarsaSeriesDisplay& display) {
    if (m_busy || RefusedForExport(commandtext::ManualExportRunning)) return false;
    // A temporary command object puts the question with the window's own prompts, before anything
    // is locked or submitted.
    TDeviceCommands asking(m_workspace.Environment.Acquisition, m_prompts);
    if (!asking.MayResetRow(display)) return false;
    return Run(true, true, commandtext::RowPause,
               [&display](TDeviceCommands& commands) { return commands.ResetFromRow(display); });
}

bool TDeviceCommandRunner::ResetAll() {
    // Busy is tested before the question, so a running command brings up no box; Run tests it
    // again afterwards.
    if (m_busy || RefusedForExport(commandtext::ManualExportRunningAll)) return false;
    // The question comes before the window locks.
    if (!m_prompts.ConfirmYes(commandtext::ConfirmResetAll)) return false;
    TAcqDisplayLists& lists = m_workspace.AcqDisplayLists();
    return Run(true, true,
               commandtext::ResetAllPause + QString::number(m_workspace.AcqChannelOpen()),
               [&lists](TDeviceCommands& commands) { return commands.ResetAll(lists); });
}

// Locks the export buttons like a reset, but passes reset as false: ResetRunning is not called and
// a running export does not refuse it.
bool TDeviceCommandRunner::TriggerInput(TTarsaSeriesDisplay* display, int input) {
    return Run(true, false,
               commandtext::ResetAllPause + QString::number(m_workspace.AcqChannelOpen()),
               [display, input](TDeviceCommands& commands) {
                   return commands.TriggerInput(display, input);
               });
}

// The export buttons are left out of the lock here.
bool TDeviceCommandRunner::WriteUserValue(TTarsaSeriesDisplay& display) {
    return Run(false, false, commandtext::UserValuePause,
               [&display](TDeviceCommands& commands) { return commands.WriteUserValue(display); });
}

} // namespace pollara
