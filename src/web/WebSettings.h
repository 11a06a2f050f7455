#pragma once
// How the web page is served: where it listens, where its token and its certificate come
// from. The token itself is never kept here, in the environment file or in any log: only the
// name of the file that holds it, read when the server starts.
#include <QByteArray>
#include <QString>

namespace pollara {

inline constexpr int kWebDefaultPort = 8080;
inline const QString kWebDefaultAddress = QStringLiteral("127.0.0.1");
// The environment variable that may hold the token instead of a file.
inline constexpr char kWebTokenVariable[] = "POLLARA_HTTP_TOKEN";

struct TWebSettings {
    bool Enabled = false;
    QString Address = kWebDefaultAddress;
    int Port = kWebDefaultPort;
    QString TokenFile;
    QString CertificateFile; // PEM, certificate and key; empty: plain HTTP

    bool operator==(const TWebSettings&) const = default;
};

// "[ADDR:]PORT": an IPv4 address (127.0.0.1 when none is given) and a port 1..65535 (0 lets
// the system choose, for tests). False with the reason.
bool ParseWebListen(const QString& text, QString& address, int& port, QString& error);
// 127.0.0.0/8.
bool IsLoopbackAddress(const QString& address);

// The token: the file's first line, or POLLARA_HTTP_TOKEN when no file is named; empty when
// neither. False with the reason when the file cannot be read, or the token is shorter than
// 16 characters.
bool ReadWebToken(const QString& tokenFile, QByteArray& token, QString& error);

// Checks the settings before a start: an address other than loopback needs a token. Fills
// `token`. False with the whole message ("The web page cannot start: ...").
bool PrepareWebAccess(const TWebSettings& settings, QByteArray& token, QString& error);

} // namespace pollara
