#pragma once
// The run control of one line (acquisition or distribution), the one the window and pollara-cli
// share. It owns the line's owner (LineOwner.h) and, while a run exists, the line's worker (the
// data poll thread or the message send thread), which it hosts on that owner's thread.
//
// Play, Pause and Stop are requests: none waits on the wire. Play makes the worker from the
// environment's settings of the line and hands it to the owner, which opens the channel on its
// thread; the state turns Running when the open is reported (ChannelOpened). Pause of the
// acquisition line turns Paused when the worker has let go of its channel (the commands may then
// have the line), or after PauseAcknowledgeTimeoutMs; the distribution line keeps its channel
// and pauses at once. Stop interrupts every wait of the worker's channel, a connect included,
// and returns: the worker ends on the owner's thread soon after (WorkerEnded). Every report of
// a worker comes through this object's thread, so its state is read and changed there only;
// a caller that blocks (pollara-cli) has those reports delivered by processing its events.
//
// A stopped worker is kept until its loop has ended; Close stops taking work altogether, and
// WaitIdle bounds the wait for the end (StopBoundMs where nobody says otherwise). A worker that
// does not end within its bound (a serial open or close that ignores its interrupt) is
// reported in the error log and left to end by itself: the worker, the line's owner and what
// KeepAlive holds are then never freed, so that nothing the worker reaches when its call
// returns is gone. Without KeepAlive the program ends there, without freeing anything.
#include "fieldcomm/LineOwner.h"
#include "fieldcomm/MessageProtocol.h"
#include "fieldcomm/PollaraThread.h"
#include "linklog/LinkStatistics.h"
#include "linklog/LogFiles.h"
#include "model/DateTime.h"
#include "publishing/PassListeners.h"
#include "storage/Environment.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace pollara {

class TRunReports;

enum class TRunLine { Acquisition, Distribution };

class TLineRun : public QObject {
    Q_OBJECT
  public:
    enum class Status { Stopped, Running, Paused };

    // The worker reads the lists, the settings of its line and the transaction log switch of
    // `environment` (the settings as they are at Play), under `displayLock`, and logs to `logs`;
    // all must outlive this object, and KeepAlive should hold them (see above).
    TLineRun(TRunLine line, TEnvironmentData& environment, std::mutex& displayLock, TLogFiles& logs,
             QObject* parent = nullptr);
    // Stops the run and waits StopBoundMs at most for its worker to end.
    ~TLineRun() override;
    TLineRun(const TLineRun&) = delete;
    TLineRun& operator=(const TLineRun&) = delete;

    // What the workers use (the environment, the lock, the logs, the pass listeners and the
    // insight given here), held by every worker for as long as it exists: a worker that does
    // not end is never freed, and neither is this. None: a worker that does not end by the
    // destruction of this object ends the program (with StuckExitCode), after its error line.
    std::shared_ptr<void> KeepAlive;
    int StuckExitCode = 1;

    // Set before Play; they apply to the worker of the next Play.
    // How long the end of a run is waited for where nobody gives a bound (the destructor).
    int StopBoundMs = 1000;
    // How long a pause of the acquisition line waits for the worker to let go of its channel.
    int PauseAcknowledgeTimeoutMs = 2500;
    // Acquisition: the wait between the opening of the channel and the first poll.
    int PlaySettleMs = 500;
    // RefreshDue comes this often while the run is Running and the line is not lent.
    int RefreshIntervalMs = 100;
    // The device of the channel; empty opens the serial port or TCP connection of the settings.
    ChannelBackendFactory ChannelFactory;
    // Where the worker counts its exchanges and publishes its frames; none: nowhere.
    TLinkInsight* Insight = nullptr;
    // Acquisition: hear every finished pass, with one snapshot of all displays.
    TPassListeners* PassListeners = nullptr;
    // Called on the line's thread after every pass (given its number), after the listeners.
    std::function<void(uint64_t pass)> PassEnded;
    // Distribution: called on the line's thread after every frame sent.
    std::function<void(const W400Frame& frame, bool sent)> FrameSent;

    TRunLine Line() const { return m_lineKind; }
    // The owner of the line: the jobs done on it (commands, parameter operations, port test).
    TLineOwner& Owner() { return *m_line; }
    // "TCP 10.0.0.5:4001", "COM1 (/dev/ttyS0) at 9600 baud": the line's channel as set now.
    QString ChannelDescription() const;

    // Stopped: makes and starts a worker (the state stays Stopped until its open is reported).
    // Paused: the same run goes on; the worker opens its channel again itself. Otherwise nothing.
    void Play();
    void Pause();
    // Ends the run at once: its worker is told to stop and ends on the line's thread.
    void Stop();
    // Stop, and no more work on the line: jobs still waiting are refused. Quiet (no signals):
    // for the end of the program.
    void Close();
    // Blocks until the line's thread has nothing left to do (true) or the time-out passes.
    bool WaitIdle(int timeoutMs) const { return m_line->WaitIdle(timeoutMs); }
    // Writes the error line of every stopped worker still not ended after `boundMs`.
    void ReportNotEnded(int boundMs);

    Status GetStatus() const { return m_status; }
    // A run exists (starting, running or paused), not stopped.
    bool Exists() const { return m_worker != nullptr; }
    // Play was asked and the worker is still opening its channel.
    bool Starting() const { return m_worker && m_status == Status::Stopped; }
    // Pause was asked and the worker has not let go of its channel yet.
    bool Pausing() const { return m_pausePending; }
    // Stop was asked and the worker it stopped has not ended yet.
    bool Stopping() const { return m_stopping; }
    // The line is lent to a job by the running worker.
    bool Lent() const { return m_lent; }
    // The run's worker is told to run (not paused, not stopped).
    bool WorkerRunning() const;
    // The run's worker is still in its loop (or waiting for the line); false when it ended by
    // itself, after a failure the error log names.
    bool Alive() const;
    bool ChannelOpen() const;
    // Passes the current run has completed; 0 without a run.
    uint64_t PassCount() const;
    // Blocks until the current run has completed more than `after` passes (true), or the
    // time-out passes or its worker ends (false). For callers that may block.
    bool WaitForPass(uint64_t after, int timeoutMs) const;
    // Acquisition: when the worker last finished with a display; 0 before that or without one.
    TDateTime LastPollTime() const;

  signals:
    // Status, Starting or Stopping changed.
    void StatusChanged();
    // The worker started by Play opened its channel (true) or could not (false, with the
    // channel's message; the run has ended and the failure is in the error log).
    void ChannelOpened(bool opened, const QString& error);
    // A Pause has taken effect (StatusChanged came just before).
    void PauseTaken();
    // The paused worker has closed its channel: the line is free for others.
    void ChannelReleased();
    // A job took the line from the running worker (true) and gave it back (false).
    void LentChanged(bool lent);
    // Time to redraw the line's grid from the records.
    void RefreshDue();
    // A stopped worker has ended and is gone: the records show what it left behind.
    void WorkerEnded();

  private:
    std::unique_ptr<TPollaraCommThread> MakeWorker();
    void SetStatus(Status status);
    void SetLent(bool lent);
    // The current worker told to stop and kept until it has ended.
    void EndRun();
    void OnBodyEnded();
    void OnChannelOpened(uint64_t run, bool opened, const QString& error);
    void OnChannelClosed(uint64_t run);
    void FinishPause();

    TRunLine m_lineKind;
    TEnvironmentData& m_environment;
    std::mutex& m_displayLock;
    TLogFiles& m_logs;
    std::shared_ptr<TRunReports> m_reports;
    Status m_status = Status::Stopped;
    bool m_pausePending = false;
    bool m_stopping = false;
    bool m_lent = false;
    uint64_t m_run = 0; // number of the current worker's run; 0 when there is none
    uint64_t m_lastRun = 0;
    QTimer m_refresh;
    QTimer m_pauseFallback; // a worker stuck in a query is not waited for longer
    std::unique_ptr<TPollaraCommThread> m_worker;
    // Declared before the line's owner: the workers are destroyed after its thread ended.
    std::vector<std::unique_ptr<TPollaraCommThread>> m_ending;
    std::unique_ptr<TLineOwner> m_line;
};

// Closes every run given and waits for their lines to be idle within one shared bound (-1: not
// at all). True when all are.
bool CloseRuns(std::initializer_list<TLineRun*> runs, int boundMs);

} // namespace pollara
