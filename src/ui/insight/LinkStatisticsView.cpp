/*
 * Shows the link counters in a sortable table and renews them on a timer. Refresh takes a snapshot
 * of the statistics and gives it to the model's SetRows; the view reads the cells through a sort
 * proxy, which asks the same data method for raw values under SortRole while the view asks for
 * display text. Reset clears the statistics and refreshes at once.
 */
#include "ui/insight/LinkStatisticsView.h"

#include "linklog/TrafficText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace pollara {

namespace {

constexpr int kRefreshMs = 500;

// headerData indexes this by column, so the order must follow the model's column constants and
// there must be cColumnCount entries.
const char* const kHeadings[] = {
    "Line",       "Address", "Name", "Queries", "Answers", "Time-outs",       "Checksum",
    "Bad Status", "Other",   "Last", "Mean",    "Max",     "Last Failure At", "Last Failure"};

} // namespace

TLinkStatisticsModel::TLinkStatisticsModel(NameLookup nameOf, QObject* parent)
    : QAbstractTableModel(parent), m_nameOf(std::move(nameOf)) {}

// With an unchanged row count only dataChanged is sent, which keeps the selection and scroll
// position over the regular refreshes; a model reset would drop the selection. The selection stays
// with the row's position, whichever address that row now holds.
void TLinkStatisticsModel::SetRows(std::vector<TLinkCounters> rows) {
    if (rows.size() == m_rows.size()) {
        m_rows = std::move(rows);
        // Without rows there is no last index to report: rowCount() - 1 would be -1.
        if (!m_rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, cColumnCount - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// The table is flat, so a valid parent, which is a cell, has no rows under it.
int TLinkStatisticsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TLinkStatisticsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : cColumnCount;
}

// Answers the view and the sort proxy from the same rows. Counts are returned as numbers for both,
// so 9 sorts before 10.
QVariant TLinkStatisticsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TLinkCounters& row = m_rows[size_t(index.row())];
    const bool answered = row.AnswersTaken > 0;
    // The range test needs the column constants from cQueries to cMaxMs to stay consecutive; a
    // text column put between them would be right-aligned.
    if (role == Qt::TextAlignmentRole)
        return index.column() >= cQueries && index.column() <= cMaxMs
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    // The tooltip is the summary of the whole row, the same over each of its cells.
    if (role == Qt::ToolTipRole) return LinkSummaryText(row);
    if (role != Qt::DisplayRole && role != SortRole) return {};
    const bool sorting = role == SortRole;
    switch (index.column()) {
    case cLine:
        return TrafficLineName(row.Line);
    case cAddress:
        return row.Address;
    case cName:
        // Called whenever the cell is painted or compared in a sort, so the lookup should be
        // quick. Without one the name is empty.
        return m_nameOf ? m_nameOf(row.Line, row.Address) : QString();
    case cQueries:
        return qulonglong(row.QueriesSent);
    case cAnswers:
        return qulonglong(row.AnswersTaken);
    case cTimeOuts:
        return qulonglong(row.TimeOuts);
    case cChecksum:
        return qulonglong(row.ChecksumFailures);
    case cBadStatus:
        return qulonglong(row.BadStatusAnswers);
    case cOther:
        return qulonglong(row.OtherFailures);
    case cLastMs:
        // Sorting uses the number, because as text "12" would come before "9". A row without
        // answers shows an empty cell but still sorts by its stored number.
        return sorting    ? QVariant(row.LastAnswerMs)
               : answered ? QVariant(AnswerMsText(row.LastAnswerMs))
                          : QVariant();
    case cMeanMs:
        return sorting    ? QVariant(row.MeanAnswerMs)
               : answered ? QVariant(AnswerMsText(row.MeanAnswerMs))
                          : QVariant();
    case cMaxMs:
        return sorting    ? QVariant(row.MaxAnswerMs)
               : answered ? QVariant(AnswerMsText(row.MaxAnswerMs))
                          : QVariant();
    case cLastFailureTime:
        // The shown text has only the time of day, so sorting by it would put yesterday's 23:00
        // after today's 01:00; the raw time keeps them in order.
        if (sorting) return row.LastFailureTime;
        // Zero means that no failure has been recorded, and the cell stays empty.
        return row.LastFailureTime > 0
                   ? QVariant(
                         FromDateTime(row.LastFailureTime).toString(QStringLiteral("HH:mm:ss.zzz")))
                   : QVariant();
    case cLastFailure:
        return TrafficPrintable(row.LastFailureText.toLatin1());
    default:
        return {};
    }
}

QVariant TLinkStatisticsModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= cColumnCount) return {};
    return QString::fromLatin1(kHeadings[section]);
}

// publishingText may be empty; the dialog then has no publishing label and Refresh leaves it out.
TfrmLinkStatistics::TfrmLinkStatistics(TLinkStatistics& statistics,
                                       TLinkStatisticsModel::NameLookup nameOf, QWidget* parent,
                                       std::function<QString()> publishingText)
    : QDialog(parent), m_statistics(statistics), m_publishingText(std::move(publishingText)) {
    setObjectName(QStringLiteral("frmLinkStatistics"));
    setWindowTitle(QStringLiteral("Link Statistics"));
    resize(1000, 420);
    m_model = new TLinkStatisticsModel(std::move(nameOf), this);
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    // Without this the proxy would compare the display texts, and the millisecond and time columns
    // would sort wrongly.
    m_sorted->setSortRole(TLinkStatisticsModel::SortRole);
    m_tblStatistics = new QTableView(this);
    m_tblStatistics->setObjectName(QStringLiteral("m_tblStatistics"));
    m_tblStatistics->setModel(m_sorted);
    m_tblStatistics->setSortingEnabled(true);
    m_tblStatistics->sortByColumn(TLinkStatisticsModel::cAddress, Qt::AscendingOrder);
    m_tblStatistics->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tblStatistics->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tblStatistics->verticalHeader()->hide();
    m_tblStatistics->verticalHeader()->setDefaultSectionSize(20);
    m_tblStatistics->horizontalHeader()->setStretchLastSection(true);

    auto* reset = new QPushButton(QStringLiteral("&Reset"), this);
    reset->setObjectName(QStringLiteral("m_btnReset"));
    reset->setToolTip(QStringLiteral("Start every count again from zero"));
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("m_btnClose"));
    connect(reset, &QPushButton::clicked, this, &TfrmLinkStatistics::m_btnResetClick);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(reset);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tblStatistics);
    if (m_publishingText) {
        m_lblPublishing = new QLabel(this);
        m_lblPublishing->setObjectName(QStringLiteral("m_lblPublishing"));
        m_lblPublishing->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(m_lblPublishing);
    }
    layout->addLayout(buttons);

    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &TfrmLinkStatistics::Refresh);
    m_refresh->start();
    // Fills the table before the columns are sized, so the widths fit real rows and not just
    // headings. Later refreshes leave the widths alone, including those the user has set.
    Refresh();
    m_tblStatistics->resizeColumnsToContents();
}

// Runs on each timer tick, after a reset and once in the constructor. The publishing text is asked
// for anew each time.
void TfrmLinkStatistics::Refresh() {
    m_model->SetRows(m_statistics.Snapshot());
    if (m_lblPublishing) m_lblPublishing->setText(m_publishingText());
}

void TfrmLinkStatistics::m_btnResetClick() {
    m_statistics.Reset();
    // Shows the cleared counts at once instead of at the next tick, up to 500 ms later.
    Refresh();
}

} // namespace pollara
