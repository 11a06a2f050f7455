/*
 * Checks the listen address and the token before the web server is started. ParseWebListen turns
 * the option's text into an address and a port, and PrepareWebAccess reads the token through
 * ReadWebToken and then demands one for any address that is not loopback. Failures come back as
 * false with a text for the user.
 */
#include "web/WebSettings.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>

namespace pollara {

namespace {
constexpr int kMinTokenLength = 16;
constexpr qint64 kMaxTokenFileBytes = 4096;
} // namespace

bool ParseWebListen(const QString& text, QString& address, int& port, QString& error) {
    const qsizetype colon = text.lastIndexOf(u':');
    // Without a colon the whole text is the port, so "8080" listens on the default address.
    // ":8080" has an empty host and is refused below.
    const QString host = colon < 0 ? kWebDefaultAddress : text.left(colon);
    const QString portText = colon < 0 ? text : text.mid(colon + 1);
    bool ok = false;
    const int number = portText.toInt(&ok);
    if (!ok || number < 0 || number > 65535) {
        error =
            QStringLiteral("--http takes [ADDR:]PORT with a port 0..65535, not \"%1\"").arg(text);
        return false;
    }
    // Four decimal numbers: "1.2.3" is an old short form of 1.2.0.3 that is more likely a typo.
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    QHostAddress parsed;
    if (!dotted.match(host).hasMatch() || !parsed.setAddress(host) ||
        parsed.protocol() != QAbstractSocket::IPv4Protocol) {
        error = QStringLiteral("--http takes an IPv4 address, not \"%1\"").arg(host);
        return false;
    }
    address = parsed.toString();
    port = number;
    return true;
}

bool IsLoopbackAddress(const QString& address) {
    return QHostAddress(address).isLoopback();
}

bool ReadWebToken(const QString& tokenFile, QByteArray& token, QString& error) {
    token.clear();
    if (tokenFile.isEmpty()) {
        token = qgetenv(kWebTokenVariable).trimmed();
    } else {
        QFile file(tokenFile);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("the token file %1 cannot be read: %2")
                        .arg(tokenFile, file.errorString());
            return false;
        }
        // Only the first 4096 bytes are read, and trimming also removes the carriage return of a
        // Windows line end.
        token = file.read(kMaxTokenFileBytes).split('\n').value(0).trimmed();
    }
    // An empty token passes, as it means that none is set; whether that will do depends on the
    // address, which PrepareWebAccess checks.
    if (!token.isEmpty() && token.size() < kMinTokenLength) {
        token.clear();
        error =
            QStringLiteral("the token must be at least %1 characters long").arg(kMinTokenLength);
        return false;
    }
    return true;
}

bool PrepareWebAccess(const TWebSettings& settings, QByteArray& token, QString& error) {
    QString reason;
    // The empty branch is intended: `reason` is already filled, and both failures share the
    // message below.
    if (!ReadWebToken(settings.TokenFile, token, reason)) {
    } else if (token.isEmpty() && !IsLoopbackAddress(settings.Address)) {
        reason = QStringLiteral("an address other than 127.0.0.1 needs a token (a token file or "
                                "%1)")
                     .arg(QString::fromLatin1(kWebTokenVariable));
    } else {
        return true;
    }
    error = QStringLiteral("The web page cannot start: ") + reason;
    return false;
}

} // namespace pollara
