// The item model of the acquisition grid over a display list.
#include "ui/acquisition/AcqGridModel.h"
#include "workspace/AcqGrid.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pollara;

namespace {

// Checks the grid's item model against display lists built in memory, with neither a window nor a
// line. Put adds a display to the list of its type and returns a reference to it, which stays good
// when the list grows because the list holds pointers. A test hands one list to the model, changes
// a display, the statistics or a cell, and then reads the outcome back through signal spies and
// the model's roles. The lists and the statistics belong to the test and are declared before the
// model, so they outlive it.
TTarsaSeriesDisplay& Put(TAcqDisplayLists& lists, int type, const QString& address,
                         const QString& name = QStringLiteral("x")) {
    auto display = std::make_unique<TTarsaSeriesDisplay>();
    display->DisplayType = static_cast<uint8_t>(type);
    display->DisplayAddress = address;
    display->DisplayName = name;
    lists[type].push_back(std::move(display));
    return *lists[type].back();
}

} // namespace

TEST(AcqGridModelTest, RefreshSignalsOnlyTheCellsThatChanged) {
    TAcqDisplayLists lists;
    TTarsaSeriesDisplay& first = Put(lists, dtCounting, "00", "A");
    Put(lists, dtCounting, "01", "B");
    TAcqGridModel model;
    model.SetDisplayList(&lists[dtCounting], dtCounting);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 8);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Nothing has changed since the list was set, so a refresh counts no cells and stays silent.
    EXPECT_EQ(model.Refresh(), 0);
    EXPECT_EQ(changed.count(), 0);

    {
        // The fields are changed under the display's lock, and the block ends before Refresh is
        // called on the same thread.
        std::lock_guard lock(first.FieldLock);
        first.LiveValues[2] = "42";
        first.CommStatus = "Waiting";
        first.Active = false;
    }
    // Three changed cells are counted but announced by one signal, whose range runs from index 2
    // to index 7 of row 0.
    EXPECT_EQ(model.Refresh(), 3);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, 2));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(0, 7));
    EXPECT_EQ(model.index(0, 2).data().toString(), "42");
    EXPECT_EQ(model.index(0, 7).data(TAcqGridModel::LampRole).toBool(), false);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Count");
}

TEST(AcqGridModelTest, OnlyTheExportCommentIsHandedOn) {
    TAcqDisplayLists lists;
    Put(lists, dtTimer, "00");
    TAcqGridModel model;
    model.SetDisplayList(&lists[dtTimer], dtTimer);
    QSignalSpy edited(&model, &TAcqGridModel::CommentEdited);
    model.setData(model.index(0, 4), "note", Qt::EditRole);  // export comment, column 5
    model.setData(model.index(0, 5), "typed", Qt::EditRole); // reset, column 6
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited[0][1].toString(), "note");
    EXPECT_TRUE(model.flags(model.index(0, 4)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);
}

TEST(AcqGridModelTest, RowToolTipShowsTheDisplaysLinkStatistics) {
    TAcqDisplayLists lists;
    Put(lists, dtCounting, "00");
    Put(lists, dtCounting, "01");
    TLinkStatistics statistics;
    statistics.Record(TrafficLine::Poll, "00", LinkOutcome::Answered, 2.0);
    statistics.Record(TrafficLine::Poll, "00", LinkOutcome::Answered, 4.0);
    statistics.Record(TrafficLine::Poll, "00", LinkOutcome::BadStatus, 3.0,
                      "Packet Failed: Response = 00:1\r");
    TAcqGridModel model;
    model.SetDisplayList(&lists[dtCounting], dtCounting);
    EXPECT_TRUE(model.index(0, 1).data(Qt::ToolTipRole).toString().isEmpty()); // none given
    model.SetLinkStatistics(&statistics);
    const QString tip = model.index(0, 1).data(Qt::ToolTipRole).toString();
    // The last answer time stays at 4.0, so the 3.0 of the bad status does not enter it; the mean
    // is 3.0 with or without it.
    EXPECT_TRUE(tip.startsWith("Queries sent: 3, answers taken: 2\n"
                               "Time-outs: 0, checksum failures: 0, bad status: 1, other: 0\n"
                               "Answer time: last 4.0 ms, mean 3.0 ms, max 4.0 ms\n"
                               "Last failure at "))
        << tip.toStdString();
    // The carriage return that ends the recorded text appears as <CR>.
    EXPECT_TRUE(tip.endsWith(": Packet Failed: Response = 00:1<CR>")) << tip.toStdString();
    EXPECT_EQ(model.index(1, 0).data(Qt::ToolTipRole).toString(), "No link statistics yet");
}
