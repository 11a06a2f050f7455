#pragma once
// The window's side of the device commands: each command is a job of the acquisition line's
// owner while the window is locked (hourglass, pages, export group and menus disabled); the
// window keeps painting and hears the end by signal. The command's messages come up on the
// window's thread, and a running poll lends it the line ("DA: Paused" meanwhile).
#include "lines/DeviceCommands.h"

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

    // Each returns at once; false when the command was not started (refused, not confirmed,
    // another one running).
    bool ResetRow(TTarsaSeriesDisplay& display);
    bool ResetAll();
    bool TriggerInput(TTarsaSeriesDisplay* display, int input);
    bool WriteUserValue(TTarsaSeriesDisplay& display);

  signals:
    // The command started last has ended; `ok` as the command said.
    void Finished(bool ok);

  private:
    struct Command;
    bool Run(bool exportButtons, bool reset, const QString& refusal,
             std::function<bool(TDeviceCommands&)> command);
    bool RefusedForExport(const QString& notice);

    TWorkspace& m_workspace;
    TPrompts& m_prompts;
    WindowLock m_lockWindow;
    bool m_busy = false;
};

} // namespace pollara
