/*
 * Turns the acquisition displays into a grid for the web page and ties the feed that receives it
 * to the server's start and stop. Attach hands the feed a callback that builds a new grid from the
 * live lists each time it is called. Apply works separately on the server, so changed settings
 * restart it without touching the feed's attachment.
 */
#include "workspace/WebAccess.h"

#include "model/DateTime.h"
#include "workspace/AcqGrid.h"

namespace pollara {

TWebGrid MakeWebGrid(const TAcqDisplayLists& lists) {
    TWebGrid grid;
    for (int type = 0; type < kAcqTypeCount; ++type) {
        TWebGridType shown{AcqTypeBoxLabel(type), {}, {}};
        for (const AcqColumn& column : AcqGridLayout(type).Columns)
            if (column.Kind == AcqColumnKind::Value) {
                shown.Headings << column.Heading;
                shown.Left << bool(column.Alignment & Qt::AlignLeft);
            }
        grid.Types.push_back(std::move(shown));
    }
    // Values are appended in the same column order as the headings above, so the n-th value of a
    // row belongs under the n-th heading of its type.
    for (int type = 0; type < kAcqTypeCount; ++type) {
        const AcqTypeLayout& layout = AcqGridLayout(type);
        for (const auto& display : lists[size_t(type)]) {
            // One snapshot serves the whole row, so its cells, status and poll time agree even if
            // the display changes meanwhile.
            const TTarsaSeriesDisplayFields fields = display->Snapshot();
            TWebGridRow row;
            row.Type = type;
            row.Address = fields.DisplayAddress;
            row.Name = fields.DisplayName;
            // Columns count from 1 for AcqCellText but from 0 in the layout: column 1 reads
            // Columns[0].
            for (int column = 1; column <= layout.ColumnCount(); ++column) {
                const AcqColumnKind kind = layout.Columns[size_t(column - 1)].Kind;
                if (kind == AcqColumnKind::Value)
                    row.Values << AcqCellText(fields, type, column);
                else if (kind == AcqColumnKind::Status)
                    row.Status = AcqCellText(fields, type, column);
            }
            row.Detail = fields.StatusDetail;
            // A zero time, as a pause leaves it, keeps both poll fields at their defaults.
            if (fields.LastPollTime > 0) {
                const QDateTime time = FromDateTime(fields.LastPollTime);
                row.LastPoll = time.toString(Qt::ISODateWithMs);
                row.LastPollMs = time.toMSecsSinceEpoch();
            }
            row.Active = fields.Active;
            row.Failed = fields.CommStatus == status::CommFailed ||
                         fields.CommStatus == status::CommunicationFailure;
            grid.Rows.push_back(std::move(row));
        }
    }
    return grid;
}

// The server is built on m_feed, which is declared first and so outlives it.
TWebAccess::TWebAccess(const TLinkStatistics* links, const QString& home,
                       std::function<TWebServiceCounts()> counts)
    : m_server(m_feed, TWebSources{links, home, std::move(counts)}) {}

TWebAccess::~TWebAccess() {
    Detach();
    Stop();
}

void TWebAccess::Attach(TPassListeners& listeners, const TAcqDisplayLists& lists) {
    m_feed.Attach(listeners, [&lists] { return MakeWebGrid(lists); });
}

void TWebAccess::Detach() {
    m_feed.Detach();
}

// The old server stops first, so after a failure none is running.
bool TWebAccess::Apply(const TWebSettings& settings, QString& error) {
    Stop();
    if (!settings.Enabled) return true;
    QByteArray token;
    if (!PrepareWebAccess(settings, token, error)) return false;
    TWebServerOptions options{settings.Address, settings.Port, token};
    const bool started = m_server.Start(options, error);
    token.fill('\0');
    return started;
}

void TWebAccess::Stop() {
    m_server.Stop();
}

} // namespace pollara
