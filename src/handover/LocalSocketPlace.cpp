/*
 * Chooses the folder for this user's sockets, tells what stands at a socket's name and checks who
 * is at the other end of a connection. PathFor and Inspect come before listening or connecting,
 * PeerIsThisUser once a connection exists. On POSIX, ownership is judged by the effective uid, and
 * each call looks afresh, with nothing remembered between calls. On Windows, names pass through
 * unchanged and the checks let the caller go on.
 */
#include "handover/LocalSocketPlace.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace pollara::socketplace {

namespace {
#ifndef _WIN32
QString Errno() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A directory of this user's own that nobody else can make names in.
bool OwnFolder(const QString& path, QString& error) {
    struct stat info = {};
    // lstat does not follow links, so a symbolic link to a suitable directory fails the directory
    // test below.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        error =
            QStringLiteral("the folder ") + path + QStringLiteral(" cannot be used: ") + Errno();
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = QStringLiteral("the folder ") + path + QStringLiteral(" is not a directory");
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        error = QStringLiteral("the folder ") + path +
                QStringLiteral(" belongs to another user (uid %1)").arg(info.st_uid);
        return false;
    }
    // The mask covers all group and other bits: 0700 passes, while 0750 leaves 050 and is refused
    // although the group cannot write.
    if ((info.st_mode & 077) != 0) {
        error = QStringLiteral("the folder ") + path +
                QStringLiteral(" is open to other users (mode %1)")
                    .arg(info.st_mode & 07777, 4, 8, QChar(u'0'));
        return false;
    }
    return true;
}
#endif
} // namespace

QString Folder(QString& error) {
#ifdef _WIN32
    error.clear();
    return {};
#else
    // A failure of the first two candidates only leads to the next one; the caller hears about the
    // last folder alone.
    QString ignored;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative value is passed over: it would depend on the working directory, and two copies
    // started in different places would not meet.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && OwnFolder(runtime, ignored))
        return QDir::cleanPath(runtime);
    const QString perUser = QStringLiteral("/run/user/%1").arg(::geteuid());
    if (OwnFolder(perUser, ignored)) return perUser;
    const QString own =
        QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/pollara-%1").arg(::geteuid());
    // A folder from an earlier start is expected, so EEXIST is no failure. Anyone can make names
    // in a shared temporary folder, though, and mkdir leaves an existing entry as it is, so
    // OwnFolder still has to decide.
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST) {
        error = QStringLiteral("the folder ") + own + QStringLiteral(" cannot be made: ") + Errno();
        return {};
    }
    if (!OwnFolder(own, error)) {
        error += QStringLiteral("; remove it, or set XDG_RUNTIME_DIR to a folder of your own");
        return {};
    }
    return own;
#endif
}

QString PathFor(const QString& name, QString& error) {
#ifdef _WIN32
    error.clear();
    return name;
#else
    const QString folder = Folder(error);
    // An empty folder must give an empty path, which callers test for, and not "/name" at the
    // root.
    return folder.isEmpty() ? QString() : folder + u'/' + name;
#endif
}

PlaceState Inspect(const QString& path, QString& what) {
#ifdef _WIN32
    Q_UNUSED(path);
    what.clear();
    // With no file to look at, this answer lets callers proceed, where Taken would stop them.
    return PlaceState::OwnSocket;
#else
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        // Only a missing name counts as free. Any other failure, such as a folder that may not be
        // searched, could hide something, so it is reported as Taken.
        if (errno == ENOENT) return PlaceState::Free;
        what = QStringLiteral("something that cannot be looked at (") + Errno() + u')';
        return PlaceState::Taken;
    }
    // A link is Taken even when it points to this user's own socket, because lstat describes the
    // link itself.
    if (S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid()) return PlaceState::OwnSocket;
    if (S_ISSOCK(info.st_mode))
        what = QStringLiteral("a socket of another user (uid %1)").arg(info.st_uid);
    else if (S_ISLNK(info.st_mode))
        what = QStringLiteral("a symbolic link");
    else if (S_ISDIR(info.st_mode))
        what = QStringLiteral("a directory");
    else if (S_ISREG(info.st_mode))
        what = QStringLiteral("a regular file");
    else
        what = QStringLiteral("a file that is not a socket");
    return PlaceState::Taken;
#endif
}

bool PeerIsThisUser(qintptr descriptor, QString& error) {
#if defined(_WIN32)
    Q_UNUSED(descriptor);
    error.clear();
    return true;
#else
    uid_t uid = 0;
#if defined(__linux__)
    // The kernel supplies these values; the peer cannot choose them in what it sends.
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        error = QStringLiteral("the other end cannot be checked: ") + Errno();
        return false;
    }
    uid = credentials.uid;
#else
    gid_t gid = 0;
    if (::getpeereid(int(descriptor), &uid, &gid) != 0) {
        error = QStringLiteral("the other end cannot be checked: ") + Errno();
        return false;
    }
#endif
    // There is no exception for root: uid 0 at the other end fails when this process runs as uid
    // 1000.
    if (uid == ::geteuid()) return true;
    error = QStringLiteral("the other end is another user (uid %1)").arg(uid);
    return false;
#endif
}

QString Visible(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // Covers the control codes below 0x20 except tab, then 0x7F to 0x9F. Escape becomes \x1B
        // and a line feed \x0A, padded to two digits, so the text stays on one line. Backslashes
        // are left alone, so the result is for display and cannot be turned back.
        if ((code < 0x20 && code != u'\t') || (code >= 0x7F && code < 0xA0))
            shown += QStringLiteral("\\x") +
                     QString::number(int(code), 16).toUpper().rightJustified(2, u'0');
        else
            shown += c;
    }
    return shown;
}

} // namespace pollara::socketplace
