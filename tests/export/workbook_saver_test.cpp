// The saver writes workbooks on its own thread while the workbook goes on changing.
#include "export/WorkbookFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace pollara {
namespace {

TEST(WorkbookSaver, SavesSnapshotsWhileTheWorkbookChangesAndEndsWithTheLast) {
    QTemporaryDir home;
    const QString path = QDir(home.path()).filePath("Excel Export Files/saver.xlsx");
    TWorkbook book;
    TWorksheet& sheet = book.Sheet(0);
    TWorkbookSaver saver;
    // Direct connection: the slot runs on the saver's thread and may still be running when
    // WaitIdle returns, so what it writes is guarded.
    std::atomic<int> finished{0};
    std::mutex errorLock;
    QString lastError;
    QObject::connect(&saver, &TWorkbookSaver::SaveFinished,
                     [&](const QString&, const QString&, const QString& error) {
                         ++finished;
                         std::lock_guard lock(errorLock);
                         if (!error.isEmpty()) lastError = error;
                     });
    for (int row = 1; row <= 200; ++row) {
        for (int column = 1; column <= 10; ++column)
            sheet.SetCell(row, column, QString::number(row * column));
        saver.SaveLater(book.Snapshot(), path, "%1");
    }
    saver.WaitIdle();
    EXPECT_FALSE(saver.Busy());
    {
        std::lock_guard lock(errorLock);
        EXPECT_TRUE(lastError.isEmpty()) << lastError.toStdString();
    }
    // Waiting saves are replaced by newer ones, so there are at most as many as asked for.
    EXPECT_GE(finished.load(), 1);
    EXPECT_LE(finished.load(), 200);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.read(2), "PK");

    QString error;
    EXPECT_TRUE(saver.SaveNow(book.Snapshot(), path, error)) << error.toStdString();
}

// Saves of different workbooks (a rollover closes one and opens the next) all happen; of the
// saves waiting for one path only the newest runs.
TEST(WorkbookSaver, EveryPathIsSavedAndOnlyTheNewestWaitingSaveOfAPathRuns) {
    TWorkbookSaver saver;
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    QStringList ran;
    auto work = [&](const QString& name, bool block) {
        return [&, name, block](QString&) {
            std::unique_lock guard(lock);
            ran << name;
            if (block) changed.wait(guard, [&] { return release; });
            return true;
        };
    };
    saver.SaveLater("a", work("a1", true), {});
    // Wait until the first save runs, so that the next ones wait behind it.
    for (bool running = false; !running;) {
        std::lock_guard guard(lock);
        running = !ran.isEmpty();
    }
    saver.SaveLater("b", work("b1", false), {});
    saver.SaveLater("a", work("a2", false), {});
    saver.SaveLater("a", work("a3", false), {});
    {
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    saver.WaitIdle();
    std::lock_guard guard(lock);
    EXPECT_EQ(ran, (QStringList{"a1", "b1", "a3"}));
}

} // namespace
} // namespace pollara
