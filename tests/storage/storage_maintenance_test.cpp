// Maintenance in small steps: the history's retention and size bound delete the oldest polls
// first, the export journal prunes only workbooks closed and saved long enough ago, and their
// settings are written only when not default.
#include "export/ExportJournal.h"
#include "history/HistoryStore.h"
#include "history/TrendReader.h"
#include "storage/Environment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pollara;

namespace {

const QDateTime kNoon = QDateTime(QDate(2026, 12, 16), QTime(12, 0));

// A pass with one display polled `second` seconds after noon; the address tells the displays of a
// test apart.
TPassResultPtr Pass(qint64 second, const QString& address) {
    auto pass = std::make_shared<TPassResult>();
    pass->Time = kNoon.addSecs(second);
    pass->Displays = {{"Rate", 1, address, "Line", "Waiting", "", {{"Display Value", "7"}}}};
    return pass;
}

// Turns the stored times back into the seconds that were given to Pass, in the order Read delivers
// them, so a test can compare them with plain numbers.
std::vector<qint64> Times(THistoryStore& store) {
    std::vector<qint64> times;
    EXPECT_TRUE(store.Read({}, [&](const THistoryPoll& poll) {
        times.push_back((poll.TimeMs - kNoon.toMSecsSinceEpoch()) / 1000);
        return true;
    }));
    return times;
}

// Counts over a connection of its own, so it sees what the journal has committed to the file.
// Without a result row it returns -1, which no expected count equals.
int64_t JournalRowCount(TExportJournal& journal, const QString& home) {
    TDatabase db;
    EXPECT_TRUE(db.Open(DatabasePath(home)));
    TStatement count(db, "SELECT count(*) FROM export_row");
    return count.Next() ? count.Int(0) : -1;
}

} // namespace

TEST(StorageMaintenance, RetentionAndTheSizeBoundDeleteTheOldestBlocksInSmallSteps) {
    QTemporaryDir home;
    THistoryStore store;
    ASSERT_TRUE(store.Open(home.path()));
    // Polls two hours apart: each is a block of its own.
    const auto hours = [](std::vector<int> list) {
        std::vector<qint64> seconds;
        for (const int hour : list)
            seconds.push_back(hour * 3600);
        return seconds;
    };
    // Address 01 is polled at hours 0, 2 and 4 and address 02 at hours 1 and 3, so the oldest
    // block belongs to each display in turn.
    ASSERT_TRUE(store.Record({Pass(0, "01"), Pass(3600, "02")}));
    ASSERT_TRUE(store.Record({Pass(7200, "01"), Pass(3 * 3600, "02")}));
    ASSERT_TRUE(store.Record({Pass(4 * 3600, "01")}));
    // Falls exactly on the poll at hour 3. That poll has to stay, because only what lies before
    // the cutoff is deleted.
    const qint64 cutoff = kNoon.addSecs(3 * 3600).toMSecsSinceEpoch();
    int64_t deleted = 0;
    // One small step at a time, the block that ended first goes first.
    ASSERT_TRUE(store.DeleteSomeBefore(cutoff, 2, deleted));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(Times(store), hours({1, 2, 3, 4}));
    // These two calls take hours 1 and 2. The next one finds nothing and sets deleted to 0, which
    // shows that the count is of one call and not a running sum.
    ASSERT_TRUE(store.DeleteSomeBefore(cutoff, 2, deleted));
    ASSERT_TRUE(store.DeleteSomeBefore(cutoff, 2, deleted));
    EXPECT_EQ(Times(store), hours({3, 4}));
    ASSERT_TRUE(store.DeleteSomeBefore(cutoff, 2, deleted));
    EXPECT_EQ(deleted, 0); // none before the cutoff is left
    // Within the bound nothing goes; beyond it the oldest goes first.
    ASSERT_TRUE(store.DeleteOldestBeyond(int64_t(1) << 40, 1, deleted));
    EXPECT_EQ(deleted, 0);
    // No history fits a bound of 0, yet one call removes just one block: hour 3 goes and hour 4
    // stays.
    ASSERT_TRUE(store.DeleteOldestBeyond(0, 1, deleted));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(Times(store), hours({4}));
    EXPECT_EQ(store.OldestTimeMs(), kNoon.addSecs(4 * 3600).toMSecsSinceEpoch());
    int64_t all = 0;
    // The cutoff lies after the last poll, so the history becomes empty, and OldestTimeMs then has
    // no value rather than a time of 0.
    ASSERT_TRUE(store.DeleteBefore(kNoon.addSecs(10 * 3600).toMSecsSinceEpoch(), &all));
    EXPECT_EQ(all, 1);
    EXPECT_FALSE(store.OldestTimeMs());
}

TEST(StorageMaintenance, TheJournalPrunesOnlyWorkbooksClosedAndSavedBeforeTheCutoff) {
    QTemporaryDir home;
    TExportJournal journal;
    ASSERT_TRUE(journal.Open(DatabasePath(home.path())));
    // Three workbooks of 2,500 rows each: saved and closed, closed but not saved, saved open.
    std::vector<int64_t> books;
    for (const char* path : {"/x/saved.xlsx", "/x/unsaved.xlsx", "/x/open.xlsx"}) {
        const auto id = journal.CreateWorkbook(path);
        ASSERT_TRUE(id);
        TJournalBatch batch;
        TJournalBatch::NewSheet sheet;
        sheet.Header.Name = "001";
        batch.Sheets.push_back(sheet);
        // Rows 8 to 2507, which makes 2500 for each workbook and 7500 in all.
        for (int row = 8; row < 8 + 2500; ++row)
            batch.Rows.push_back({0, row, TSheetRow{{{"1"}}, false}, row + 1});
        ASSERT_TRUE(journal.Commit(*id, batch)) << journal.LastError().toStdString();
        books.push_back(*id);
    }
    // Only the first workbook gets both marks. The second is closed without being saved and the
    // third is saved but never closed, so each of them lacks one condition for pruning.
    ASSERT_TRUE(journal.MarkSaved(books[0], 1));
    ASSERT_TRUE(journal.MarkSaved(books[2], 1));
    ASSERT_TRUE(journal.MarkClosed(books[0], 1000));
    ASSERT_TRUE(journal.MarkClosed(books[1], 1000));

    ASSERT_TRUE(journal.Prune(500)); // closed after the cutoff: kept
    EXPECT_EQ(JournalRowCount(journal, home.path()), 7500);
    int64_t deleted = 0;
    // One step removes 2000 of the 2500 rows and leaves 500. From then on the workbook must not be
    // found, or an export could continue one whose rows are partly gone.
    ASSERT_TRUE(journal.PruneSome(2000, deleted));
    EXPECT_EQ(deleted, 2000);                            // one small transaction
    EXPECT_FALSE(journal.FindWorkbook("/x/saved.xlsx")); // no longer continued
    // Removes the remaining 500 rows: 5500 become 5000, the rows of the two workbooks that are
    // kept.
    ASSERT_TRUE(journal.Prune(2000));
    EXPECT_EQ(JournalRowCount(journal, home.path()), 5000);
    EXPECT_TRUE(journal.FindWorkbook("/x/unsaved.xlsx"));
    EXPECT_TRUE(journal.FindWorkbook("/x/open.xlsx"));
    EXPECT_TRUE(journal.HoldsUnsavedRows("/x/unsaved.xlsx"));
}

TEST(StorageMaintenance, TheBoundsAreWrittenOnlyWhenNotDefault) {
    TEnvironmentData data;
    const QByteArray standard = SaveEnvironmentToBytes(data);
    EXPECT_FALSE(standard.contains("[History]"));
    EXPECT_FALSE(standard.contains("[Export]"));
    data.History.MaxSizeMB = 512;
    data.ExportJournal.JournalDays = 7;
    const QByteArray changed = SaveEnvironmentToBytes(data);
    // The key must follow its section's heading directly, with CRLF line ends, so another key
    // written between them would fail this too.
    EXPECT_TRUE(changed.contains("[History]\r\nMaxSizeMB=512\r\n")) << changed.toStdString();
    EXPECT_TRUE(changed.contains("[Export]\r\nJournalDays=7\r\n")) << changed.toStdString();
    // The choice is made for each setting: the section is there because of MaxSizeMB, but
    // RetentionDays still has its default and is left out. Loading must then yield that default,
    // as checked below.
    EXPECT_FALSE(changed.contains("RetentionDays"));
    TEnvironmentData read;
    QString error;
    ASSERT_TRUE(LoadEnvironmentFromBytes(changed, read, error)) << error.toStdString();
    EXPECT_EQ(read.History.MaxSizeMB, 512);
    EXPECT_EQ(read.History.RetentionDays, THistorySettings::DefaultRetentionDays);
    EXPECT_EQ(read.ExportJournal.JournalDays, 7);
}

TEST(StorageMaintenance, AReaderThatWaitsWhilePrintingHoldsNoSnapshot) {
    QTemporaryDir home;
    // Two stores on one directory stand for two users of the same database, each with a connection
    // of its own.
    THistoryStore reader;
    THistoryStore writer;
    ASSERT_TRUE(reader.Open(home.path()));
    ASSERT_TRUE(writer.Open(home.path()));
    std::vector<TPassResultPtr> passes;
    for (int hour = 0; hour < 3; ++hour)
        passes.push_back(Pass(hour * 3600, "01"));
    ASSERT_TRUE(writer.Record(passes));
    int polls = 0;
    int64_t busyCheckpoints = 0;
    // The reader asks for address 01 only, while the callback records polls of address 02, so its
    // own additions do not lengthen the reading and the count stays 3.
    ASSERT_TRUE(reader.Read({{"01"}, {}, {}}, [&](const THistoryPoll&) {
        // While the reader "prints", the writer goes on and its checkpoint completes.
        EXPECT_TRUE(writer.Record({Pass(100000 + polls, "02")}));
        TStatement checkpoint(writer.Database(), "PRAGMA wal_checkpoint(TRUNCATE)");
        if (checkpoint.Next()) busyCheckpoints += checkpoint.Int(0);
        // Counts the poll and is true each time, as polls is at least 1 after the increment, so
        // the reading goes on.
        return ++polls > 0;
    }));
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(busyCheckpoints, 0);
}

TEST(StorageMaintenance, ATrendRangeBeforeTheKeptHistorySaysWhereItStarts) {
    QTemporaryDir home;
    THistoryStore store;
    ASSERT_TRUE(store.Open(home.path()));
    ASSERT_TRUE(store.Record({Pass(60, "01"), Pass(120, "01")}));
    const qint64 first = kNoon.addSecs(60).toMSecsSinceEpoch();
    // The range reaches one hour to either side of the first poll, so its first hour has no
    // history and KeptFromMs names the first poll's time. Once the range starts exactly there,
    // nothing is missing and KeptFromMs stays empty.
    TTrendRequest request{{{"01", "Line", "Display Value"}}, first - 3600000, first + 3600000};
    EXPECT_EQ(TTrendReader::Read(store, request).KeptFromMs, first);
    request.FromMs = first;
    EXPECT_FALSE(TTrendReader::Read(store, request).KeptFromMs);
}
