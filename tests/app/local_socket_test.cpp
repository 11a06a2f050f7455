// The hand-over sockets against other users and hostile clients: a name taken by anything but
// this user's socket is refused at both ends, another user at the other end of a connection
// is refused, and a flood of idle clients does not switch the command server off. As root the
// tests also act as another user (uid 65534) in child processes.
#include "handover/CommandServer.h"
#include "handover/LocalSocketPlace.h"
#include "handover/SingleInstance.h"
#include "support/CoreApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pollara {
namespace {

constexpr uid_t kOtherUser = 65534;

// Every test gets a socket folder of its own.
class LocalSocket : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureCoreApplication();
        ASSERT_TRUE(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    QString CommandPath(const QString& home) {
        QString error;
        const QString path = socketplace::PathFor(CommandServerName(home), error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return path;
    }
    QTemporaryDir m_runtime;
    QTemporaryDir m_home;
};

sockaddr_un Address(const QString& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return address;
}

// A listening socket at `path`, made by this process.
int ListenAt(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = Address(path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0)
        return -1;
    return fd;
}

int ConnectTo(const QString& path, bool blocking = true) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    const sockaddr_un address = Address(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        blocking) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void BecomeOtherUser() {
    if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(90);
}

int WaitChild(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LocalSocket, TheFolderIsThisUsersOwnAndClosedToOthers) {
    QString error;
    EXPECT_EQ(socketplace::Folder(error), QDir::cleanPath(m_runtime.path()));
    // A runtime folder open to others is not used: the folder of the user's own is.
    ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0777);
    const QString fallback = socketplace::Folder(error);
    EXPECT_NE(fallback, QDir::cleanPath(m_runtime.path()));
    struct stat info = {};
    ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &info), 0) << error.toStdString();
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(LocalSocket, ANameTakenByAnythingElseIsRefusedAndLeftAlone) {
    struct TCase {
        const char* Name;
        std::function<bool(const QString& path)> Make;
        const char* Reported;
    };
    std::vector<TCase> cases = {
        {"regular file",
         [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("intruder") == 8;
         },
         "is taken by a regular file"},
        {"symbolic link", [](const QString& path) { return QFile::link("/dev/null", path); },
         "is taken by a symbolic link"},
    };
    if (::geteuid() == 0)
        cases.push_back({"another user's socket",
                         [](const QString& path) {
                             const int fd = ListenAt(path);
                             return fd >= 0 && ::chown(QFile::encodeName(path).constData(),
                                                       kOtherUser, kOtherUser) == 0;
                         },
                         "is taken by a socket of another user (uid 65534)"});
    for (const TCase& taken : cases) {
        SCOPED_TRACE(taken.Name);
        QTemporaryDir home;
        const QString path = CommandPath(home.path());
        ASSERT_TRUE(taken.Make(path));
        struct stat before = {};
        ::lstat(QFile::encodeName(path).constData(), &before);

        TCommandServer server([](const QStringList&, std::shared_ptr<TCommandReply>) {});
        QString error;
        EXPECT_FALSE(server.Listen(home.path(), &error));
        EXPECT_TRUE(error.contains(taken.Reported)) << error.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        struct stat after = {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);

        // The window's raise socket: a later start does not take the name for a running copy
        // and says so.
        TSingleInstanceGuard guard(home.path());
        const QString raisePath = guard.ServerName();
        ASSERT_TRUE(taken.Make(raisePath));
        TProgramHomeLock holder(home.path(), TSingleInstanceGuard::WindowHolderName);
        ASSERT_EQ(holder.Acquire(), TProgramHomeLock::Result::Held);
        EXPECT_EQ(guard.Acquire(), TSingleInstanceGuard::Outcome::Refused);
        EXPECT_TRUE(guard.Problem().contains(taken.Reported)) << guard.Problem().toStdString();
    }
}

TEST_F(LocalSocket, AWindowOnAFolderWithoutALockIsNotSentAwayByATakenName) {
    // No lock file can be made in a folder that is not there: the raise socket alone would
    // keep windows apart, and a file at its name must not end this start as "handed over".
    // As root: a listening socket of another user, which answers; else a file.
    const QString home = QDir(m_home.path()).filePath("not made");
    TSingleInstanceGuard guard(home);
    const QByteArray name = QFile::encodeName(guard.ServerName());
    int intruder = -1;
    if (::geteuid() == 0) {
        intruder = ListenAt(guard.ServerName());
        ASSERT_GE(intruder, 0);
        ASSERT_EQ(::chown(name.constData(), kOtherUser, kOtherUser), 0);
    } else {
        QFile file(guard.ServerName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(guard.Acquire(), TSingleInstanceGuard::Outcome::Running);
    EXPECT_TRUE(guard.Problem().contains("is taken by a")) << guard.Problem().toStdString();
    if (intruder >= 0) ::close(intruder);
}

TEST_F(LocalSocket, TheOtherEndMustBeThisUser) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    QString error;
    EXPECT_TRUE(socketplace::PeerIsThisUser(pair[0], error)) << error.toStdString();
    ::close(pair[0]);
    ::close(pair[1]);
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";

    // A place both users can reach, as a shared temporary folder is.
    QTemporaryDir shared;
    ::chmod(QFile::encodeName(shared.path()).constData(), 0777);
    const QString theirs = shared.filePath("theirs");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t server = ::fork();
    if (server == 0) {
        BecomeOtherUser();
        const int fd = ListenAt(theirs);
        if (fd < 0 || ::write(ready[1], "x", 1) != 1) ::_exit(91);
        const int client = ::accept(fd, nullptr, nullptr);
        char byte;
        while (::read(client, &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const int toThem = ConnectTo(theirs);
    ASSERT_GE(toThem, 0);
    EXPECT_FALSE(socketplace::PeerIsThisUser(toThem, error));
    EXPECT_EQ(error, "the other end is another user (uid 65534)");
    ::close(toThem);
    EXPECT_EQ(WaitChild(server), 0);

    const QString ours = shared.filePath("ours");
    const int listening = ListenAt(ours);
    ASSERT_GE(listening, 0);
    ::chmod(QFile::encodeName(ours).constData(), 0777);
    const pid_t client = ::fork();
    if (client == 0) {
        BecomeOtherUser();
        const int fd = ConnectTo(ours);
        while (fd >= 0 && ::read(fd, &byte, 1) > 0) {
        }
        ::_exit(fd >= 0 ? 0 : 92);
    }
    const int fromThem = ::accept(listening, nullptr, nullptr);
    EXPECT_FALSE(socketplace::PeerIsThisUser(fromThem, error));
    ::close(fromThem);
    EXPECT_EQ(WaitChild(client), 0);
    ::close(listening);
}

TEST(LocalSocketText, ControlCharactersAreShownNotActedOn) {
    EXPECT_EQ(socketplace::Visible(QString::fromUtf8("\x1b[2J\x1b]0;owned\x07ok\tdone\xc2\x9b")),
              "\\x1B[2J\\x1B]0;owned\\x07ok\tdone\\x9B");
    EXPECT_EQ(socketplace::Visible(QString::fromUtf8("Żółw 001: Waiting")),
              QString::fromUtf8("Żółw 001: Waiting"));
}

int OpenDescriptors() {
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

// One request of `words` over a raw socket, retried until the program answers it with exit
// code 0; for a child process (no Qt).
bool CommandRuns(const QString& path, const QStringList& words, int seconds) {
    const QByteArray frame = EncodeFrame(EncodeCommandRequest(words));
    for (int attempt = 0; attempt < seconds * 10; ++attempt, ::usleep(100000)) {
        const int fd = ConnectTo(path);
        if (fd < 0) continue;
        QByteArray answer;
        if (::write(fd, frame.constData(), size_t(frame.size())) == frame.size()) {
            char buffer[512];
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                answer.append(buffer, got);
        }
        ::close(fd);
        if (answer.endsWith(QByteArray::fromHex("00000002") + "X0")) return true;
    }
    return false;
}

TEST_F(LocalSocket, AFloodOfIdleClientsDoesNotSwitchTheServerOff) {
    int ran = 0;
    TCommandServer server([&ran](const QStringList&, std::shared_ptr<TCommandReply> reply) {
        ++ran;
        reply->Out("done");
        reply->Finish(0);
    });
    server.RequestTimeoutMs = 300;
    server.ListenCheckMs = 50;
    QStringList logged;
    server.LogError = [&logged](const QString& line) { logged << line; };
    QString error;
    ASSERT_TRUE(server.Listen(m_home.path(), &error)) << error.toStdString();
    const QString path = CommandPath(m_home.path());

    const pid_t flood = ::fork();
    if (flood == 0) {
        for (int i = 0; i < 300; ++i)
            ConnectTo(path, false); // idle: connected, never a byte
        ::pause();
        ::_exit(0);
    }
    // Few descriptors to spare, as in a long-running service: without a bound on clients the
    // idle ones take them all and the next accept fails.
    rlimit old = {};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    low.rlim_cur = rlim_t(OpenDescriptors() + 24);
    ::setrlimit(RLIMIT_NOFILE, &low);

    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const pid_t client = ::fork();
    if (client == 0) ::_exit(CommandRuns(path, {"displays", "list"}, 15) ? 0 : 1);
    int status = 0;
    clock.restart();
    while (::waitpid(client, &status, WNOHANG) == 0 && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ::kill(flood, SIGKILL);
    WaitChild(flood);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << logged.join("\n").toStdString();
    EXPECT_EQ(ran, 1);
}

} // namespace
} // namespace pollara
