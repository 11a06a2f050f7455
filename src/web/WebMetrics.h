#pragma once
// The service's health for the plant's monitoring, in the Prometheus text format: per display
// its polls, answers, failures by kind, last poll time and answer times; the history's and
// the publisher's queues and drops; per line the bytes sent and received and the reconnects; the
// export's rows and failed saves; the web server's own requests. Names start with "pollara_", times
// are in seconds, counters end in "_total", and the only labels are the line, the address and the
// failure's kind.
#include "history/HistoryRecorder.h"
#include "linklog/LinkStatistics.h"
#include "publishing/MqttPublisher.h"
#include "web/WebFeed.h"

#include <QByteArray>

#include <optional>
#include <utility>
#include <vector>

namespace pollara {

// What the program around the server counts; a part it does not run is left out.
struct TWebServiceCounts {
    std::optional<THistoryRecorder::TCounts> History;
    std::optional<TPublisherCounts> Publisher;
    bool Exporting = false;
    uint64_t ExportRows = 0;
    uint64_t ExportFailedSaves = 0;
};

// The server's own counts.
struct TWebServerCounts {
    uint64_t Requests = 0;
    uint64_t Refused = 0; // unauthorised, malformed, too large or too many
    int Streams = 0;      // live pages connected now
};

// Each line's totals, by line.
using TLineTotalsList = std::vector<std::pair<TrafficLine, TLineTotals>>;

QByteArray MetricsText(const std::vector<TLinkCounters>& links, const TLineTotalsList& lines,
                       const TWebGrid* grid, uint64_t passes, const TWebServiceCounts& service,
                       const TWebServerCounts& server);

} // namespace pollara
