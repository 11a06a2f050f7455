#pragma once
// Lending the acquisition line of a running workspace: the data poll thread is paused until
// it has closed its channel, the status panel reads "DA: Paused" and the grid is not
// refreshed while a command uses the line; giving it back lets the thread reopen its channel
// on its next pass. May be called from any thread: what touches the workspace runs on its
// thread.
#include "app/DeviceCommands.h"

namespace pollara {

class TWorkspace;

class TWorkspacePollLender : public TPollLender {
  public:
    TWorkspacePollLender(TWorkspace& workspace, TPrompts& prompts,
                         const TCommandTiming& timing = {});

    // The device commands let the line rest a moment after the thread let go; the parameter
    // operations do not.
    bool SettleAfterRelease = true;

    bool PauseDataPoll(const QString& message, bool& pausedHere) override;
    void ResumeDataPoll(bool pausedHere) override;
    bool PollChannelOpen() const override;

  private:
    TWorkspace& m_workspace;
    TPrompts& m_prompts;
    TCommandTiming m_timing;
};

} // namespace pollara
