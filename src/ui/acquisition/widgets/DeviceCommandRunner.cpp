#include "ui/acquisition/widgets/DeviceCommandRunner.h"

#include "app/BackgroundWork.h"
#include "app/Workspace.h"
#include "app/WorkspacePollLender.h"

#include <QApplication>

namespace pollara {

TDeviceCommandRunner::TDeviceCommandRunner(TWorkspace& workspace, TPrompts& prompts,
                                           WindowLock lockWindow, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_prompts(prompts),
      m_lockWindow(std::move(lockWindow)) {}

bool TDeviceCommandRunner::Run(bool exportButtons,
                               const std::function<bool(TDeviceCommands&)>& command) {
    if (m_busy) return false;
    m_busy = true;
    if (m_lockWindow) m_lockWindow(true, exportButtons);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = false;
    try {
        TThreadPrompts prompts(m_prompts, this);
        TWorkspacePollLender lender(m_workspace, prompts, Timing);
        TDeviceCommands commands(m_workspace.Environment.Acquisition, prompts, lender);
        commands.Timing = Timing;
        if (ExportOnReset) {
            // The export belongs to the window's thread.
            commands.ExportOnReset = [this](TTarsaSeriesDisplay& display) {
                CallOnThreadOf(this, [&] { ExportOnReset(display); });
            };
        }
        RunInBackground([&] { ok = command(commands); });
    } catch (const std::exception& failure) {
        m_prompts.Warning(QString::fromLocal8Bit(failure.what()));
    }
    QApplication::restoreOverrideCursor();
    if (m_lockWindow) m_lockWindow(false, exportButtons);
    m_busy = false;
    return ok;
}

bool TDeviceCommandRunner::RefusedForExport(const QString& notice) {
    if (!ResetBlockedByExport || !ResetBlockedByExport()) return false;
    m_prompts.Information(notice);
    return true;
}

bool TDeviceCommandRunner::RunReset(const std::function<bool(TDeviceCommands&)>& command) {
    if (ResetRunning) ResetRunning(true);
    const bool ok = Run(true, command);
    if (ResetRunning) ResetRunning(false);
    return ok;
}

bool TDeviceCommandRunner::ResetRow(TTarsaSeriesDisplay& display) {
    if (m_busy || RefusedForExport(commandtext::ManualExportRunning)) return false;
    return RunReset([&](TDeviceCommands& commands) { return commands.ResetFromRow(display); });
}

bool TDeviceCommandRunner::ResetAll() {
    if (m_busy || RefusedForExport(commandtext::ManualExportRunningAll)) return false;
    // The question comes before the window locks.
    if (!m_prompts.ConfirmYes(commandtext::ConfirmResetAll)) return false;
    return RunReset([&](TDeviceCommands& commands) {
        return commands.ResetAll(m_workspace.AcqDisplayLists(), false);
    });
}

bool TDeviceCommandRunner::TriggerInput(TTarsaSeriesDisplay* display, int input) {
    return Run(true,
               [&](TDeviceCommands& commands) { return commands.TriggerInput(display, input); });
}

bool TDeviceCommandRunner::WriteUserValue(TTarsaSeriesDisplay& display) {
    return Run(false, [&](TDeviceCommands& commands) { return commands.WriteUserValue(display); });
}

} // namespace pollara
