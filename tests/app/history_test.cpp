// The poll history: what a pass records and how it reads back, the retention, the writer
// thread, and the retention setting in the environment file.
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"
#include "history/TrendSeries.h"
#include "storage/Environment.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace pollara;

namespace {

// 86,400,000 ms. Taken off the current time it gives a cutoff between a poll 89 days old and one
// just recorded.
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000LL;
// Local time, as no zone is given. Expected times are derived from it with the same conversion, so
// they hold in whatever zone the machine uses.
const QDateTime kNoon = QDateTime(QDate(2026, 12, 16), QTime(12, 0));

// The detail text follows from the status: only "Waiting" leaves it empty, so a "Paused" or empty
// status carries "Communication Failure" as well. Both values are text, exactly as a display would
// show them.
TShownDisplay Rate(const QString& address, const QString& status, const QString& value,
                   const QString& average) {
    return {"Rate",
            1,
            address,
            "Line " + address,
            status,
            status == "Waiting" ? "" : "Communication Failure",
            {{"Display Value", value}, {"Average Rate", average}}};
}

TPassResultPtr Pass(const QDateTime& time, std::vector<TShownDisplay> displays) {
    auto pass = std::make_shared<TPassResult>();
    pass->Time = time;
    pass->Displays = std::move(displays);
    return pass;
}

// Collects the polls through the read callback, which returns true to go on to the next one. A
// failed read marks the test as failed but still returns what was collected, so callers check the
// size before indexing. The default range has no limits.
std::vector<THistoryPoll> ReadAll(THistoryStore& store, const THistoryRange& range = {}) {
    std::vector<THistoryPoll> polls;
    EXPECT_TRUE(store.Read(range, [&](const THistoryPoll& poll) {
        polls.push_back(poll);
        return true;
    })) << store.LastError().toStdString();
    return polls;
}

// Gives each test a store in a temporary folder of its own. Members are destroyed in reverse
// order, so the store must stay declared after the folder: it is then gone before the folder is
// removed.
class History : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_store.Open(m_home.path())) << m_store.LastError().toStdString();
    }
    QTemporaryDir m_home;
    THistoryStore m_store;
};

} // namespace

TEST_F(History, RecordsCompletedPollsAndReadsThemBackInTimeOrder) {
    TShownDisplay paused = Rate("02", "Paused", "", "");
    TShownDisplay inactive = Rate("03", "", "", "");
    // The later pass is handed over first, so the time order checked below cannot come from the
    // order of recording.
    ASSERT_TRUE(
        m_store.Record({Pass(kNoon.addSecs(1), {Rate("01", "Waiting", "12.5", "12:30:00"),
                                                Rate("02", "Comm. Failed", "", ""), paused}),
                        Pass(kNoon, {Rate("01", "Waiting", "-3", "0"), inactive})}));

    const std::vector<THistoryPoll> polls = ReadAll(m_store);
    ASSERT_EQ(polls.size(), 3u); // the paused and the inactive display were not polled
    EXPECT_EQ(polls[0].TimeMs, kNoon.toMSecsSinceEpoch());
    EXPECT_EQ(polls[0].Display.Values.value(0).second, "-3");
    const TShownDisplay& shown = polls[1].Display;
    EXPECT_EQ(polls[1].TimeMs, kNoon.addSecs(1).toMSecsSinceEpoch());
    EXPECT_EQ(shown.Type, "Rate");
    EXPECT_EQ(shown.TypeIndex, 1);
    EXPECT_EQ(shown.Name, "Line 01");
    EXPECT_EQ(shown.Status, "Waiting");
    // Values come back as the recorded text and in the recorded order; "12:30:00" is not turned
    // into a number here.
    EXPECT_EQ(shown.Values, (QList<QPair<QString, QString>>{{"Display Value", "12.5"},
                                                            {"Average Rate", "12:30:00"}}));
    EXPECT_EQ(polls[2].Display.Address, "02");
    EXPECT_EQ(polls[2].Display.Status, "Comm. Failed");
    EXPECT_EQ(polls[2].Display.Detail, "Communication Failure");

    // Only the displays asked for, and only the time asked for.
    EXPECT_EQ(ReadAll(m_store, {{"02"}, {}, {}}).size(), 1u);
    // The lower time limit is inclusive: both polls made exactly at 12:00:01 are returned, and the
    // one at noon is left out.
    EXPECT_EQ(ReadAll(m_store, {{"01", "02"}, kNoon.addSecs(1).toMSecsSinceEpoch(), {}}).size(),
              2u);
    // The upper limit is inclusive too, so address 01 gives its poll at noon and not the one a
    // second later.
    EXPECT_EQ(ReadAll(m_store, {{"01"}, {}, kNoon.toMSecsSinceEpoch()}).size(), 1u);
    EXPECT_TRUE(ReadAll(m_store, {{"99"}, {}, {}}).empty());
}

TEST_F(History, TrendsHoldNumbersAndTheStatusOfFailures) {
    ASSERT_TRUE(m_store.Record({Pass(kNoon, {Rate("01", "Waiting", "12.5", "12:30:00")}),
                                Pass(kNoon.addSecs(1), {Rate("01", "Comm. Failed", "", "")}),
                                Pass(kNoon.addSecs(2), {Rate("01", "Waiting", "007", "x")})}));
    std::vector<TTrendPoint> value;
    // One point comes back for each of the three polls. The failed one keeps its place in time
    // with a status and no number, which lets a chart show a break there.
    ASSERT_TRUE(m_store.ReadTrend("01", "Display Value", {}, value));
    ASSERT_EQ(value.size(), 3u);
    EXPECT_EQ(value[0].Number, 12.5);
    EXPECT_FALSE(value[1].Number);
    EXPECT_EQ(value[1].Status, "Comm. Failed");
    // Leading zeros are accepted and do not mean octal: "007" reads as 7.
    EXPECT_EQ(value[2].Number, 7);
    std::vector<TTrendPoint> average;
    ASSERT_TRUE(m_store.ReadTrend("01", "Average Rate", {}, average));
    EXPECT_FALSE(average[0].Number); // a time of day is no number
    std::vector<TTrendPoint> none;
    ASSERT_TRUE(m_store.ReadTrend("01", "Never Asked", {}, none)); // and the reader wrote nothing
    EXPECT_TRUE(none.empty());
    // Asks the word table directly, because an empty trend would look the same if the lookup had
    // added the unknown name.
    TStatement words(m_store.Database(),
                     "SELECT COUNT(*) FROM history_words WHERE word='Never Asked'");
    ASSERT_TRUE(words.Next());
    EXPECT_EQ(words.Int(0), 0);

    std::vector<THistoryStore::TKnownDisplay> known;
    ASSERT_TRUE(m_store.KnownDisplays(known));
    ASSERT_EQ(known.size(), 1u);
    // Three polls of one address make a single known display, with the value names in the order
    // they were recorded.
    EXPECT_EQ(known[0].ValueNames, (QStringList{"Display Value", "Average Rate"}));
}

// With a limit of 90 days the polls 91 and 120 days old go and the one 89 days old stays. Times
// are counted from the current clock, as a fixed date would drift across the limit.
TEST_F(History, RetentionDeletesOnlyPollsOlderThanItsLimit) {
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_TRUE(m_store.Record({Pass(now.addDays(-91), {Rate("01", "Waiting", "1", "1")}),
                                Pass(now.addDays(-89), {Rate("01", "Waiting", "2", "2")}),
                                Pass(now.addDays(-120), {Rate("02", "Comm. Failed", "", "")})}));
    // The writer applies the retention as it starts.
    {
        // The recorder gets the folder's path, not the open store, so both work on the same
        // history at once. The block ends its life before the results are read.
        THistoryRecorder recorder(m_home.path(), 90);
        recorder.Queue(Pass(now, {Rate("01", "Waiting", "3", "3")}));
        recorder.Flush();
    }
    const std::vector<THistoryPoll> polls = ReadAll(m_store);
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_EQ(polls[0].Display.Values.value(0).second, "2");
    EXPECT_EQ(polls[1].Display.Values.value(0).second, "3");
    TStatement blocks(m_store.Database(), "SELECT COUNT(*) FROM history_blocks");
    ASSERT_TRUE(blocks.Next());
    EXPECT_EQ(blocks.Int(0), 2); // no block is left of the deleted polls

    int64_t deleted = 0;
    // The cutoff is one day ago: the poll 89 days old is deleted and counted, the one just
    // recorded stays.
    ASSERT_TRUE(m_store.DeleteBefore(now.toMSecsSinceEpoch() - kDayMs, &deleted));
    EXPECT_EQ(deleted, 1);
}

// Two threads queue 200 passes each at the same 200 times, under addresses "0" and "1". All 400
// must be kept, so polls with equal times but different addresses may not replace one another.
TEST_F(History, TheWriterKeepsEveryPassQueuedFromThePollThreads) {
    // Declared outside the block so that it outlives the recorder attached to it. Being empty at
    // the end shows that the recorder took itself off the list; an entry left behind would refer
    // to a destroyed object.
    TPassListeners listeners;
    {
        THistoryRecorder recorder(m_home.path(), 90);
        recorder.Attach(listeners);
        // The passes are made first: local time conversions are not for two threads at once.
        std::vector<TPassResultPtr> passes[2];
        for (int t = 0; t < 2; ++t)
            for (int i = 0; i < 200; ++i)
                passes[t].push_back(Pass(kNoon.addMSecs(i), {Rate(QString::number(t), "Waiting",
                                                                  QString::number(i), "0")}));
        std::vector<std::thread> pollers;
        // The index is captured by value because the loop changes it while the threads run. The
        // references stay valid since both threads are joined inside this block.
        for (int t = 0; t < 2; ++t)
            pollers.emplace_back([&, t] {
                for (const TPassResultPtr& pass : passes[t])
                    recorder.Queue(pass);
            });
        // Both threads must be done before the flush, which could otherwise miss passes not yet
        // queued and make the count fall short of 400.
        for (std::thread& poller : pollers)
            poller.join();
        recorder.Flush();
        EXPECT_EQ(ReadAll(m_store).size(), 400u);
        recorder.Queue(Pass(kNoon, {Rate("9", "Waiting", "1", "1")}));
    } // the last pass is committed as the recorder goes
    EXPECT_EQ(ReadAll(m_store).size(), 401u);
    EXPECT_TRUE(listeners.Empty());
}

TEST(HistoryTime, ReadsIsoTimesWithAndWithoutZone) {
    const QDateTime local(QDate(2026, 12, 16), QTime(8, 30));
    const struct {
        const char* Text;
        std::optional<qint64> Ms;
    } cases[] = {
        {"2026-12-16T08:30:00", local.toMSecsSinceEpoch()},
        {"2026-12-16T08:30", local.toMSecsSinceEpoch()},
        {"2026-12-16T08:30:00Z",
         QDateTime(QDate(2026, 12, 16), QTime(8, 30), Qt::UTC).toMSecsSinceEpoch()},
        {"2026-12-16T08:30:00.500+02:00",
         QDateTime(QDate(2026, 12, 16), QTime(6, 30, 0, 500), Qt::UTC).toMSecsSinceEpoch()},
        {"2026-12-16", local.date().startOfDay().toMSecsSinceEpoch()},
        {"16.12.2026", std::nullopt},
        {"", std::nullopt},
        {"2026-13-01T00:00", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseHistoryTime(c.Text), c.Ms) << c.Text;
    // Printed with its zone, and read back to the same instant.
    const QString text = HistoryTimeText(local.toMSecsSinceEpoch() + 250);
    // The added 250 ms make the round trip fail if the text drops the milliseconds. The pattern
    // wants "Z" or an offset such as +01:00 at the very end.
    EXPECT_TRUE(text.contains(QRegularExpression("(Z|[+-]\\d\\d:\\d\\d)$"))) << text.toStdString();
    EXPECT_EQ(ParseHistoryTime(text), local.toMSecsSinceEpoch() + 250);
}

TEST(HistorySettings, TheSectionIsWrittenOnlyWhenNotDefault) {
    TEnvironmentData data;
    const QByteArray standard = SaveEnvironmentToBytes(data);
    EXPECT_FALSE(standard.contains("[History]"));

    data.History.RetentionDays = 30;
    const QByteArray changed = SaveEnvironmentToBytes(data);
    EXPECT_TRUE(changed.endsWith("[History]\r\nRetentionDays=30\r\n\r\n"))
        << changed.right(60).toStdString();
    // The changed file must begin with the default file byte for byte, so the history section has
    // to be written last.
    EXPECT_EQ(changed.left(standard.size()), standard); // the rest is left as it was
    TEnvironmentData read;
    QString error;
    ASSERT_TRUE(LoadEnvironmentFromBytes(changed, read, error)) << error.toStdString();
    EXPECT_EQ(read.History.RetentionDays, 30);
    // The default bytes hold no such section, so the appended one is the first and counts. The
    // target still holds 30 from the load before, so 1 shows that -5 was read and raised to the
    // minimum.
    ASSERT_TRUE(
        LoadEnvironmentFromBytes(standard + "[History]\r\nRetentionDays=-5\r\n", read, error));
    EXPECT_EQ(read.History.RetentionDays, 1); // a day at least
}

TEST(TrendDecimation, KeepsTheLowAndHighOfEachPixelColumnAndBreaksAtFailures) {
    auto ok = [](qint64 t, double v) { return TTrendPoint{t, v, "Waiting", ""}; };
    auto failed = [](qint64 t) {
        return TTrendPoint{t, std::nullopt, "Comm. Failed", "Communication Failure"};
    };
    // 0..99 ms in 2 columns of 50 ms: column 0's high (9 at 2 ms) and low (1 at 3 ms), in time
    // order.
    const std::vector<TTrendPoint> points = {
        ok(0, 4),   ok(1, 5),   ok(2, 9),  ok(3, 1),  ok(10, 4),
        failed(20), failed(21), ok(30, 7), ok(60, 2), {70, std::nullopt, "Waiting", ""},
        ok(99, 3)};
    TTrendSeries series;
    // The two failures at 20 and 21 ms give one break at 20. The 7 at 30 ms is in column 0 too,
    // but comes after the break and so is kept apart from 9 and 1. The point at 70 ms has no
    // number and no failure: it adds neither a value nor a break.
    DecimateTrend(points, 0, 100, 2, series);
    const std::vector<double> times = {2, 3, 20, 30, 60, 99};
    const std::vector<double> values = {9, 1, kTrendBreak, 7, 2, 3};
    EXPECT_EQ(series.TimesMs, times);
    ASSERT_EQ(series.Values.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // A break is NaN, which is unequal even to itself, so it needs its own check.
        if (std::isnan(values[i]))
            EXPECT_TRUE(std::isnan(series.Values[i])) << i;
        else
            EXPECT_EQ(series.Values[i], values[i]) << i;
    }
    ASSERT_EQ(series.Gaps.size(), 1u);
    EXPECT_EQ(series.Gaps[0].FromMs, 20);
    // A gap lasts from the first failure to the next good number, 30, not to the last failure at
    // 21.
    EXPECT_EQ(series.Gaps[0].ToMs, 30);
    EXPECT_EQ(series.Gaps[0].Status, "Comm. Failed");
    // The result points into the series' own list of gaps, so it must not be used after the series
    // is filled again.
    EXPECT_EQ(TrendGapAt(series, 25), &series.Gaps[0]);
    EXPECT_EQ(TrendGapAt(series, 19), nullptr);
    EXPECT_EQ(TrendGapAt(series, 31), nullptr);

    // A history that ends failing keeps its gap open to the last failure; none is no points.
    DecimateTrend({ok(0, 1), failed(5), failed(8)}, 0, 10, 10, series);
    // The same series is used again: one gap, not two, shows that each call replaces the old
    // contents.
    ASSERT_EQ(series.Gaps.size(), 1u);
    EXPECT_EQ(series.Gaps[0].ToMs, 8);
    DecimateTrend({}, 0, 10, 10, series);
    EXPECT_TRUE(series.TimesMs.empty());
}
