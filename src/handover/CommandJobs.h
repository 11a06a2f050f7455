#pragma once
// Commands handed over from pollara-cli, run by the program that holds the folder: each is a
// job of the acquisition line's owner, in the one queue with the window's own commands, and so
// runs between two polls of the running program. The host's thread never waits for it.
#include "fieldcomm/LineOwner.h"
#include "linklog/LogFiles.h"
#include "storage/Environment.h"

#include <QObject>

#include <functional>
#include <list>

namespace pollara {

namespace handovertext {
inline const QString LineRefused = QStringLiteral(
    "Unable to interrupt the data acquisition task for the command.  Please try again.");
inline const QString CommandFailed = QStringLiteral("the command failed: ");
} // namespace handovertext

// What a handed-over command works on instead of loading the folder's environment itself.
// Every member is used on the acquisition line's thread.
struct TCommandHost {
    TEnvironmentData* Environment = nullptr;
    TLogFiles* Logs = nullptr;
    // The command changed the environment (a scan's version, a user value): the host keeps
    // the change as it keeps its own. False with the reason when that failed.
    std::function<bool(QString& error)> EnvironmentChanged;
    // Writes the export row of a display about to be reset, when the host exports on reset.
    std::function<void(TTarsaSeriesDisplay& display)> ExportOnReset;
};

class TCommandJobs : public QObject {
    Q_OBJECT
  public:
    // The jobs go to `line`, the host's acquisition line, which must outlive this object.
    explicit TCommandJobs(TLineOwner& line, QObject* parent = nullptr);

    // Queues `job` on the line (when `needsLine`; else it runs here at once). It is given
    // whether the line was taken from a running poll. `ended` comes on this object's thread
    // with an empty text, or with why the job did not run or failed.
    void RunBetweenPolls(const QString& title, bool needsLine,
                         std::function<void(bool lentByRun)> job,
                         std::function<void(const QString& failure)> ended);
    // A job has been given and has not ended.
    bool Busy() const { return !m_titles.empty(); }
    // The title of the oldest job not ended.
    QString RunningTitle() const { return m_titles.empty() ? QString() : m_titles.front(); }

  signals:
    // A job was given (its window lock begins) and has ended.
    void JobStarted(const QString& title);
    void JobEnded(const QString& title);

  private:
    void End(std::list<QString>::iterator entry, const QString& failure,
             const std::function<void(const QString&)>& ended);

    TLineOwner& m_line;
    std::list<QString> m_titles; // of the jobs not ended, in the order given
};

} // namespace pollara
