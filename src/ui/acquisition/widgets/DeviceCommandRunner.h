#pragma once
// The window's side of the device commands: each command runs on a worker thread while the
// window is locked (hourglass, pages, export group and menus disabled) and keeps painting; its
// questions and messages come up on the window's thread, and a running poll lends it the
// acquisition line ("DA: Paused" meanwhile).
#include "app/DeviceCommands.h"

#include <QObject>

#include <functional>

namespace pollara {

class TWorkspace;

class TDeviceCommandRunner : public QObject {
    Q_OBJECT
  public:
    // `lockWindow(true, resetOrTrigger)` disables what the command locks (the export buttons
    // too for the resets and the trigger); `lockWindow(false, ...)` enables it again.
    using WindowLock = std::function<void(bool locked, bool exportButtons)>;

    TDeviceCommandRunner(TWorkspace& workspace, TPrompts& prompts, WindowLock lockWindow,
                         QObject* parent = nullptr);

    TCommandTiming Timing;
    // Writes a display's export row when a display is reset with "Export on Reset".
    std::function<void(TTarsaSeriesDisplay& display)> ExportOnReset;
    // True while a manual export runs with "Export on Reset" checked: the resets are refused.
    std::function<bool()> ResetBlockedByExport;
    // The resets run (true) and have ended (false): the export status shows it.
    std::function<void(bool running)> ResetRunning;

    // A command is running (the window is locked meanwhile).
    bool Busy() const { return m_busy; }

    bool ResetRow(TTarsaSeriesDisplay& display);
    bool ResetAll();
    bool TriggerInput(TTarsaSeriesDisplay* display, int input);
    bool WriteUserValue(TTarsaSeriesDisplay& display);

  private:
    bool Run(bool exportButtons, const std::function<bool(TDeviceCommands&)>& command);
    bool RunReset(const std::function<bool(TDeviceCommands&)>& command);
    bool RefusedForExport(const QString& notice);

    TWorkspace& m_workspace;
    TPrompts& m_prompts;
    WindowLock m_lockWindow;
    bool m_busy = false;
};

} // namespace pollara
