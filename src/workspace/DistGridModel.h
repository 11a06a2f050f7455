#pragma once
// Item model of the message display grid: one row per display of the shown list. It keeps the
// texts it last handed out, so that a refresh (ten times a second while messages are sent)
// announces only the cells that changed.
#include "workspace/DistDisplayList.h"

#include <QAbstractTableModel>

#include <mutex>
#include <vector>

namespace pollara {

// The texts of one row. The send thread writes CommStatus and CurrentMessage under
// DisplayLock, so the row is read under it (for a few field copies).
TDistRowTexts ReadDistRow(const TDistributionDisplay& display, std::mutex& displayLock);

class TDistGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // Data of the lamp cell: the display's Active flag.
    static constexpr int LampRole = Qt::UserRole + 1;

    TDistGridModel(std::mutex& displayLock, QObject* parent = nullptr);

    // Shows `list` (nullptr: nothing); every cell is reloaded.
    void SetDisplayList(const TDistDisplayList* list);
    // Rows were added or removed: reload everything.
    void Reload();
    // Reads every record again and signals only the changed cells; returns how many changed.
    int Refresh();
    const TDistRowTexts& Row(int row) const { return m_rows.at(std::size_t(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    std::mutex& m_displayLock;
    const TDistDisplayList* m_list = nullptr;
    std::vector<TDistRowTexts> m_rows;
};

} // namespace pollara
