// The hold on a program folder: one holder at a time, a refused start leaves the lock file as
// it was, and the folder is free again once its holder is gone.
#include "handover/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pollara {
namespace {

QByteArray ReadLockFile(const QString& home) {
    QFile file(TProgramHomeLock::LockFilePath(home));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(ProgramHomeLock, OneHolderAtATimeAndFreeAgainWhenItEnds) {
    QTemporaryDir home;
    auto window = std::make_unique<TProgramHomeLock>(home.path(), "pollara");
    ASSERT_EQ(window->Acquire(), TProgramHomeLock::Result::Held);
    EXPECT_EQ(window->Acquire(), TProgramHomeLock::Result::Held);
    const QByteArray note = QByteArray::number(QCoreApplication::applicationPid()) + "\npollara\n";
    EXPECT_EQ(ReadLockFile(home.path()), note);

    // Each lock opens the file on its own, so two of them in one process meet as two
    // processes would.
    TProgramHomeLock cli(home.path(), "pollara-cli");
    EXPECT_EQ(cli.Acquire(), TProgramHomeLock::Result::HeldByOther);
    EXPECT_EQ(cli.OtherHolder(), "pollara");
    EXPECT_FALSE(cli.IsHeld());
    EXPECT_EQ(ReadLockFile(home.path()), note);

    window.reset();
    EXPECT_EQ(cli.Acquire(), TProgramHomeLock::Result::Held);
    EXPECT_TRUE(ReadLockFile(home.path()).endsWith("\npollara-cli\n"));
}

TEST(ProgramHomeLock, OtherFoldersDoNotMeet) {
    QTemporaryDir first;
    QTemporaryDir second;
    TProgramHomeLock a(first.path(), "pollara");
    TProgramHomeLock b(second.path(), "pollara");
    EXPECT_EQ(a.Acquire(), TProgramHomeLock::Result::Held);
    EXPECT_EQ(b.Acquire(), TProgramHomeLock::Result::Held);
}

TEST(ProgramHomeLock, MissingFolderIsUnavailableNotBusy) {
    QTemporaryDir parent;
    TProgramHomeLock lock(QDir(parent.path()).filePath("no such folder"), "pollara-cli");
    EXPECT_EQ(lock.Acquire(), TProgramHomeLock::Result::Unavailable);
    EXPECT_FALSE(lock.Error().isEmpty());
}

// What another user's copy is told about a folder this process holds, or about a lock file
// it cannot open; from a child process that is that user when this test runs as root.
TProgramHomeLock::Result AsAnotherUser(const QString& home) {
    if (::geteuid() != 0) return TProgramHomeLock(home, "pollara-cli").Acquire();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        ::_exit(int(TProgramHomeLock(home, "pollara-cli").Acquire()));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return TProgramHomeLock::Result(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
}

TEST(ProgramHomeLock, AnotherUserCannotPassTheHolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    QTemporaryDir home;
    // The other user may read the folder but not write it, as a shared installation is.
    ::chmod(QFile::encodeName(home.path()).constData(), 0755);
    TProgramHomeLock owner(home.path(), "pollara-cli");
    ASSERT_EQ(owner.Acquire(), TProgramHomeLock::Result::Held);
    EXPECT_EQ(AsAnotherUser(home.path()), TProgramHomeLock::Result::HeldByOther);
}

TEST(ProgramHomeLock, ALockFileThatCannotBeOpenedCountsAsHeld) {
    QTemporaryDir home;
    ::chmod(QFile::encodeName(home.path()).constData(), 0755);
    QFile lock(TProgramHomeLock::LockFilePath(home.path()));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write("4242\npollara\n");
    lock.close();
    ::chmod(QFile::encodeName(lock.fileName()).constData(), 0);
    EXPECT_EQ(AsAnotherUser(home.path()), TProgramHomeLock::Result::HeldByOther);
    ::chmod(QFile::encodeName(lock.fileName()).constData(), 0644);
    EXPECT_EQ(ReadLockFile(home.path()), "4242\npollara\n");
}

TEST(ProgramHomeLock, AnotherUsersQueryIsRefusedWithTheHeldFolderMessage) {
    QTemporaryDir home;
    ::chmod(QFile::encodeName(home.path()).constData(), 0755);
    QFile ini(QDir(home.path()).filePath("Pollara.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\r\nDataAcquisitionHostAddress=127.0.0.1\r\n"
              "DataAcquisitionHostPort=9\r\nNumberOf140Displays=1\r\n\r\n"
              "[140Display0]\r\nDisplayAddress=01\r\n\r\n");
    ini.close();
    ::chmod(QFile::encodeName(ini.fileName()).constData(), 0644);
    // As root the query is another user's, on a folder this process holds; otherwise it meets
    // a lock file it cannot open.
    TProgramHomeLock owner(home.path(), "pollara-cli");
    QStringList command{
        POLLARA_BIN_DIR "/pollara-cli", "query", "--home", home.path(), "--address", "01"};
    if (::geteuid() == 0) {
        ASSERT_EQ(owner.Acquire(), TProgramHomeLock::Result::Held);
        command =
            QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} + command;
    } else {
        QFile lock(TProgramHomeLock::LockFilePath(home.path()));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.close();
        ::chmod(QFile::encodeName(lock.fileName()).constData(), 0);
    }
    QProcess query;
    query.start(command.takeFirst(), command);
    ASSERT_TRUE(query.waitForFinished(30000));
    EXPECT_EQ(query.exitCode(), 2);
    // (Before it, a user without a socket folder is told why no command could be handed over.)
    const QByteArray said = query.readAllStandardError();
    EXPECT_TRUE(
        said.endsWith("pollara-cli: " + TProgramHomeLock::BusyMessage(home.path()).toUtf8() + "\n"))
        << said.toStdString();
}

TEST(ProgramHomeLock, BusyMessageNamesTheFolder) {
    EXPECT_EQ(TProgramHomeLock::BusyMessage("/srv/line 3"),
              "Pollara is already running on /srv/line 3: close it first, or use another --home.");
}

} // namespace
} // namespace pollara
