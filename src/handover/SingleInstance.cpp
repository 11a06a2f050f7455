#include "handover/SingleInstance.h"

#include "handover/LocalSocketPlace.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pollara {

namespace {
// The lock file's few system calls, for POSIX and for Windows. The file is open as a C
// runtime descriptor on both.
enum class LockTry { Locked, Busy, Failed };
#ifdef _WIN32
int OpenLockFile(const QString& path, bool readOnly) {
    // Not inherited: a program started from here (a browser) must not keep the folder held.
    const int mode = readOnly ? _O_RDONLY : _O_RDWR | _O_CREAT;
    return ::_wopen(reinterpret_cast<const wchar_t*>(path.utf16()), mode | _O_NOINHERIT | _O_BINARY,
                    _S_IREAD | _S_IWRITE);
}
LockTry TryLock(int fd, QString& error) {
    // Windows locks are mandatory: the lock covers one byte far past the note, so that a
    // refused start can still read who holds the folder.
    OVERLAPPED at = {};
    at.Offset = 0xFFFFFFFEu;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return LockTry::Locked;
    const DWORD code = ::GetLastError();
    if (code == ERROR_LOCK_VIOLATION) return LockTry::Busy;
    error = QStringLiteral("system error %1").arg(code);
    return LockTry::Failed;
}
bool WriteNote(int fd, const QByteArray& note) {
    return ::_chsize(fd, 0) == 0 && ::_lseek(fd, 0, SEEK_SET) == 0 &&
           ::_write(fd, note.constData(), unsigned(note.size())) == note.size();
}
void ClearNote(int fd) {
    [[maybe_unused]] const int cleared = ::_chsize(fd, 0);
}
void CloseLockFile(int fd) {
    ::_close(fd);
} // closing the handle ends a lock it holds
#else
int OpenLockFile(const QString& path, bool readOnly) {
    // Close-on-exec: a program started from here (a browser) must not inherit the lock and
    // keep the folder held after this process has ended.
    const int mode = readOnly ? O_RDONLY : O_RDWR | O_CREAT;
    const int fd = ::open(QFile::encodeName(path).constData(), mode | O_CLOEXEC, 0644);
    // Readable whatever the umask: another user's copy must be able to lock it too, to meet
    // this one.
    if (fd >= 0 && !readOnly) {
        [[maybe_unused]] const int shared = ::fchmod(fd, 0644);
    }
    return fd;
}
LockTry TryLock(int fd, QString& error) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockTry::Locked;
    if (errno == EWOULDBLOCK) return LockTry::Busy;
    error = QString::fromLocal8Bit(std::strerror(errno));
    return LockTry::Failed;
}
bool WriteNote(int fd, const QByteArray& note) {
    return ::ftruncate(fd, 0) == 0 &&
           ::pwrite(fd, note.constData(), size_t(note.size()), 0) == note.size();
}
void ClearNote(int fd) {
    [[maybe_unused]] const int cleared = ::ftruncate(fd, 0);
}
void CloseLockFile(int fd) {
    ::close(fd);
} // closing the descriptor ends a lock it holds
#endif

const QByteArray kRaiseRequest = "raise\n";
const QByteArray kRaiseAnswer = "ok\n";
constexpr int kAnswerWaitMs = 3000;
// A window holds the folder a moment before it listens; a later start waits this long for it.
constexpr int kListenPatienceMs = 3000;
} // namespace

// ------------------------------------------------------------------------------ folder lock

TProgramHomeLock::TProgramHomeLock(const QString& home, const QString& holderName)
    : m_home(home), m_holderName(holderName) {}

TProgramHomeLock::~TProgramHomeLock() {
    if (m_fd < 0) return;
    // The file stays: removing it would let two later starts lock two different files. Its
    // note is cleared, a courtesy to readers; the hold itself ends with the close.
    ClearNote(m_fd);
    CloseLockFile(m_fd);
}

QString TProgramHomeLock::LockFilePath(const QString& home) {
    return QDir(home).filePath(QStringLiteral("Pollara.lock"));
}

QString TProgramHomeLock::BusyMessage(const QString& home) {
    return QStringLiteral("Pollara is already running on ") + QDir::toNativeSeparators(home) +
           QStringLiteral(": close it first, or use another --home.");
}

TProgramHomeLock::Result TProgramHomeLock::Acquire() {
    if (m_fd >= 0) return Result::Held;
    const QString path = LockFilePath(m_home);
    int fd = OpenLockFile(path, false);
    // Another user's lock file (or one in a folder this user cannot write): a lock is taken on
    // a read-only descriptor just the same, so that every user meets every other.
    if (fd < 0 && QFile::exists(path)) fd = OpenLockFile(path, true);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        // A lock file that is there but cannot be opened at all may be held by its owner:
        // nothing is changed in a folder that cannot be shown to be free.
        if (QFileInfo::exists(path)) {
            m_otherHolder.clear();
            return Result::HeldByOther;
        }
        return Result::Unavailable;
    }
    const LockTry locked = TryLock(fd, m_error);
    if (locked != LockTry::Locked) {
        CloseLockFile(fd);
        if (locked == LockTry::Failed) return Result::Unavailable;
        QFile file(LockFilePath(m_home));
        m_otherHolder.clear();
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = file.readAll().split('\n');
            if (lines.size() >= 2) m_otherHolder = QString::fromUtf8(lines[1]);
        }
        return Result::HeldByOther;
    }
    // Who holds the folder, for a refused start to read: "<pid>\n<holder>\n".
    const QByteArray holder = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                              m_holderName.toUtf8() + '\n';
    // The hold counts without the note too; a refused window start then asks the socket.
    [[maybe_unused]] const bool noted = WriteNote(fd, holder);
    m_fd = fd;
    return Result::Held;
}

// ------------------------------------------------------------------------------ the window

TSingleInstanceGuard::TSingleInstanceGuard(const QString& home, QObject* parent)
    : QObject(parent), m_lock(home, QString::fromLatin1(WindowHolderName)) {
    m_serverName = socketplace::PathFor(ServerNameFor(home), m_problem);
}

TSingleInstanceGuard::~TSingleInstanceGuard() {
    if (m_server) m_server->close();
}

QString TSingleInstanceGuard::ServerNameFor(const QString& home) {
    const QString folder = QDir(home).canonicalPath().isEmpty() ? QDir(home).absolutePath()
                                                                : QDir(home).canonicalPath();
    const QByteArray digest =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("Halcyra_Pollara_") + QString::fromLatin1(digest);
}

bool TSingleInstanceGuard::AskRunningInstance(int patienceMs) {
    if (m_serverName.isEmpty()) return false;
    QLocalSocket socket;
    QDeadlineTimer patience(patienceMs);
    for (;;) {
        QString what;
        if (socketplace::Inspect(m_serverName, what) == socketplace::PlaceState::Taken) {
            m_problem = QStringLiteral("The window's socket ") + m_serverName +
                        QStringLiteral(" is taken by ") + what +
                        QStringLiteral(": it was not used; remove it");
            return false;
        }
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(kAnswerWaitMs)) break;
        if (patience.hasExpired()) return false;
        QThread::msleep(50);
    }
    if (QString peer; !socketplace::PeerIsThisUser(socket.socketDescriptor(), peer)) {
        m_problem = QStringLiteral("The window's socket ") + m_serverName +
                    QStringLiteral(" was refused: ") + peer;
        return false;
    }
    socket.write(kRaiseRequest);
    socket.waitForBytesWritten(kAnswerWaitMs);
    // The running copy answers once it has raised its window; a copy that hangs still counts
    // as running, so this copy ends either way.
    socket.waitForReadyRead(kAnswerWaitMs);
    socket.disconnectFromServer();
    return true;
}

void TSingleInstanceGuard::Listen(bool holdingFolder) {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &TSingleInstanceGuard::AnswerNewInstance);
    if (m_serverName.isEmpty()) return; // the socket folder's problem is noted
    QString what;
    if (socketplace::Inspect(m_serverName, what) == socketplace::PlaceState::Taken) {
        m_problem = QStringLiteral("The window's socket ") + m_serverName +
                    QStringLiteral(" is taken by ") + what +
                    QStringLiteral(": a second start cannot raise this window; remove it");
        return;
    }
    if (!m_server->listen(m_serverName) && holdingFolder) {
        // Holding the folder, a socket of this user left over from a copy that ended
        // abnormally is ours to clear.
        QLocalServer::removeServer(m_serverName);
        if (!m_server->listen(m_serverName))
            m_problem = QStringLiteral("The window's socket ") + m_serverName +
                        QStringLiteral(" cannot be made: ") + m_server->errorString();
    }
}

TSingleInstanceGuard::Outcome TSingleInstanceGuard::Acquire() {
    switch (m_lock.Acquire()) {
    case TProgramHomeLock::Result::Held:
        Listen(true);
        return Outcome::Running;
    case TProgramHomeLock::Result::HeldByOther:
        if (m_lock.OtherHolder() == QLatin1String(CliHolderName)) return Outcome::Refused;
        return AskRunningInstance(kListenPatienceMs) ? Outcome::HandedOver : Outcome::Refused;
    case TProgramHomeLock::Result::Unavailable:
        break;
    }
    // No lock file (a read-only folder): the socket alone keeps windows apart.
    if (AskRunningInstance(0)) return Outcome::HandedOver;
    Listen(false);
    return Outcome::Running;
}

void TSingleInstanceGuard::AnswerNewInstance() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (QString peer; !socketplace::PeerIsThisUser(socket->socketDescriptor(), peer)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) return;
            if (socket->readLine() == kRaiseRequest) {
                emit RaiseRequested();
                socket->write(kRaiseAnswer);
                socket->flush();
            }
        });
    }
}

} // namespace pollara
