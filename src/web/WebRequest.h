#pragma once
// One request as the server's handlers see it: its path and query, and the ways to answer.
// Used on the server's threads only.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <optional>

struct mg_connection;

namespace pollara {

class TWebRequest {
  public:
    explicit TWebRequest(mg_connection* connection);

    mg_connection* Connection() const { return m_connection; }
    const QString& Method() const { return m_method; }
    bool Head() const { return m_method == QLatin1String("HEAD"); }
    const QString& Path() const { return m_path; }
    QByteArray Header(const char* name) const;
    int HeaderCount() const;
    long long ContentLength() const;
    size_t UriLength() const;
    // Every value of a query field, decoded ("+" is a space).
    QStringList QueryValues(const QString& name) const;
    std::optional<QString> Query(const QString& name) const;

    // A whole answer. `headers` are extra lines, each ending in "\r\n".
    void Reply(int status, const char* type, const QByteArray& body,
               const QByteArray& headers = {});
    // Starts an answer of unknown length (the connection closes at its end).
    void Begin(int status, const char* type, const QByteArray& headers = {});
    // Part of a begun answer; false when the client has gone.
    bool Write(const QByteArray& bytes);

  private:
    mg_connection* m_connection;
    QString m_method;
    QString m_path;
    QUrlQuery m_query;
};

// The status line's text of the codes the server answers with.
const char* StatusText(int status);

} // namespace pollara
