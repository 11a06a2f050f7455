// What the database does with files it did not make or cannot bring forward, and two
// programs bringing one fresh file forward at the same time.
#include "export/ExportJournal.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"
#include "storage/Database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace pollara;

namespace {

// Checks that a database file is either brought forward completely or left as it was, and that
// history waiting to be written survives a database that cannot be opened. The tests put a file,
// or a folder, at DatabasePath of a temporary home and then let the stores, the journal or the
// recorder meet it. The results are read back through a separate connection or from the raw bytes.
// Scopes matter here: a recorder or store often has to end before the file is examined.
QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file another program made, in rollback-journal mode, with a table of its own.
void MakeForeignFile(const QString& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT);"
                           "INSERT INTO customers(name) VALUES('kept as it is');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// The time is fixed, so passes made by separate calls are equal in content. The tests count them
// and do not tell them apart.
TPassResultPtr OnePass() {
    auto pass = std::make_shared<TPassResult>();
    pass->Time = QDateTime(QDate(2026, 12, 16), QTime(12, 0));
    pass->Displays = {{"Rate", 1, "01", "Line 01", "Waiting", "", {{"Display Value", "7"}}}};
    return pass;
}

} // namespace

TEST(DatabaseSafety, AFileOfAnotherProgramIsLeftUntouchedWithAClearMessage) {
    QTemporaryDir home;
    const QString path = DatabasePath(home.path());
    MakeForeignFile(path);
    const QByteArray before = Bytes(path);

    TDatabase db;
    EXPECT_FALSE(db.Open(path));
    EXPECT_TRUE(db.LastError().contains("another program")) << db.LastError().toStdString();
    EXPECT_FALSE(db.IsOpen());
    THistoryStore history;
    EXPECT_FALSE(history.Open(home.path()));
    TExportJournal journal;
    EXPECT_FALSE(journal.Open(path));

    // SQLite records WAL mode in the file header, so comparing the bytes would catch a switch of
    // mode even if no table had changed.
    EXPECT_EQ(Bytes(path), before);
    EXPECT_FALSE(QFile::exists(path + "-wal")); // not switched to WAL
}

TEST(DatabaseSafety, ANewerProgramsHistoryIsRefusedAndNeverWritten) {
    QTemporaryDir home;
    {
        THistoryStore store;
        ASSERT_TRUE(store.Open(home.path()));
        // Version 99 stands for a schema this program does not know. The scope closes this store
        // before the next one opens the file.
        ASSERT_TRUE(store.Database().Exec(
            "UPDATE schema_versions SET version=99 WHERE component='history'"));
    }
    THistoryStore store;
    EXPECT_FALSE(store.Open(home.path()));
    EXPECT_TRUE(store.LastError().contains("newer")) << store.LastError().toStdString();
    EXPECT_FALSE(store.IsOpen());
    {
        THistoryRecorder recorder(home.path(), 90);
        recorder.Queue(OnePass());
    } // the recorder commits what is queued before it ends

    TDatabase check;
    // Opening the bare database works although the history store refuses the file: the version is
    // kept per component and judged by the store. That lets the test look inside.
    ASSERT_TRUE(check.Open(DatabasePath(home.path())));
    TStatement count(check, "SELECT count(*) FROM history_polls");
    ASSERT_TRUE(count.Next());
    EXPECT_EQ(count.Int(0), 0);
    EXPECT_EQ(check.SchemaVersion(HistoryComponent), 99);
}

TEST(DatabaseSafety, TwoConnectionsBringingAFreshFileForwardBothSucceed) {
    QTemporaryDir home;
    const QString path = DatabasePath(home.path());
    // A component's version is the number of steps done, so two steps lead to version 2.
    const std::vector<QString> steps{"CREATE TABLE rows(id INTEGER PRIMARY KEY)",
                                     "ALTER TABLE rows ADD COLUMN text TEXT"};
    TDatabase first;
    TDatabase second;
    ASSERT_TRUE(first.Open(path));
    ASSERT_TRUE(second.Open(path));
    // The first is in the middle of its migration when the second starts its own.
    ASSERT_TRUE(first.Exec("BEGIN IMMEDIATE"));
    // Does by hand what a migration would: step one and its version row within one transaction.
    // The second connection must read the version only after it gets the write lock; with an older
    // reading of 0 it would create `rows` again and fail.
    ASSERT_TRUE(first.Exec(steps[0]));
    ASSERT_TRUE(first.Exec("INSERT INTO schema_versions VALUES('test', 1)"));
    bool migrated = false;
    QString error;
    std::thread other([&] {
        migrated = second.Migrate("test", steps);
        error = second.LastError();
    });
    // Gives the other thread time to run into the lock, so that it has to wait for the commit
    // instead of giving up at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(first.Exec("COMMIT"));
    // `migrated` and `error` are plain variables written by the thread; only after the join may
    // they be read.
    other.join();
    EXPECT_TRUE(migrated) << error.toStdString();
    EXPECT_TRUE(first.Migrate("test", steps)) << first.LastError().toStdString();
    EXPECT_EQ(first.SchemaVersion("test"), 2);
}

TEST(DatabaseSafety, HistoryThatCannotBeWrittenIsKeptAndWrittenOnceItCan) {
    QTemporaryDir home;
    const QString path = DatabasePath(home.path());
    // At first the database cannot be opened: a folder has its name.
    ASSERT_TRUE(QDir().mkpath(path));
    // Declared before the recorder, and so destroyed after it, because its callback uses both by
    // reference up to its end.
    QStringList failures;
    std::mutex lock;
    THistoryRecorder recorder(home.path(), 90, [&](const QString& text) {
        std::lock_guard guard(lock);
        failures << text;
    });
    recorder.Queue(OnePass());
    recorder.Flush(); // tried once more and failed: the pass stays queued
    recorder.Queue(OnePass());
    recorder.Flush();
    // With the folder gone the name is free, and the next flush can create the database and write
    // both waiting passes.
    ASSERT_TRUE(QDir(path).removeRecursively());
    recorder.Flush();
    THistoryStore store;
    ASSERT_TRUE(store.Open(home.path()));
    int polls = 0;
    // The callback counts and returns true each time, so reading goes on to the last poll.
    ASSERT_TRUE(store.Read({}, [&](const THistoryPoll&) { return ++polls > 0; }));
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(recorder.DroppedPasses(), 0u);
    // This guard is released before the recorder is destroyed, so a late callback can still take
    // the mutex.
    std::lock_guard guard(lock);
    ASSERT_GE(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains("tried again")) << failures[0].toStdString();
}

TEST(DatabaseSafety, OnlyTheOverflowOfTheBoundedQueueIsDroppedCountedAndLogged) {
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(DatabasePath(home.path()))); // cannot be opened
    QStringList failures;
    std::mutex lock;
    {
        THistoryRecorder recorder(home.path(), 90, [&](const QString& text) {
            std::lock_guard guard(lock);
            failures << text;
        });
        const TPassResultPtr pass = OnePass();
        // Nothing can be written while the folder is in the way, so exactly the five passes beyond
        // the limit are lost. The same pass object is queued each time.
        for (size_t i = 0; i < THistoryRecorder::kMaxQueuedPasses + 5; ++i)
            recorder.Queue(pass);
        recorder.Flush();
        EXPECT_EQ(recorder.DroppedPasses(), 5u);
        ASSERT_TRUE(QDir(DatabasePath(home.path())).removeRecursively());
        recorder.Flush();
    }
    // The recorder has ended by now, so its last writes and messages are included in the checks
    // below.
    THistoryStore store;
    ASSERT_TRUE(store.Open(home.path()));
    int polls = 0;
    ASSERT_TRUE(store.Read({}, [&](const THistoryPoll&) { return ++polls > 0; }));
    EXPECT_EQ(size_t(polls), THistoryRecorder::kMaxQueuedPasses);
    std::lock_guard guard(lock);
    EXPECT_TRUE(failures.join("\n").contains("5 passes were not recorded"))
        << failures.join("\n").toStdString();
}
