#pragma once
// The web page's server: the live grid, the message displays, the trends, the link
// statistics, a JSON API under /api/ and /metrics, all read-only. It runs on threads of its
// own (an embedded HTTP server, civetweb); what it shows comes from the feed the lines
// publish to, from copies of the link statistics and from its own connections to the
// history, so nothing it does waits on a line or makes a poll wait.
//
// Safe by default: it listens on 127.0.0.1 unless told otherwise; any other address needs a
// token, and a token given is asked of every request (a bearer header, or a cookie the pages
// get from a first visit with ?token=...), compared in constant time and never logged. Only
// GET and HEAD are taken, with no body, a bounded request line and header count; the number
// of connections, of live pages and of history readers is bounded, and a client that does not
// finish its request in time is dropped.
#include "linklog/LinkStatistics.h"
#include "web/WebFeed.h"
#include "web/WebMetrics.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

struct mg_context;
struct mg_connection;

namespace pollara {

class TWebRequest;

// Where the server reads what it shows besides the feed; each may be empty.
struct TWebSources {
    const TLinkStatistics* Links = nullptr;
    QString Home; // the program's directory: its poll history
    // Called on a server thread; must be safe there.
    std::function<TWebServiceCounts()> Counts;
};

struct TWebServerOptions {
    QString Address = QStringLiteral("127.0.0.1");
    int Port = 8080;  // 0: any free port (Port() tells which)
    QByteArray Token; // empty: none asked (loopback only)
};

class TWebServer {
  public:
    static constexpr int kMaxStreams = 64;           // live pages at once
    static constexpr int kThreads = kMaxStreams + 8; // the rest serve the other requests
    static constexpr int kMaxRequestBytes = 8192;    // request line and headers
    static constexpr int kMaxHeaders = 40;
    static constexpr int kMaxUriLength = 2048;
    static constexpr int kRequestTimeoutMs = 10000;
    static constexpr int kMaxHistoryReaders = 2;
    static constexpr int kKeepAliveMs = 15000; // a comment on a quiet stream this often

    TWebServer(TWebFeed& feed, TWebSources sources);
    ~TWebServer();
    TWebServer(const TWebServer&) = delete;
    TWebServer& operator=(const TWebServer&) = delete;

    // False with the whole message ("The web page cannot start: ...").
    bool Start(const TWebServerOptions& options, QString& error);
    // Ends every stream and waits for the server's threads.
    void Stop();
    bool Running() const { return m_context != nullptr; }
    int Port() const { return m_port; }
    // "http://127.0.0.1:8080/"
    QString Url() const;
    TWebServerCounts Counts() const;

  private:
    static int BeginRequest(mg_connection* connection);
    static int LogMessage(const mg_connection* connection, const char* message);
    int Handle(mg_connection* connection);
    // The access rules; false when the request was refused (and answered).
    bool Admit(TWebRequest& request);
    void Route(TWebRequest& request);
    void ServeStream(TWebRequest& request);
    void ServeHistory(TWebRequest& request, bool csv);
    void ServeTrend(TWebRequest& request);
    void ServeKnown(TWebRequest& request);
    void ServeLinks(TWebRequest& request);
    void ServeMetrics(TWebRequest& request);
    void Refuse(TWebRequest& request, int status, const char* text);

    TWebFeed& m_feed;
    TWebSources m_sources;
    TWebServerOptions m_options;
    mg_context* m_context = nullptr;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<uint64_t> m_requests{0};
    std::atomic<uint64_t> m_refused{0};
    std::atomic<int> m_streams{0};
    std::atomic<int> m_historyReaders{0};
};

} // namespace pollara
