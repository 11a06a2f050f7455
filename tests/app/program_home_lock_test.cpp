// The hold on a program folder: one holder at a time, a refused start leaves the lock file as
// it was, and the folder is free again once its holder is gone.
#include "handover/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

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

TEST(ProgramHomeLock, BusyMessageNamesTheFolder) {
    EXPECT_EQ(TProgramHomeLock::BusyMessage("/srv/line 3"),
              "Pollara is already running on /srv/line 3: close it first, or use another --home.");
}

} // namespace
} // namespace pollara
