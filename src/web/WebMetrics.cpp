/*
 * Builds the whole metrics text in one buffer from counts the caller has already gathered.
 * MetricsText makes one TWriter and hands it down through WriteLinks and WriteService, so the text
 * comes out in the order of the calls. A metric is written as one Family call and then its Sample
 * calls, because the format wants a metric's samples together under a single header. That is why
 * the display metrics walk the links once per metric and not once per display.
 */
#include "web/WebMetrics.h"

#include <QString>

namespace pollara {

namespace {

// A label value with backslash, quote and line break escaped.
QByteArray LabelValue(const QString& text) {
    // A bare quote would end the label value early and a line break would end the sample, so
    // either one in an address would spoil the text after it. Going byte by byte is sound in
    // UTF-8, where these three ASCII bytes never occur inside a longer sequence. The address A"1
    // becomes A\"1.
    QByteArray out;
    for (const char c : text.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Twelve significant digits keep whole counts exact up to 999999999999; above that they are
// rounded and take an exponent. A time of 1700000000.123 seconds comes out as 1700000000.12.
QByteArray Number(double value) {
    return QByteArray::number(value, 'g', 12);
}

// Any line other than Poll is called distribution. MetricsText writes "acquisition" out by hand
// for the last poll times, so a change of the word here must be made there too, or the series no
// longer match by label.
QByteArray LineName(TrafficLine line) {
    return line == TrafficLine::Poll ? "acquisition" : "distribution";
}

// Checks nothing: the caller must write a name's Family once, before its samples, and finish them
// before the next Family.
class TWriter {
  public:
    void Family(const char* name, const char* type, const char* help) {
        m_text +=
            QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }
    // The labels come ready quoted, escaped and joined by commas, without the braces. With none,
    // the braces are left out as well: "pollara_http_streams 3".
    void Sample(const char* name, const QByteArray& labels, double value) {
        m_text += name;
        if (!labels.isEmpty()) m_text += '{' + labels + '}';
        m_text += ' ' + Number(value) + '\n';
    }
    QByteArray Text() const { return m_text; }

  private:
    QByteArray m_text;
};

// Returned without braces so that WriteLinks can append the failure's kind. The address needs
// escaping; the line's name is one of two fixed words.
QByteArray DisplayLabels(const TLinkCounters& counters) {
    return "line=\"" + LineName(counters.Line) + "\",address=\"" + LabelValue(counters.Address) +
           '"';
}

void WriteLinks(TWriter& out, const std::vector<TLinkCounters>& links) {
    using Count = uint64_t TLinkCounters::*;
    // Pairs the kind label with its counter, so a further kind takes only one more row.
    const std::pair<const char*, Count> failures[] = {
        {"timeout", &TLinkCounters::TimeOuts},
        {"checksum", &TLinkCounters::ChecksumFailures},
        {"bad_status", &TLinkCounters::BadStatusAnswers},
        {"other", &TLinkCounters::OtherFailures},
    };
    out.Family("pollara_display_polls_total", "counter",
               "Queries (or message frames) sent to the display.");
    for (const TLinkCounters& counters : links)
        out.Sample("pollara_display_polls_total", DisplayLabels(counters),
                   double(counters.QueriesSent));
    out.Family("pollara_display_answers_total", "counter",
               "Good answers taken (or frames that left the line).");
    for (const TLinkCounters& counters : links)
        out.Sample("pollara_display_answers_total", DisplayLabels(counters),
                   double(counters.AnswersTaken));
    out.Family("pollara_display_failures_total", "counter", "Failed exchanges by kind.");
    // Zero counts are written too, so a display with three time-outs and no other failure gives 3,
    // 0, 0 and 0, and its series exist before the first failure.
    for (const TLinkCounters& counters : links)
        for (const auto& [kind, count] : failures)
            out.Sample("pollara_display_failures_total",
                       DisplayLabels(counters) + ",kind=\"" + kind + '"', double(counters.*count));
    const std::pair<const char*, double TLinkCounters::*> times[] = {
        {"pollara_display_round_trip_seconds", &TLinkCounters::LastAnswerMs},
        {"pollara_display_round_trip_mean_seconds", &TLinkCounters::MeanAnswerMs},
        {"pollara_display_round_trip_max_seconds", &TLinkCounters::MaxAnswerMs},
    };
    for (const auto& [name, field] : times) {
        out.Family(name, "gauge", "Time from a query to its answer (last, mean, max).");
        // The counters hold milliseconds and the metric names promise seconds: 250 becomes 0.25.
        for (const TLinkCounters& counters : links)
            out.Sample(name, DisplayLabels(counters), counters.*field / 1000.0);
    }
}

void WriteService(TWriter& out, const TWebServiceCounts& service) {
    // A part that does not run leaves out its headers as well as its samples, so the monitoring
    // can tell it from one that runs and has counted nothing. Queued is a running total, hence a
    // counter; Waiting rises and falls, hence a gauge.
    if (service.History) {
        out.Family("pollara_history_queued_passes_total", "counter",
                   "Passes handed to the history's writer.");
        out.Sample("pollara_history_queued_passes_total", {}, double(service.History->Queued));
        out.Family("pollara_history_queue_passes", "gauge", "Passes waiting to be written.");
        out.Sample("pollara_history_queue_passes", {}, double(service.History->Waiting));
        out.Family("pollara_history_dropped_passes_total", "counter",
                   "Passes not recorded because the disk did not keep up.");
        out.Sample("pollara_history_dropped_passes_total", {}, double(service.History->Dropped));
    }
    if (service.Publisher) {
        out.Family("pollara_publisher_sent_messages_total", "counter",
                   "Messages handed to the broker.");
        out.Sample("pollara_publisher_sent_messages_total", {}, double(service.Publisher->Sent));
        out.Family("pollara_publisher_dropped_messages_total", "counter",
                   "Messages dropped while the broker could not take them.");
        out.Sample("pollara_publisher_dropped_messages_total", {},
                   double(service.Publisher->Dropped));
        out.Family("pollara_publisher_connected", "gauge", "1 while connected to the broker.");
        out.Sample("pollara_publisher_connected", {}, service.Publisher->Connected ? 1 : 0);
    }
    // The export's counts are plain numbers that read 0 when unused, so this flag decides whether
    // they are shown.
    if (service.Exporting) {
        out.Family("pollara_export_rows_total", "counter", "Rows written to the export workbook.");
        out.Sample("pollara_export_rows_total", {}, double(service.ExportRows));
        out.Family("pollara_export_failed_saves_total", "counter",
                   "Export errors (saves that failed included).");
        out.Sample("pollara_export_failed_saves_total", {}, double(service.ExportFailedSaves));
    }
}

} // namespace

QByteArray MetricsText(const std::vector<TLinkCounters>& links, const TLineTotalsList& lines,
                       const TWebGrid* grid, uint64_t passes, const TWebServiceCounts& service,
                       const TWebServerCounts& server) {
    TWriter out;
    out.Family("pollara_poll_passes_total", "counter", "Poll passes over every display.");
    out.Sample("pollara_poll_passes_total", {}, double(passes));
    const std::pair<const char*, uint64_t TLineTotals::*> totals[] = {
        {"pollara_line_sent_bytes_total", &TLineTotals::BytesSent},
        {"pollara_line_received_bytes_total", &TLineTotals::BytesReceived},
        {"pollara_line_reconnects_total", &TLineTotals::Reconnects},
    };
    for (const auto& [name, field] : totals) {
        out.Family(name, "counter",
                   "Bytes the line sent, bytes of the answers it took, and the times its channel "
                   "was opened again after the connection was lost.");
        for (const auto& [line, counts] : lines)
            out.Sample(name, "line=\"" + LineName(line) + '"', double(counts.*field));
    }
    WriteLinks(out, links);
    out.Family("pollara_display_last_poll_timestamp_seconds", "gauge",
               "When the display was last polled, in seconds since 1970.");
    // Without a grid the header stands alone. A display not polled yet is skipped, since a sample
    // of 0 would read as a last poll in 1970. The milliseconds become seconds: 1700000000500 gives
    // 1700000000.5.
    if (grid)
        for (const TWebGridRow& row : grid->Rows)
            if (row.LastPollMs > 0)
                out.Sample("pollara_display_last_poll_timestamp_seconds",
                           "line=\"acquisition\",address=\"" + LabelValue(row.Address) + '"',
                           double(row.LastPollMs) / 1000.0);
    WriteService(out, service);
    out.Family("pollara_http_requests_total", "counter", "Requests the web server took.");
    out.Sample("pollara_http_requests_total", {}, double(server.Requests));
    out.Family("pollara_http_refused_requests_total", "counter",
               "Requests refused: no token, malformed, too large, or too many.");
    out.Sample("pollara_http_refused_requests_total", {}, double(server.Refused));
    out.Family("pollara_http_streams", "gauge", "Live pages connected now.");
    out.Sample("pollara_http_streams", {}, server.Streams);
    return out.Text();
}

} // namespace pollara
