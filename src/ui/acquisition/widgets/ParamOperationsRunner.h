#pragma once
// The window's side of the parameter operations (Read, Write, Scan for Version, Read All
// Displays, the constant read): each runs on a worker thread on the program's one programming
// session while the window is locked and keeps painting. The operation's questions, messages
// and page updates come up on the window's thread; a running poll lends it the acquisition
// line ("DA: Paused" meanwhile).
#include "app/ParamOperations.h"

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

    TParamOutcome Read(TTarsaSeriesDisplay& display);
    TParamOutcome Write(TTarsaSeriesDisplay& display, const TSettingsTexts& edited);
    TParamOutcome ScanForVersion(TTarsaSeriesDisplay& display);
    TParamOutcome ReadAllDisplays();
    TParamOutcome ConstantRead(TTarsaSeriesDisplay& display, const QString& repetitions);

  signals:
    // Records changed by an operation: the grid shows them again.
    void DisplaysChanged();

  private:
    class TThreadView;
    TParamOutcome Run(bool lockWindow,
                      const std::function<TParamOutcome(TParamOperations&)>& operation);

    TAcqWorkspaceController& m_controller;
    TPrompts& m_prompts;
    WindowLock m_lockWindow;
    bool m_busy = false;
};

} // namespace pollara
