// The compact history: every poll comes back as it was recorded, and the polls of the
// row-a-poll tables of earlier versions are moved into blocks without losing one.
#include "history/HistoryBlock.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace pollara;

namespace {

// Built from local time, so the number of milliseconds differs between time zones; the tests use
// it only as a base to add to.
const qint64 kNoonMs = QDateTime(QDate(2026, 12, 16), QTime(12, 0)).toMSecsSinceEpoch();

// Collects what Read hands over, in its order. The callback returns true so that reading goes on
// to the end. A failed read is noted with EXPECT, because ASSERT cannot be used in a function that
// returns a value; the caller then gets the polls read so far.
std::vector<THistoryPoll> ReadAll(THistoryStore& store) {
    std::vector<THistoryPoll> polls;
    EXPECT_TRUE(store.Read({}, [&](const THistoryPoll& poll) {
        polls.push_back(poll);
        return true;
    })) << store.LastError().toStdString();
    return polls;
}

// Flattens a poll into one string, so that a single comparison covers its time, display, texts and
// values, and a failure shows the whole poll. The values are appended in their stored order, so a
// changed order counts as a difference too.
QString Text(const THistoryPoll& poll) {
    QStringList fields{
        QString::number(poll.TimeMs), poll.Display.Type, QString::number(poll.Display.TypeIndex),
        poll.Display.Address,         poll.Display.Name, poll.Display.Status,
        poll.Display.Detail};
    for (const auto& [name, text] : poll.Display.Values)
        fields << name + "=" + text;
    return fields.join('|');
}

} // namespace

TEST(HistoryBlocks, TextsAndIntegersComeBackExactly) {
    // Integers written plainly are kept as numbers; anything else as a word.
    for (const char* text : {"0", "-12", "1234", "576460752303423487"})
        EXPECT_TRUE(PlainInteger(text)) << text;
    // A number would not give these texts back: 007 would return as 7 and +1 as 1. The last one is
    // 2^59, one more than the largest accepted above, 2^59 - 1.
    for (const char* text : {"", "007", "+1", "1.5", "-0", " 1", "12:30:00", "99999999999999999999",
                             "576460752303423488"})
        EXPECT_FALSE(PlainInteger(text)) << text;

    TBlockWriter writer(kNoonMs);
    std::vector<TBlockPoll> polls;
    for (int i = 0; i < 300; ++i) {
        TBlockPoll poll;
        // The steps between times are uneven: the first polls lie at 0, 1007, 2014 and 3000 ms, so
        // the steps are 1007, 1007 and 986.
        poll.TimeMs = kNoonMs + i * 1000 + (i % 3) * 7;
        poll.Slot = i % 5 == 0 ? 2 : 0;
        poll.Status = i % 50 == 0 ? 1 : 3;
        poll.Detail = 4;
        // One value of each sort: an integer that grows by 3, a word that changes on every seventh
        // poll, and an integer that jumps between the two ends of the plain range, so that
        // neighbours differ by 2^60 - 2.
        poll.Values = {{true, 1000 + i * 3, 0},
                       {false, 0, i % 7 == 0 ? 9 : 8},
                       {true, (i % 2) ? -(int64_t(1) << 59) + 1 : (int64_t(1) << 59) - 1, 0}};
        writer.Append(poll);
        polls.push_back(poll);
    }
    // Decoding needs the same start time the writer was given, and the number of values in each
    // poll, here 3.
    const auto back = DecodeBlock(writer.Data(), kNoonMs, 3);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), polls.size());
    for (size_t i = 0; i < polls.size(); ++i) {
        EXPECT_EQ((*back)[i].TimeMs, polls[i].TimeMs) << i;
        EXPECT_EQ((*back)[i].Slot, polls[i].Slot) << i;
        EXPECT_EQ((*back)[i].Status, polls[i].Status) << i;
        for (size_t v = 0; v < 3; ++v) {
            // Only the member that IsInteger selects is compared, the number for an integer and
            // the word otherwise.
            EXPECT_EQ((*back)[i].Values[v].IsInteger, polls[i].Values[v].IsInteger);
            EXPECT_EQ((*back)[i].Values[v].IsInteger ? (*back)[i].Values[v].Integer
                                                     : (*back)[i].Values[v].Word,
                      polls[i].Values[v].IsInteger ? polls[i].Values[v].Integer
                                                   : polls[i].Values[v].Word);
        }
    }
    // Cut short, or with a value of no kind, it is refused.
    EXPECT_FALSE(DecodeBlock(writer.Data().left(writer.Data().size() - 1), kNoonMs, 3));
    // The length is given explicitly because the bytes contain zeros, which would otherwise end
    // the text early.
    EXPECT_FALSE(DecodeBlock(QByteArray("\x00\x00\x01\x01\x03", 5), kNoonMs, 1));
}

TEST(HistoryBlocks, TheRowsOfEarlierVersionsMoveIntoBlocksWithEveryPoll) {
    QTemporaryDir home;
    // Declared outside the block so that it outlives the first store, which is closed before the
    // polls are read again.
    std::vector<QString> before;
    {
        THistoryStore store;
        ASSERT_TRUE(store.Open(home.path()));
        // The row-a-poll tables as earlier versions wrote them: two displays, one renamed
        // midway, a failed poll, texts and numbers, two polls of one pass at one time.
        TDatabase& db = store.Database();
        // Displays 1 and 3 share the address '01' and differ in name: they are one display before
        // and after its renaming. The polls below refer to the words by number, so a failed one
        // with status 3 and detail 4 reads "Comm. Failed" and "Communication Failure".
        ASSERT_TRUE(db.Exec(
            "INSERT INTO history_displays VALUES(1, 1, 'Rate', '01', 'Line 01', "
            "'Display Value\nAverage Rate'), (2, 0, 'Count', '02', 'Line 02', 'Display Value'),"
            "(3, 1, 'Rate', '01', 'Renamed', 'Display Value\nAverage Rate');"
            "INSERT INTO history_words VALUES(1, 'Waiting'), (2, ''), (3, 'Comm. Failed'),"
            "(4, 'Communication Failure'), (5, 'Display Value'), (6, 'Average Rate');"));
        TStatement poll(db, "INSERT INTO history_polls(display, time, status, detail) "
                            "VALUES(?, ?, ?, ?)");
        TStatement value(db, "INSERT INTO history_values VALUES(?, ?, ?, ?, ?)");
        for (int i = 0; i < 1500; ++i) {
            const int64_t display = i < 1000 ? 1 : 3;
            const bool failed = i % 97 == 0;
            // Both polls of a pass get the same time, so the comparison at the end also checks the
            // order among equal times.
            for (const int64_t which : {display, int64_t(2)}) {
                ASSERT_TRUE(poll.Bind(1, which)
                                .Bind(2, int64_t(kNoonMs + i * 1000))
                                .Bind(3, int64_t(failed ? 3 : 1))
                                .Bind(4, int64_t(failed ? 4 : 2))
                                .Run());
                // Taken before the values are inserted, as a later insert may change it.
                const int64_t id = db.LastInsertId();
                const QString first = failed ? "" : QString::number(i * 5);
                ASSERT_TRUE(value.Bind(1, id)
                                .Bind(2, int64_t(0))
                                .Bind(3, int64_t(5))
                                .Bind(4, first.toDouble())
                                .Bind(5, first)
                                .Run());
                if (which != 2) {
                    ASSERT_TRUE(value.Bind(1, id)
                                    .Bind(2, int64_t(1))
                                    .Bind(3, int64_t(6))
                                    .BindNull(4)
                                    .Bind(5, QStringLiteral("12:30:0%1").arg(i % 10))
                                    .Run());
                }
            }
        }
        for (const THistoryPoll& read : ReadAll(store))
            before.push_back(Text(read));
        ASSERT_EQ(before.size(), 3000u);
        int64_t migrated = 0;
        int steps = 0;
        // The loop has to run once before migrated means anything, since it starts at 0. It ends
        // with the call that finds nothing left to move; 3000 polls at 500 a call need at least 6
        // calls.
        do {
            ASSERT_TRUE(store.MigrateSome(500, migrated)) << store.LastError().toStdString();
            ++steps;
        } while (migrated > 0);
        EXPECT_GE(steps, 6); // small transactions
        TStatement left(db, "SELECT count(*) FROM history_polls");
        ASSERT_TRUE(left.Next());
        EXPECT_EQ(left.Int(0), 0);
    }
    // A newly opened store, so the polls come from the files and not from anything the first one
    // kept in memory.
    THistoryStore store;
    ASSERT_TRUE(store.Open(home.path()));
    std::vector<QString> after;
    for (const THistoryPoll& read : ReadAll(store))
        after.push_back(Text(read));
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], before[i]) << i; // the first that differs
    std::vector<TTrendPoint> trend;
    // The trend goes by address and so joins both names: 1000 polls before the renaming and 500
    // after it. Point 1 is pass 1 with the value 1 * 5 = 5, and point 0 is a failed pass, as 0 %
    // 97 is 0.
    ASSERT_TRUE(store.ReadTrend("01", "Display Value", {}, trend));
    ASSERT_EQ(trend.size(), 1500u);
    EXPECT_EQ(trend[1].Number, 5);
    EXPECT_FALSE(trend[0].Number);
    EXPECT_EQ(trend[0].Status, "Comm. Failed");
}

TEST(HistoryBlocks, TheWriterMovesTheRowsOfEarlierVersionsInTheBackground) {
    QTemporaryDir home;
    {
        THistoryStore store;
        ASSERT_TRUE(store.Open(home.path()));
        ASSERT_TRUE(store.Database().Exec(
            "INSERT INTO history_displays VALUES(1, 0, 'Count', '02', 'Line 02', 'Display Value');"
            "INSERT INTO history_words VALUES(1, 'Waiting'), (2, ''), (3, 'Display Value');"
            "INSERT INTO history_polls VALUES(1, 1, 1797422400000, 1, 2);"
            "INSERT INTO history_values VALUES(1, 0, 3, 5, '5');"));
    }
    {
        THistoryRecorder recorder(home.path(), 36500);
        // Waits for the recorder's own thread, at most 200 rounds of 10 ms plus the time of the
        // queries. Running out of rounds is not an error here; the count after the recorder is
        // gone decides.
        for (int i = 0; i < 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            THistoryStore check;
            ASSERT_TRUE(check.Open(home.path()));
            TStatement left(check.Database(), "SELECT count(*) FROM history_polls");
            if (left.Next() && left.Int(0) == 0) break;
        }
    }
    THistoryStore store;
    ASSERT_TRUE(store.Open(home.path()));
    TStatement left(store.Database(), "SELECT count(*) FROM history_polls");
    ASSERT_TRUE(left.Next());
    EXPECT_EQ(left.Int(0), 0);
    const std::vector<THistoryPoll> polls = ReadAll(store);
    ASSERT_EQ(polls.size(), 1u);
    // value(0) gives an empty pair when there are no values, so a lost value fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(polls[0].Display.Values.value(0).second, "5");
}
