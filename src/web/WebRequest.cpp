/*
 * Wraps one civetweb connection for a handler: the constructor copies the method, path and query
 * into Qt types, while headers and lengths are asked of the library on each call. An answer goes
 * out either whole through Reply, or as a head from Begin followed by Write calls, its end marked
 * by the closing connection. Nothing records that an answer was begun, so a handler must choose
 * one of the two ways and start it once.
 */
#include "web/WebRequest.h"

#include <civetweb.h>

namespace pollara {

namespace {
// Every answer: no caching by proxies, no sniffing, no framing by other sites.
constexpr char kCommonHeaders[] = "Cache-Control: no-store\r\n"
                                  "X-Content-Type-Options: nosniff\r\n"
                                  "X-Frame-Options: DENY\r\n"
                                  "Referrer-Policy: no-referrer\r\n";
} // namespace

const char* StatusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 303:
        return "See Other";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// Keeps the bare connection pointer, so the object must not outlive the handling of its request.
TWebRequest::TWebRequest(mg_connection* connection) : m_connection(connection) {
    const mg_request_info* info = mg_get_request_info(connection);
    m_method = QString::fromLatin1(info->request_method ? info->request_method : "");
    m_path = QString::fromUtf8(info->local_uri ? info->local_uri : "");
    if (info->query_string) {
        QByteArray query(info->query_string);
        // QUrlQuery leaves "+" as it is, so it is turned into a coded space before any decoding. A
        // real plus arrives as %2B and survives: "1+2%2B3" reads as "1 2+3". A time with a +02:00
        // offset must therefore send its plus coded.
        query.replace('+', "%20");
        m_query.setQuery(QString::fromLatin1(query));
    }
}

QByteArray TWebRequest::Header(const char* name) const {
    const char* value = mg_get_header(m_connection, name);
    return value ? QByteArray(value) : QByteArray();
}

int TWebRequest::HeaderCount() const {
    return mg_get_request_info(m_connection)->num_headers;
}

long long TWebRequest::ContentLength() const {
    return mg_get_request_info(m_connection)->content_length;
}

// The extra 1 is the question mark: "/history" with "from=1" gives 8 + 1 + 6 = 15.
size_t TWebRequest::UriLength() const {
    const mg_request_info* info = mg_get_request_info(m_connection);
    return qstrlen(info->request_uri) + (info->query_string ? qstrlen(info->query_string) + 1 : 0);
}

QStringList TWebRequest::QueryValues(const QString& name) const {
    return m_query.allQueryItemValues(name, QUrl::FullyDecoded);
}

// Tells a missing field (no value) from an empty one (empty string); of a repeated field the first
// value counts.
std::optional<QString> TWebRequest::Query(const QString& name) const {
    if (!m_query.hasQueryItem(name)) return std::nullopt;
    return m_query.queryItemValue(name, QUrl::FullyDecoded);
}

void TWebRequest::Reply(int status, const char* type, const QByteArray& body,
                        const QByteArray& headers) {
    const QByteArray head = QByteArray("HTTP/1.1 ") + QByteArray::number(status) + ' ' +
                            StatusText(status) + "\r\nContent-Type: " + type +
                            "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
                            kCommonHeaders + headers + "Connection: close\r\n\r\n";
    mg_write(m_connection, head.constData(), size_t(head.size()));
    // A HEAD answer keeps the Content-Length of the body it leaves out, as HTTP expects.
    if (!Head() && !body.isEmpty()) mg_write(m_connection, body.constData(), size_t(body.size()));
}

void TWebRequest::Begin(int status, const char* type, const QByteArray& headers) {
    const QByteArray head = QByteArray("HTTP/1.1 ") + QByteArray::number(status) + ' ' +
                            StatusText(status) + "\r\nContent-Type: " + type + "\r\n" +
                            kCommonHeaders + headers + "Connection: close\r\n\r\n";
    mg_write(m_connection, head.constData(), size_t(head.size()));
}

// A short write counts as a failure, like a closed connection.
bool TWebRequest::Write(const QByteArray& bytes) {
    if (bytes.isEmpty()) return true;
    return mg_write(m_connection, bytes.constData(), size_t(bytes.size())) == int(bytes.size());
}

} // namespace pollara
