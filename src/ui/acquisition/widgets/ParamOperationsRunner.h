#pragma once
// The window's side of the parameter operations (Read, Write, Scan for Version, Read All
// Displays, the constant read): each is a job of the acquisition line's owner on the program's
// one programming session while the window is locked and keeps painting; the window hears the
// end by signal. The operation's messages and page updates come up on the window's thread; a
// running poll lends it the line ("DA: Paused" meanwhile). The session's port is closed after
// every operation, however it ended.
#include "lines/ParamOperations.h"

#include <QObject>

#include <functional>

namespace pollara {

class TAcqWorkspaceController;

class TParamOperationsRunner : public QObject {
    Q_OBJECT
  public:
    // `lockWindow(true)` disables the pages, the export group and the menus; `false` enables
    // them again.
    using WindowLock = std::function<void(bool locked)>;

    TParamOperationsRunner(TAcqWorkspaceController& controller, TPrompts& prompts,
                           WindowLock lockWindow, QObject* parent = nullptr);

    // What the single display page does for the operations (called on the window's thread).
    TParamOperationsView* PageView = nullptr;
    // After a failure the session rests this long before the line is used again.
    int DropSessionPauseMs = 1000;

    // An operation is running (the window is locked meanwhile).
    bool Busy() const { return m_busy; }

    // Each returns at once; false when the operation was not started (another one running, Read
    // All not confirmed). Its outcome comes with Finished.
    bool Read(TTarsaSeriesDisplay& display);
    bool Write(TTarsaSeriesDisplay& display, const TSettingsTexts& edited);
    bool ScanForVersion(TTarsaSeriesDisplay& display);
    bool ReadAllDisplays();
    bool ConstantRead(TTarsaSeriesDisplay& display, const QString& repetitions);

  signals:
    // Records changed by an operation: the grid shows them again.
    void DisplaysChanged();
    // The operation started last has ended (Message: the text of its last box).
    void Finished(const TParamOutcome& outcome);

  private:
    class TThreadView;
    struct Operation;
    bool Run(bool lockWindow, const QString& refusal,
             std::function<TParamOutcome(TParamOperations&)> operation,
             std::function<void()> after = {});

    TAcqWorkspaceController& m_controller;
    TPrompts& m_prompts;
    WindowLock m_lockWindow;
    bool m_busy = false;
};

} // namespace pollara
