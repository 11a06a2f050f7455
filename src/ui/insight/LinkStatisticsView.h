#pragma once
// "Link Statistics" (Tools menu): one row per display and line with its link counts and answer
// times, refreshed twice a second from the workers' statistics; sortable by any column, with a
// reset. Below the table, how publishing goes (messages sent and dropped). A view over
// TLinkStatistics; nothing here is saved.
#include "linklog/LinkStatistics.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <functional>
#include <vector>

class QLabel;
class QSortFilterProxyModel;
class QTableView;
class QTimer;

namespace pollara {

class TLinkStatisticsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column {
        cLine,
        cAddress,
        cName,
        cQueries,
        cAnswers,
        cTimeOuts,
        cChecksum,
        cBadStatus,
        cOther,
        cLastMs,
        cMeanMs,
        cMaxMs,
        cLastFailureTime,
        cLastFailure,
        cColumnCount
    };
    // The raw value of a cell, for sorting.
    static constexpr int SortRole = Qt::UserRole;

    // `nameOf` gives a display's name from its line and address (empty when unknown).
    using NameLookup = std::function<QString(TrafficLine, const QString&)>;
    explicit TLinkStatisticsModel(NameLookup nameOf = {}, QObject* parent = nullptr);

    void SetRows(std::vector<TLinkCounters> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    NameLookup m_nameOf;
    std::vector<TLinkCounters> m_rows;
};

class TfrmLinkStatistics : public QDialog {
    Q_OBJECT
  public:
    // `publishingText` gives the publishing line under the table (none when empty).
    TfrmLinkStatistics(TLinkStatistics& statistics, TLinkStatisticsModel::NameLookup nameOf,
                       QWidget* parent = nullptr, std::function<QString()> publishingText = {});

    TLinkStatisticsModel& Model() { return *m_model; }
    // Reads the statistics again (the timer does this twice a second).
    void Refresh();

  private:
    void m_btnResetClick();

    TLinkStatistics& m_statistics;
    TLinkStatisticsModel* m_model = nullptr;
    QSortFilterProxyModel* m_sorted = nullptr;
    QTableView* m_tblStatistics = nullptr;
    QTimer* m_refresh = nullptr;
    std::function<QString()> m_publishingText;
    QLabel* m_lblPublishing = nullptr;
};

} // namespace pollara
