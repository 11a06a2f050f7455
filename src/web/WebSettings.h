#pragma once
// The web page's listen address and its token, checked and read when the server starts. The
// token is never kept in the environment file or written to any log: only the name of the
// file that holds it.
#include "storage/WebAccessSettings.h"

#include <QByteArray>
#include <QString>

namespace pollara {

// The environment variable that may hold the token instead of a file.
inline constexpr char kWebTokenVariable[] = "POLLARA_HTTP_TOKEN";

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
