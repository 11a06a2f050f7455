/*
 * Runs an embedded civetweb server that answers read-only requests from the latest feed frames,
 * the link statistics and a table of page assets. Start turns the options into civetweb settings,
 * and civetweb then calls BeginRequest on its own threads, which passes each request through
 * Handle to Admit and, if admitted, to Route. Live pages stay inside ServeStream for as long as
 * they are open, so each holds one server thread. Server threads share the feed and the atomic
 * counters. Stop raises m_stopping and closes the feed before it joins the threads, and Start
 * undoes both before new threads exist.
 */
#include "web/WebServer.h"

#include "web/WebAssets.h"
#include "web/WebRequest.h"
#include "web/WebSettings.h"

#include <civetweb.h>

#include <QDateTime>
#include <QTcpSocket>
#include <QUrl>

#include <chrono>
#include <mutex>
#include <thread>

namespace pollara {

namespace {

constexpr char kTokenCookie[] = "pollara_token";

// Equal in time that depends on the lengths only, never on where the texts differ.
bool SameToken(const QByteArray& given, const QByteArray& token) {
    // A difference in size is put in first because the loop covers only the token's own bytes.
    // Given "abcde" for the token "abcd", all four compared bytes match and only this 1 makes the
    // result false. A shorter text is compared as if filled up with zero bytes.
    unsigned char difference = given.size() == token.size() ? 0 : 1;
    for (qsizetype i = 0; i < token.size(); ++i)
        difference |= (i < given.size() ? uchar(given[i]) : 0) ^ uchar(token[i]);
    return difference == 0;
}

QByteArray CookieValue(const QByteArray& cookies, const char* name) {
    // mg_get_cookie gives a negative length when the cookie is absent or does not fit the buffer.
    // Both cases come back as an empty value, the same as an empty cookie.
    char value[512];
    const int length = mg_get_cookie(cookies.constData(), name, value, sizeof value);
    return length > 0 ? QByteArray(value, length) : QByteArray();
}

// The Host header's name (without its port) is this computer's: a loopback address,
// "localhost", or the address the server listens on. A request without one (HTTP/1.0) passes.
bool HostIsLocal(const QByteArray& header, const QString& address) {
    if (header.isEmpty()) return true;
    QByteArray name = header.trimmed().toLower();
    // An IPv6 address is written in brackets and holds colons itself, so it must be handled before
    // the cut at the last colon below. Of these only the loopback address passes.
    if (name.startsWith('[')) return name.startsWith("[::1]");
    // Cuts the port off, so "localhost:8080" is compared as "localhost".
    if (const qsizetype colon = name.lastIndexOf(':'); colon >= 0) name.truncate(colon);
    return name == "localhost" || name == address.toLatin1() ||
           IsLoopbackAddress(QString::fromLatin1(name));
}

void InitLibrary() {
    // Starting again, or starting a second server in the same process, must not initialise the
    // library a second time.
    static std::once_flag once;
    std::call_once(once, [] { mg_init_library(MG_FEATURES_DEFAULT); });
}

} // namespace

TWebServer::TWebServer(TWebFeed& feed, TWebSources sources)
    : m_feed(feed), m_sources(std::move(sources)) {}

TWebServer::~TWebServer() {
    Stop();
}

bool TWebServer::Start(const TWebServerOptions& options, QString& error) {
    // A running server is ended first, so a second Start is a restart with the new options.
    Stop();
    InitLibrary();
    m_options = options;
    const QByteArray ports = options.Address.toLatin1() + ':' + QByteArray::number(options.Port);
    const QByteArray threads = QByteArray::number(kThreads);
    const QByteArray requestBytes = QByteArray::number(kMaxRequestBytes);
    const QByteArray timeout = QByteArray::number(kRequestTimeoutMs);
    // Names and values alternate, and civetweb reads them up to the null pointer added below. The
    // vector holds bare pointers into the byte arrays above, so those must stay alive and
    // unchanged until mg_start2 has returned.
    std::vector<const char*> settings = {
        "listening_ports", ports.constData(), "num_threads", threads.constData(),
        "max_request_size", requestBytes.constData(), "request_timeout_ms", timeout.constData(),
        "enable_keep_alive", "no", "enable_directory_listing", "no", "tcp_nodelay", "1",
        // A page still open at the stop is not waited for.
        "linger_timeout_ms", "200"};
    settings.push_back(nullptr);

    mg_callbacks callbacks{};
    callbacks.begin_request = &TWebServer::BeginRequest;
    callbacks.log_message = &TWebServer::LogMessage;
    // The `this` given here is what BeginRequest gets back as user_data, so the server object must
    // stay at its place while the context exists.
    mg_init_data init{&callbacks, this, settings.data()};
    char text[256] = {};
    unsigned code = 0;
    mg_error_data failure{&code, text, sizeof text};
    // The flag and the feed are reset before mg_start2 because a page may ask for its stream as
    // soon as the threads run. With the flag still set from an earlier Stop, that stream would end
    // after its headers.
    m_stopping = false;
    m_feed.Reopen();
    m_context = mg_start2(&init, &failure);
    if (!m_context) {
        error = QStringLiteral("The web page cannot start: ") + QString::fromLocal8Bit(text);
        return false;
    }
    mg_server_port bound{};
    // With port 0 the system has chosen the port, so the bound one is asked for. Stop needs the
    // real number too, for its own connection.
    m_port = mg_get_server_ports(m_context, 1, &bound) > 0 ? bound.port : options.Port;
    return true;
}

void TWebServer::Stop() {
    // Makes Stop harmless before a start, after a failed one and when called twice, as the
    // destructor and Start both call it without asking.
    if (!m_context) return;
    // The flag goes up before the feed is closed, so that a stream whose wait ends through the
    // close finds it set and leaves its loop instead of waiting again.
    m_stopping = true;
    m_feed.Close();
    // The server's accepting thread looks at the stop only between two waits of up to two
    // seconds; a connection of our own ends its wait at once.
    const QString host = m_options.Address == QLatin1String("0.0.0.0") ? QStringLiteral("127.0.0.1")
                                                                       : m_options.Address;
    std::thread waker([host, port = m_port] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QTcpSocket socket;
        socket.connectToHost(host, quint16(port));
        socket.waitForConnected(500);
    });
    mg_stop(m_context);
    waker.join();
    m_context = nullptr;
}

QString TWebServer::Url() const {
    return QStringLiteral("%1://%2:%3/").arg(QStringLiteral("http"), m_options.Address).arg(m_port);
}

TWebServerCounts TWebServer::Counts() const {
    // The three counters are read one after the other, so under load they may not belong to the
    // same instant.
    return {m_requests.load(), m_refused.load(), m_streams.load()};
}

int TWebServer::BeginRequest(mg_connection* connection) {
    auto* server = static_cast<TWebServer*>(mg_get_request_info(connection)->user_data);
    return server->Handle(connection);
}

// The server's own messages may quote a request; they are not kept anywhere.
int TWebServer::LogMessage(const mg_connection*, const char*) {
    return 1;
}

int TWebServer::Handle(mg_connection* connection) {
    TWebRequest request(connection);
    // Counted before the access rules, so refused requests are part of this number as well as of
    // m_refused.
    ++m_requests;
    if (Admit(request)) Route(request);
    return 1; // answered here: nothing is ever served from a folder
}

void TWebServer::Refuse(TWebRequest& request, int status, const char* text) {
    ++m_refused;
    QByteArray headers;
    // HTTP asks for these fields with these two statuses: the methods that are allowed, and the
    // way to log in.
    if (status == 405) headers = "Allow: GET, HEAD\r\n";
    if (status == 401) headers = "WWW-Authenticate: Bearer\r\n";
    request.Reply(status, "text/plain; charset=utf-8", QByteArray(text) + '\n', headers);
}

bool TWebServer::Admit(TWebRequest& request) {
    if (request.Method() != QLatin1String("GET") && !request.Head()) {
        Refuse(request, 405, "Only GET and HEAD are taken here.");
        return false;
    }
    // A chunked body announces no length, so the Transfer-Encoding field is checked as well. A
    // stated length of 0 passes.
    if (request.ContentLength() > 0 || !request.Header("Transfer-Encoding").isEmpty()) {
        Refuse(request, 413, "A request here has no body.");
        return false;
    }
    if (request.UriLength() > size_t(kMaxUriLength)) {
        Refuse(request, 414, "The address is too long.");
        return false;
    }
    if (request.HeaderCount() > kMaxHeaders) {
        Refuse(request, 431, "Too many header fields.");
        return false;
    }
    // This branch must come before the comparisons below: against an empty token, a missing cookie
    // would count as equal.
    if (m_options.Token.isEmpty()) {
        // Without a token only this computer is served: a page of another site that has its
        // name made to point here (DNS rebinding) still names that site in its Host.
        if (HostIsLocal(request.Header("Host"), m_options.Address)) return true;
        Refuse(request, 403, "This page is served to this computer only.");
        return false;
    }

    const QByteArray authorization = request.Header("Authorization");
    if (authorization.startsWith("Bearer ") &&
        SameToken(authorization.mid(7).trimmed(), m_options.Token))
        return true;
    if (SameToken(CookieValue(request.Header("Cookie"), kTokenCookie), m_options.Token))
        return true;
    if (const std::optional<QString> token = request.Query(QStringLiteral("token"));
        token && SameToken(token->toUtf8(), m_options.Token)) {
        // A page opened with the token keeps it in a cookie and leaves it out of its address.
        request.Reply(303, "text/plain; charset=utf-8", {},
                      "Location: " + QUrl::toPercentEncoding(request.Path(), "/") +
                          "\r\nSet-Cookie: " + kTokenCookie + '=' + m_options.Token +
                          "; Path=/; HttpOnly; SameSite=Strict" + "\r\n");
        return false;
    }
    Refuse(request, 401, "A token is needed: open the page with ?token=... once.");
    return false;
}

void TWebServer::Route(TWebRequest& request) {
    const QString& path = request.Path();
    if (path == QLatin1String("/api/events")) return ServeStream(request);
    if (path == QLatin1String("/api/grid"))
        return request.Reply(200, "application/json", m_feed.Latest()->GridJson);
    if (path == QLatin1String("/api/displays"))
        return request.Reply(200, "application/json", m_feed.Latest()->PassJson + '\n');
    if (path == QLatin1String("/api/messages"))
        return request.Reply(200, "application/json", m_feed.Latest()->MessagesJson);
    if (path == QLatin1String("/api/links")) return ServeLinks(request);
    if (path == QLatin1String("/api/history")) return ServeHistory(request, false);
    if (path == QLatin1String("/api/history.csv")) return ServeHistory(request, true);
    if (path == QLatin1String("/api/trend")) return ServeTrend(request);
    if (path == QLatin1String("/api/known")) return ServeKnown(request);
    if (path == QLatin1String("/metrics")) return ServeMetrics(request);
    // Assets come after the fixed paths, so an asset with the same path as one of those would not
    // be reached. The policy lets pages load from this server only and allows inline styles but
    // not inline scripts.
    if (const std::optional<TWebAsset> asset = FindWebAsset(path))
        return request.Reply(200, asset->Type, asset->Bytes,
                             "Content-Security-Policy: default-src 'self'; "
                             "style-src 'self' 'unsafe-inline'\r\n");
    Refuse(request, 404, "Nothing here.");
}

// Server-sent events: the grid and the message displays after every change, the latest only
// (a slow page skips what it could not take), and a comment when all is quiet.
void TWebServer::ServeStream(TWebRequest& request) {
    // A HEAD request is answered at once, without taking one of the places for live pages.
    if (request.Head()) return request.Reply(200, "text/event-stream", {});
    // Counting first and testing afterwards keeps two requests at the same moment from both taking
    // the last place. The 65th page sees 65 > 64, gives its count back and is refused. Every later
    // way out must pass the decrement at the end.
    if (++m_streams > kMaxStreams) {
        --m_streams;
        Refuse(request, 503, "Too many live pages are open.");
        return;
    }
    request.Begin(200, "text/event-stream", "X-Accel-Buffering: no\r\n");
    std::shared_ptr<const TWebFeed::TFrame> frame = m_feed.Latest();
    uint64_t serial = 0;
    QByteArray grid;
    QByteArray messages;
    bool open = true;
    while (open && !m_stopping) {
        if (frame) {
            QByteArray out;
            // Both texts start empty, so a new page gets the whole current state at once. Later
            // only the part that differs from what was last sent goes out. The blank line ends an
            // event, and each JSON text must be a single line because only its first line carries
            // the "data: " prefix.
            if (frame->GridJson != grid) out += "event: grid\ndata: " + frame->GridJson + "\n\n";
            if (frame->MessagesJson != messages)
                out += "event: messages\ndata: " + frame->MessagesJson + "\n\n";
            serial = frame->Serial;
            grid = frame->GridJson;
            messages = frame->MessagesJson;
            open = request.Write(out);
        } else {
            // A line that starts with a colon is ignored by the browser. Writing it also shows
            // whether the client is still there, as a failed write ends the loop.
            open = request.Write(": quiet\n\n");
        }
        if (open && !m_stopping) frame = m_feed.WaitNewer(serial, kKeepAliveMs);
    }
    --m_streams;
}

void TWebServer::ServeMetrics(TWebRequest& request) {
    // Each source may be absent and then counts as empty or zero, so the reply is 200 in any case.
    // The request being answered is already included in Counts(), because Handle counts before it
    // routes.
    const std::vector<TLinkCounters> links =
        m_sources.Links ? m_sources.Links->Snapshot() : std::vector<TLinkCounters>();
    const TPassResultPtr pass = m_feed.LatestPass();
    const std::shared_ptr<const TWebGrid> grid = m_feed.LatestGrid();
    TLineTotalsList lines;
    if (m_sources.Links)
        for (const TrafficLine line : {TrafficLine::Poll, TrafficLine::Message})
            lines.emplace_back(line, m_sources.Links->Totals(line));
    const TWebServiceCounts service = m_sources.Counts ? m_sources.Counts() : TWebServiceCounts();
    request.Reply(200, "text/plain; version=0.0.4; charset=utf-8",
                  MetricsText(links, lines, grid.get(), pass ? pass->Pass : 0, service, Counts()));
}

} // namespace pollara
