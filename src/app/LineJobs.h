#pragma once
// Commands handed over from pollara-cli, run by the program that holds the folder: one at a
// time, each on the acquisition line between two polls of the running program.
//
// This is the one place where such a command meets the host's line. Today the poll is paused
// through a TPollLender (the poll thread closes its channel, the command opens its own on the
// same settings, the poll reopens its channel on its next pass) and the command runs on a
// thread of its own; the host's thread never waits for it.
#include "app/DeviceCommands.h"
#include "app/Environment.h"
#include "fieldcomm/LogFiles.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <thread>

namespace pollara {

namespace handovertext {
inline const QString LineRefused = QStringLiteral(
    "Unable to interrupt the data acquisition task for the command.  Please try again.");
inline const QString CommandFailed = QStringLiteral("the command failed: ");
} // namespace handovertext

// What a handed-over command works on instead of loading the folder's environment itself.
// Every member is used on the command's thread.
struct TCommandHost {
    TEnvironmentData* Environment = nullptr;
    TLogFiles* Logs = nullptr;
    // The command changed the environment (a scan's version, a user value): the host keeps
    // the change as it keeps its own. False with the reason when that failed.
    std::function<bool(QString& error)> EnvironmentChanged;
    // Writes the export row of a display about to be reset, when the host exports on reset.
    std::function<void(TTarsaSeriesDisplay& display)> ExportOnReset;
};

class TLineJobs : public QObject {
    Q_OBJECT
public:
    explicit TLineJobs(QObject* parent = nullptr);
    // Waits for a running job: the host ends only after it.
    ~TLineJobs() override;

    // The host's side of lending its line; none when nothing polls.
    std::function<std::unique_ptr<TPollLender>(TPrompts& prompts)> MakeLender;
    // On the host's thread: true while a command of the host's own has the line (the window's
    // page); a job then waits for it.
    std::function<bool()> HostBusy;

    // Runs `job` on a thread of its own after the jobs before it, while the poll has let go of
    // the acquisition line (when `needsLine`). `ended` comes on this object's thread with an
    // empty text, or with why the job did not run or failed.
    void RunBetweenPolls(const QString& title, bool needsLine, std::function<void()> job,
                         std::function<void(const QString& failure)> ended);
    // A job is running.
    bool Busy() const { return m_running; }
    const QString& RunningTitle() const { return m_runningTitle; }

signals:
    void JobStarted(const QString& title);
    void JobEnded(const QString& title);

private:
    struct TJob {
        QString Title;
        bool NeedsLine = true;
        std::function<void()> Run;
        std::function<void(const QString&)> Ended;
    };
    void StartNext();
    // On the job's thread.
    QString RunOnLine(const TJob& job);
    void Finish(const QString& failure);

    std::deque<TJob> m_pending;
    TJob m_current;
    bool m_running = false;
    QString m_runningTitle;
    std::thread m_thread;
    QTimer m_hostBusyRetry;
};

} // namespace pollara
