// The item model of the acquisition grid over a display list.
#include "app/AcqGrid.h"
#include "ui/acquisition/AcqGridModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pollara;

namespace {

TTarsaSeriesDisplay& Put(TAcqDisplayLists& lists, int type, const QString& address,
                         const QString& name = QStringLiteral("x"))
{
    auto display = std::make_unique<TTarsaSeriesDisplay>();
    display->DisplayType = static_cast<uint8_t>(type);
    display->DisplayAddress = address;
    display->DisplayName = name;
    lists[type].push_back(std::move(display));
    return *lists[type].back();
}

} // namespace

TEST(AcqGridModelTest, RefreshSignalsOnlyTheCellsThatChanged)
{
    TAcqDisplayLists lists;
    TTarsaSeriesDisplay& first = Put(lists, dtCounting, "00", "A");
    Put(lists, dtCounting, "01", "B");
    TAcqGridModel model;
    model.SetDisplayList(&lists[dtCounting], dtCounting);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 8);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_EQ(model.Refresh(), 0);
    EXPECT_EQ(changed.count(), 0);

    {
        std::lock_guard lock(first.FieldLock);
        first.LiveValues[2] = "42";
        first.CommStatus = "Waiting";
        first.Active = false;
    }
    EXPECT_EQ(model.Refresh(), 3);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, 2));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(0, 7));
    EXPECT_EQ(model.index(0, 2).data().toString(), "42");
    EXPECT_EQ(model.index(0, 7).data(TAcqGridModel::LampRole).toBool(), false);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Count");
}

TEST(AcqGridModelTest, OnlyTheExportCommentIsHandedOn)
{
    TAcqDisplayLists lists;
    Put(lists, dtTimer, "00");
    TAcqGridModel model;
    model.SetDisplayList(&lists[dtTimer], dtTimer);
    QSignalSpy edited(&model, &TAcqGridModel::CommentEdited);
    model.setData(model.index(0, 4), "note", Qt::EditRole); // export comment, column 5
    model.setData(model.index(0, 5), "typed", Qt::EditRole); // reset, column 6
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited[0][1].toString(), "note");
    EXPECT_TRUE(model.flags(model.index(0, 4)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);
}
