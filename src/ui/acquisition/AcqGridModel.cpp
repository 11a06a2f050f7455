/*
 * Serves the grid's texts and lamp states from a cache instead of from the live records.
 * SetDisplayList fills the cache inside a model reset; Refresh reads the records again and
 * announces the differences; data() answers from the cache, except for the tool tip, which is
 * looked up when asked for. The list is borrowed: it must outlive its use here or be replaced with
 * nullptr. An edited comment leaves as a signal and shows after a later Refresh.
 */
#include "ui/acquisition/AcqGridModel.h"

namespace pollara {

TAcqGridModel::TAcqGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void TAcqGridModel::SetDisplayList(const TAcqDisplayList* list, int type) {
    beginResetModel();
    m_list = list;
    // Set before the rows are read, since ReadRow takes its columns from the layout of m_type. A
    // type out of range falls back to 0.
    m_type = (type >= 0 && type < kAcqTypeCount) ? type : 0;
    m_rows.clear();
    if (m_list) {
        for (int row = 0; row < static_cast<int>(m_list->size()); ++row)
            m_rows.push_back(ReadRow(row));
    }
    endResetModel();
}

// This is a full model reset, after which a view has no current row; callers select one again.
void TAcqGridModel::Reload() {
    SetDisplayList(m_list, m_type);
}

// One Snapshot serves the whole row, so its texts and its lamp come from the same reading. Layout
// columns count from 1, so column 1 lands in Texts[0].
TAcqGridModel::RowCache TAcqGridModel::ReadRow(int row) const {
    const TTarsaSeriesDisplayFields display = (*m_list)[row]->Snapshot();
    RowCache cache;
    const int columns = Layout().ColumnCount();
    cache.Texts.reserve(columns);
    for (int column = 1; column <= columns; ++column)
        cache.Texts << AcqCellText(display, m_type, column);
    cache.Active = display.Active;
    return cache;
}

int TAcqGridModel::Refresh() {
    if (!m_list) return 0;
    // Rows can't be compared one to one when the counts differ, so everything is reloaded and each
    // cell counts as changed.
    if (m_list->size() != m_rows.size()) {
        Reload();
        return rowCount() * columnCount();
    }
    int changedCells = 0;
    const int lampColumn = Layout().LedColumn - 1;
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        RowCache fresh = ReadRow(row);
        RowCache& old = m_rows[row];
        int first = -1;
        int last = -1;
        for (int column = 0; column < fresh.Texts.size(); ++column) {
            // The lamp cell is compared by its flag, not by its text.
            const bool changed = column == lampColumn ? fresh.Active != old.Active
                                                      : fresh.Texts[column] != old.Texts[column];
            if (changed) {
                if (first < 0) first = column;
                last = column;
                ++changedCells;
            }
        }
        // One signal spans the first to the last changed column: changes in columns 2 and 5
        // announce 2 to 5 but add 2 to the count. The cache is replaced before the signal, because
        // views answer it by calling data().
        if (first >= 0) {
            old = std::move(fresh);
            emit dataChanged(index(row, first), index(row, last));
        }
    }
    return changedCells;
}

int TAcqGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TAcqGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Layout().ColumnCount();
}

QVariant TAcqGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
    const RowCache& row = m_rows[index.row()];
    if (index.column() >= row.Texts.size()) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return row.Texts[index.column()];
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Layout().Columns[index.column()].Alignment);
    case LampRole:
        return row.Active;
    case Qt::ToolTipRole:
        return LinkToolTip(index.row());
    default:
        return {};
    }
}

QString TAcqGridModel::LinkToolTip(int row) const {
    if (!m_linkStatistics || !m_list || row >= static_cast<int>(m_list->size())) return {};
    QString address;
    {
        const TTarsaSeriesDisplay& display = *(*m_list)[row];
        // Held just long enough to copy the address; the statistics are searched after the lock is
        // released.
        std::lock_guard lock(display.FieldLock);
        address = display.DisplayAddress;
    }
    const std::optional<TLinkCounters> counters =
        m_linkStatistics->Find(TrafficLine::Poll, address);
    return counters ? LinkSummaryText(*counters) : QStringLiteral("No link statistics yet");
}

QVariant TAcqGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || section >= columnCount()) return {};
    return Layout().Columns[section].Heading;
}

Qt::ItemFlags TAcqGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() < columnCount() && Layout().Columns[index.column()].Editable)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Returns false even for an accepted comment, because nothing has changed in the model yet: the
// receiver of CommentEdited stores the text and a Refresh brings it into the cache.
bool TAcqGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    // Text typed into the reset cell is not used.
    if (index.column() + 1 == Layout().ExportCommentColumn)
        emit CommentEdited(index.row(), value.toString());
    return false;
}

} // namespace pollara
