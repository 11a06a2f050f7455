#pragma once
// Lending the acquisition line of a running workspace: the data poll thread is paused until
// it has closed its channel, the status panel reads "DA: Paused" and the grid is not
// refreshed while a command uses the line; giving it back lets the thread reopen its channel
// on its next pass. May be called from any thread: what touches the workspace runs on its
// thread.
#include "app/DeviceCommands.h"

namespace pollara {

class TDataPollThread;
class TWorkspace;

// Pauses a running poll thread until it has closed its channel. False when it did not let go
// within the timing's pause timeout; it is then running again.
bool ReleasePollChannel(TDataPollThread& thread, const TCommandTiming& timing);

class TWorkspacePollLender : public TPollLender {
public:
    TWorkspacePollLender(TWorkspace& workspace, TPrompts& prompts, const TCommandTiming& timing = {});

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


// Lending the line of a poll thread that no workspace owns (pollara-cli run). Called on any
// thread while the thread exists.
class TPollThreadLender : public TPollLender {
public:
    TPollThreadLender(TDataPollThread& thread, TPrompts& prompts, const TCommandTiming& timing = {});
    bool PauseDataPoll(const QString& message, bool& pausedHere) override;
    void ResumeDataPoll(bool pausedHere) override;
    bool PollChannelOpen() const override;

private:
    TDataPollThread& m_thread;
    TPrompts& m_prompts;
    TCommandTiming m_timing;
};

} // namespace pollara
