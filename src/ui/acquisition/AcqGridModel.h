#pragma once
// Item model of the acquisition grid: one row per display of the shown type's list. It keeps
// the texts it last handed out, so that a refresh (ten times a second while polling runs)
// announces only the cells whose text or lamp actually changed.
#include "linklog/LinkStatistics.h"
#include "workspace/AcqGrid.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

namespace pollara {

class TAcqGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // Data of the lamp cell: the display's Active flag.
    static constexpr int LampRole = Qt::UserRole + 1;

    explicit TAcqGridModel(QObject* parent = nullptr);

    // Shows `list` (nullptr: nothing) laid out for `type`; every cell is reloaded.
    void SetDisplayList(const TAcqDisplayList* list, int type);
    // Rows were added or removed from the list shown: reload everything.
    void Reload();
    // Reads every record again (through Snapshot) and signals only the changed cells.
    // Returns the number of cells that changed.
    int Refresh();

    // A row's tool tip shows its display's link statistics from here (none: no tool tip).
    void SetLinkStatistics(const TLinkStatistics* statistics) { m_linkStatistics = statistics; }

    int DisplayType() const { return m_type; }
    const AcqTypeLayout& Layout() const { return AcqGridLayout(m_type); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Only the export comment column takes text; it is handed on, never stored here.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  signals:
    // The user finished editing the export comment of `row` (0-based list index).
    void CommentEdited(int row, const QString& text);

  private:
    struct RowCache {
        QStringList Texts;
        bool Active = true;
    };
    RowCache ReadRow(int row) const;
    QString LinkToolTip(int row) const;

    const TAcqDisplayList* m_list = nullptr;
    int m_type = 0;
    std::vector<RowCache> m_rows;
    const TLinkStatistics* m_linkStatistics = nullptr;
};

} // namespace pollara
