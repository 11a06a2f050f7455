/*
 * Copies the shown displays into rows of texts and answers the view from those copies, so painting
 * does not take the display lock. SetDisplayList and Reload rebuild all rows in a model reset,
 * while Refresh compares fresh records with the copies. The list is not owned and has to stay
 * alive while it is set here.
 */
#include "workspace/DistGridModel.h"

#include "workspace/AcqDisplayList.h"

namespace pollara {

TDistRowTexts ReadDistRow(const TDistributionDisplay& display, std::mutex& displayLock) {
    TDistRowTexts row;
    int32_t current = 0;
    std::size_t messages = 0;
    {
        std::lock_guard lock(displayLock);
        row.Address = display.DisplayAddress;
        row.Name = display.DisplayName;
        row.CommStatus = display.CommStatus;
        row.Active = display.Active;
        current = display.CurrentMessage;
        messages = display.Messages.size();
    }
    // Padding and number formatting wait until the lock is released, to keep the send thread from
    // waiting on them.
    row.Address = PadAddress(row.Address.trimmed());
    row.MessageCount = QString::number(messages);
    // Widened before adding, so the largest int32_t cannot overflow; a CurrentMessage of 0 shows
    // as "1".
    row.LastMessage = QString::number(qint64(current) + 1);
    return row;
}

TDistGridModel::TDistGridModel(std::mutex& displayLock, QObject* parent)
    : QAbstractTableModel(parent), m_displayLock(displayLock) {}

void TDistGridModel::SetDisplayList(const TDistDisplayList* list) {
    m_list = list;
    Reload();
}

void TDistGridModel::Reload() {
    beginResetModel();
    m_rows.clear();
    if (m_list)
        for (const auto& display : *m_list)
            m_rows.push_back(ReadDistRow(*display, m_displayLock));
    endResetModel();
}

int TDistGridModel::Refresh() {
    // dataChanged cannot announce added or removed rows, so a different count resets the model and
    // counts every cell: 4 rows of 6 columns return 24.
    if (!m_list || m_list->size() != m_rows.size()) {
        Reload();
        return int(m_rows.size()) * kDistColumnCount;
    }
    int changed = 0;
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        TDistRowTexts fresh = ReadDistRow(*(*m_list)[row], m_displayLock);
        if (fresh == m_rows[row]) continue;
        int first = -1;
        int last = -1;
        for (int column = 1; column <= kDistColumnCount; ++column) {
            // The lamp is compared by its flag because Cell gives an empty text for that column.
            const bool differs = column == kDistLampColumn
                                     ? fresh.Active != m_rows[row].Active
                                     : fresh.Cell(column) != m_rows[row].Cell(column);
            if (!differs) continue;
            ++changed;
            // One range per row is signalled: if columns 3 and 5 differ, indexes 2 to 4 are
            // announced, the unchanged one between included, but `changed` grows by 2.
            if (first < 0) first = column - 1;
            last = column - 1;
        }
        // Stored before the signal, because a view answers dataChanged by calling data(), which
        // reads m_rows.
        m_rows[row] = std::move(fresh);
        if (first >= 0) emit dataChanged(index(int(row), first), index(int(row), last));
    }
    return changed;
}

// Cells of a table have no children, so a valid parent gets 0.
int TDistGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TDistGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kDistColumnCount;
}

QVariant TDistGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size())) return {};
    const TDistRowTexts& row = m_rows[std::size_t(index.row())];
    const int column = index.column() + 1;
    switch (role) {
    case Qt::DisplayRole:
        return row.Cell(column);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(DistColumnAlignment(column));
    // Answered for every column of the row, not just the lamp's.
    case LampRole:
        return row.Active;
    default:
        return {};
    }
}

QVariant TDistGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return DistColumnHeading(section + 1);
}

Qt::ItemFlags TDistGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable; // browse only
}

} // namespace pollara
