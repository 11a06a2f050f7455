// The Trends window over a recorded history: the chosen displays plotted, a failure shown as a
// gap with its status, the time axis dragged into a custom range, and the shown range exported.
#include "export/XlsxReadBack.h"
#include "history/HistoryStore.h"
#include "support/ScriptedPrompts.h"
#include "ui/GuiTestSupport.h"
#include "ui/trends/TrendsWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <gtest/gtest.h>

namespace pollara {
namespace {

const QDateTime kStart = QDateTime::currentDateTime().addSecs(-1800);

TShownDisplay Counting(const QString& address, bool failed, int value) {
    return {"Counting",
            0,
            address,
            "Line " + address,
            failed ? "Comm. Failed" : "Waiting",
            failed ? "Communication Failure" : "",
            {{"Display Value", failed ? "" : QString::number(value)}, {"Unit Count", "1"}}};
}

// Two displays polled once a second for ten minutes; display 01 drops out for a minute.
void RecordTenMinutes(const QString& home) {
    THistoryStore store;
    ASSERT_TRUE(store.Open(home));
    std::vector<TPassResultPtr> passes;
    for (int s = 0; s < 600; ++s) {
        auto pass = std::make_shared<TPassResult>();
        pass->Time = kStart.addSecs(s);
        pass->Displays = {Counting("00", false, s), Counting("01", s >= 300 && s < 360, 1000 - s)};
        passes.push_back(pass);
    }
    ASSERT_TRUE(store.Record(passes));
}

class TrendsWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::EnsureApplication(); }
    QTemporaryDir m_home;
    TScriptedPrompts m_prompts;
};

TEST_F(TrendsWindow, PlotsEachDisplayWithItsDropOutAndExportsTheShownRange) {
    RecordTenMinutes(m_home.path());
    TfrmTrends window(m_home.path(), m_prompts);
    window.resize(900, 500);
    window.show();
    QTRY_COMPARE(window.Plot()->graphCount(), 2);
    QTRY_VERIFY(window.Settled());
    EXPECT_EQ(window.findChild<QComboBox*>("m_cboValue")->currentText(), "Display Value");
    EXPECT_EQ(window.Plot()->graph(0)->name(), "00 Line 00");
    EXPECT_EQ(window.Plot()->graph(1)->name(), "01 Line 01");
    // A pixel column holds at most its lowest and highest value, plus a break per drop-out.
    EXPECT_LE(window.Plot()->graph(0)->dataCount(), 2 * window.Plot()->axisRect()->width());
    EXPECT_GT(window.Plot()->graph(0)->dataCount(), 0);

    const qint64 dropOut = kStart.addSecs(330).toMSecsSinceEpoch();
    EXPECT_TRUE(window.GapTextAt(dropOut).startsWith(
        "01 Line 01: Comm. Failed (Communication Failure) from"))
        << window.GapTextAt(dropOut).toStdString();
    EXPECT_TRUE(window.GapTextAt(kStart.addSecs(100).toMSecsSinceEpoch()).isEmpty());

    // Zooming in on the time axis turns the range into a custom one of what is shown.
    const double from = double(kStart.addSecs(290).toMSecsSinceEpoch()) / 1000;
    window.Plot()->xAxis->setRange(from, from + 90);
    EXPECT_EQ(window.findChild<QComboBox*>("m_cboRange")->currentText(), "custom");
    QTRY_VERIFY(window.Settled());
    EXPECT_EQ(window.FromMs(), qint64(from * 1000));

    // The export holds every poll of the shown span, one sheet per display.
    const QString path = QDir(m_home.path()).filePath("trend.xlsx");
    window.AskExportPath = [&] { return path; };
    window.ExportShownRange();
    // The workbook is written off the window's thread; the status says when it is there.
    QTRY_VERIFY_WITH_TIMEOUT(
        window.findChild<QLabel*>("m_lblStatus")->text().startsWith("Exported to "), 10000);
    EXPECT_TRUE(m_prompts.Shown.isEmpty()) << m_prompts.Shown.join('\n').toStdString();
    const test::ReadWorkbook book = test::ReadXlsx(path);
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    ASSERT_EQ(book.Sheets.size(), 2u);
    const test::ReadSheet& second = book.Sheets[1];
    EXPECT_EQ(second.Name, "01 Line 01");
    EXPECT_EQ(second.Text(1, 4), "Display Value");
    EXPECT_EQ(second.LastRow(), 1 + 91);
    EXPECT_EQ(second.Text(2, 4), QString::number(1000 - 290));
    EXPECT_EQ(second.Text(2 + 10, 2), "Comm. Failed"); // second 300
}

TEST(TrendsShift, StartsAtSixFourteenAndTwentyTwo) {
    const QDate day(2026, 12, 16);
    const struct {
        QTime Now;
        QDateTime Start;
    } cases[] = {
        {QTime(6, 0), QDateTime(day, QTime(6, 0))},
        {QTime(13, 59), QDateTime(day, QTime(6, 0))},
        {QTime(14, 0), QDateTime(day, QTime(14, 0))},
        {QTime(23, 10), QDateTime(day, QTime(22, 0))},
        {QTime(5, 59), QDateTime(day.addDays(-1), QTime(22, 0))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShiftStart(QDateTime(day, c.Now)), c.Start) << c.Now.toString().toStdString();
}

} // namespace
} // namespace pollara
