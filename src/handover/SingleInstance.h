#pragma once
// One program folder, one writer. Whichever copy of Pollara or pollara-cli starts first on a
// folder holds it until it ends; every later copy on the same folder changes nothing there.
//
// The hold is an advisory lock on the file "Pollara.lock" in the folder. The system drops it
// when its process ends in any way, so a crashed or killed holder never blocks the next start.
// The window also listens on a local socket, so that a second window start can ask the
// running one to restore and raise its window instead of only being refused.
#include <QObject>
#include <QString>

class QLocalServer;

namespace pollara {

class TProgramHomeLock {
  public:
    enum class Result {
        Held,        // this process holds the folder now
        HeldByOther, // another process holds it: change nothing
        Unavailable, // the lock file cannot be made (folder missing or read-only)
    };

    // `holderName` is written into the lock file, so that a refused copy can tell a window
    // ("pollara") from the command line ("pollara-cli").
    TProgramHomeLock(const QString& home, const QString& holderName);
    ~TProgramHomeLock();
    TProgramHomeLock(const TProgramHomeLock&) = delete;
    TProgramHomeLock& operator=(const TProgramHomeLock&) = delete;

    // Asking again while held answers Held.
    Result Acquire();
    bool IsHeld() const { return m_fd >= 0; }
    // After HeldByOther: the holder's name as it wrote it (empty when not written yet).
    const QString& OtherHolder() const { return m_otherHolder; }
    // Why the lock file could not be made, after Unavailable.
    const QString& Error() const { return m_error; }

    static QString LockFilePath(const QString& home);
    // "Pollara is already running on <folder>: close it first, or use another --home."
    static QString BusyMessage(const QString& home);

  private:
    QString m_home;
    QString m_holderName;
    QString m_otherHolder;
    QString m_error;
    int m_fd = -1;
};

// The window's side: the folder lock, plus the local socket by which a later window start
// raises this one.
class TSingleInstanceGuard : public QObject {
    Q_OBJECT
  public:
    enum class Outcome {
        Running,    // this copy runs
        HandedOver, // a running window was asked to show itself: end quietly
        Refused,    // the folder is held by pollara-cli (or a window that does not answer)
    };

    // `home` is the program's folder: copies started on different homes do not meet.
    explicit TSingleInstanceGuard(const QString& home, QObject* parent = nullptr);
    ~TSingleInstanceGuard() override;

    Outcome Acquire();

    const QString& ServerName() const { return m_serverName; }
    // Why the raise socket could not be used (a name taken by something else, another user at
    // its other end); empty when all went well. Never skipped silently: the caller reports it.
    const QString& Problem() const { return m_problem; }
    // The name every copy on `home` uses ("Halcyra_Pollara" + a digest of the folder).
    static QString ServerNameFor(const QString& home);

    static constexpr const char* WindowHolderName = "pollara";
    static constexpr const char* CliHolderName = "pollara-cli";

  signals:
    // A later copy asked the running one to restore and raise its window.
    void RaiseRequested();

  private:
    bool AskRunningInstance(int patienceMs);
    void Listen(bool holdingFolder);
    void AnswerNewInstance();

    TProgramHomeLock m_lock;
    QString m_serverName; // the full name, in this user's socket folder
    QString m_problem;
    QLocalServer* m_server = nullptr;
};

} // namespace pollara
