// The "Link Statistics" view and the "Traffic Monitor" window over their core models.
#include "ui/insight/LinkStatisticsView.h"
#include "ui/insight/TrafficMonitorWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pollara {
namespace {

// Checks two diagnostic windows by filling their models by hand, with no line or simulator behind
// them. Recorded answers and failures go into TLinkStatistics and are read back through the
// table's own model, so sorting is covered too. Frames pushed into a TTrafficRing reach the
// monitor when FollowTraffic() is called, and its whole text is compared. Each model is declared
// before its window, which holds on to it and so has to go first.
class Gui : public ::testing::Test {
  protected:
    // QApplication keeps references to argc and argv for its whole life, so they are static. It is
    // created once and left alive, because later tests share it.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "link_insight_view_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
};

// Built in local time, so the expected clock texts hold in any time zone. The 5 milliseconds check
// the padding: they must show as ".005".
qint64 At(int second) {
    return QDateTime(QDate(2026, 12, 15), QTime(10, 0, second, 5)).toMSecsSinceEpoch();
}

TEST_F(Gui, StatisticsViewSortsByCountAndResets) {
    TLinkStatistics statistics;
    for (int i = 0; i < 3; ++i)
        statistics.Record(TrafficLine::Poll, "01", LinkOutcome::Answered, 2);
    statistics.Record(TrafficLine::Poll, "02", LinkOutcome::TimedOut, 1000, "never");
    for (int i = 0; i < 12; ++i)
        statistics.Record(TrafficLine::Poll, "03", LinkOutcome::Answered, 1);
    TfrmLinkStatistics view(statistics, [](TrafficLine, const QString& address) {
        return QStringLiteral("Name ") + address;
    });
    auto* table = view.findChild<QTableView*>("m_tblStatistics");
    ASSERT_TRUE(table);
    QAbstractItemModel* shown = table->model();
    ASSERT_EQ(shown->rowCount(), 3);
    EXPECT_EQ(shown->index(1, TLinkStatisticsModel::cName).data().toString(), "Name 02");
    EXPECT_EQ(shown->index(1, TLinkStatisticsModel::cLastFailure).data().toString(), "never");

    // Numbers sort as numbers: 12 after 3.
    table->sortByColumn(TLinkStatisticsModel::cQueries, Qt::DescendingOrder);
    EXPECT_EQ(shown->index(0, TLinkStatisticsModel::cAddress).data().toString(), "03");
    EXPECT_EQ(shown->index(2, TLinkStatisticsModel::cAddress).data().toString(), "02");
    // Twelve answers of 1 ms each give a mean of 1.0 ms.
    EXPECT_EQ(shown->index(0, TLinkStatisticsModel::cMeanMs).data().toString(), "1.0 ms");

    view.findChild<QPushButton*>("m_btnReset")->click();
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(shown->index(row, TLinkStatisticsModel::cQueries).data().toULongLong(), 0u);
}

TEST_F(Gui, TrafficMonitorFiltersPausesAndSaves) {
    TTrafficRing ring(16);
    EXPECT_FALSE(ring.Attached());
    auto window = std::make_unique<TfrmTrafficMonitor>(ring);
    // The window attaches itself to the ring when it is built and detaches when it is destroyed,
    // as the last check shows.
    EXPECT_TRUE(ring.Attached());
    ring.Push({At(1),
               TrafficLine::Poll,
               TrafficDirection::Sent,
               "01",
               QByteArray("\x01T01:X\rAB"),
               -1,
               {}});
    // The literal is split after the escape byte because a hex escape takes in all hex digits that
    // follow, and "001A" consists of nothing else.
    ring.Push({At(2),
               TrafficLine::Message,
               TrafficDirection::Sent,
               "001",
               QByteArray("\x1b"
                          "001A"),
               -1,
               {}});
    window->FollowTraffic();
    // Each frame is shown twice, as hex bytes and as text with control characters named. Addresses
    // are padded, so "01" and "001" keep the bytes aligned. With -1 as its time, a sent frame ends
    // without a "ms" part.
    const QString poll =
        "10:00:01.005  Poll  TX  01   01 54 30 31 3A 58 0D 41 42   <SOH>T01:X<CR>AB";
    const QString message = "10:00:02.005  Msg   TX  001  1B 30 30 31 41   <ESC>001A";
    EXPECT_EQ(window->ShownText(), poll + "\n" + message);

    window->findChild<QCheckBox*>("m_chkPollLine")->setChecked(false);
    EXPECT_EQ(window->ShownText(), message);
    // The filters only hide frames: once the box is ticked again, the earlier poll frame is back
    // without a new push.
    window->findChild<QCheckBox*>("m_chkPollLine")->setChecked(true);
    auto* displays = window->findChild<QComboBox*>("m_cboDisplay");
    displays->setCurrentIndex(displays->findText("01"));
    EXPECT_EQ(window->ShownText(), poll);
    displays->setCurrentIndex(0);

    // Paused, the view stands still; frames taken meanwhile show on resume.
    window->SetPaused(true);
    ring.Push({At(3),
               TrafficLine::Poll,
               TrafficDirection::Received,
               "01",
               QByteArray("01:042\rC2"),
               1.24,
               {}});
    window->FollowTraffic();
    EXPECT_EQ(window->ShownText(), poll + "\n" + message);
    // Resuming brings in the waiting frame by itself, with no further call of FollowTraffic(). Its
    // 1.24 ms is shown with one decimal, as "1.2 ms".
    window->SetPaused(false);
    const QString answer =
        "10:00:03.005  Poll  RX  01   30 31 3A 30 34 32 0D 43 32   01:042<CR>C2   1.2 ms";
    EXPECT_EQ(window->ShownText(), poll + "\n" + message + "\n" + answer);

    QTemporaryDir folder;
    const QString path = folder.filePath("traffic.txt");
    QString error;
    ASSERT_TRUE(window->SaveTo(path, error)) << error.toStdString();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file holds exactly the shown text in UTF-8, with a line end added after the last frame.
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), poll + "\n" + message + "\n" + answer + "\n");
    // SaveTo() does not create the folder that is not there; it returns false.
    EXPECT_FALSE(window->SaveTo(folder.filePath("missing/traffic.txt"), error));

    window->findChild<QPushButton*>("m_btnClear")->click();
    EXPECT_EQ(window->ShownText(), "");
    // The window is destroyed while the ring still exists, since it has to detach from it.
    window.reset();
    EXPECT_FALSE(ring.Attached());
}

} // namespace
} // namespace pollara
