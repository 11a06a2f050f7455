/*
 * Takes a broker URL apart and puts it together again, moves the publishing settings between
 * memory and their environment section, and fetches the password. A URL is cut into scheme,
 * authority and prefix, checked in that order, and the caller's address is assigned after the last
 * check has passed. Reading and writing both start from a default-constructed TPublishSettings:
 * writing leaves out what equals it, reading passes it as the fallback. The URL text is stored and
 * loaded unparsed, so ParseBrokerUrl is a separate step for whoever connects.
 */
#include "storage/PublishSettings.h"

#include "model/Cp1252.h"
#include "storage/IniFile.h"

#include <QFile>

#include <algorithm>
#include <utility>

namespace pollara {

namespace {

// Applied to host names; a bracketed IPv6 address is checked by its characters alone.
constexpr qsizetype kMaxHostLength = 253;
constexpr qsizetype kMaxPrefixLength = 512;

// Returns false so that a refusal, reason included, is a single return statement in the parsers.
bool Fail(QString& error, const QString& reason) {
    error = reason;
    return false;
}

// The ASCII ranges are spelled out because QChar::isLetter and isDigit would also accept letters
// and digits of other scripts.
bool IsHostChar(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'.' || c == u'_';
}

// The dot admits an IPv4 tail, as in ::ffff:10.0.0.1.
bool IsIpv6Char(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') ||
           c == u':' || c == u'.';
}

// The host and optional port before the prefix.
bool ParseAuthority(QStringView authority, TBrokerAddress& address, QString& error) {
    QStringView host;
    QStringView rest;
    // Brackets are looked for first, because an IPv6 address holds colons itself: "[::1]:1884"
    // gives the host "::1" and the rest ":1884".
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0) return Fail(error, QStringLiteral("the IPv6 address has no closing \"]\""));
        host = authority.mid(1, close - 1);
        rest = authority.mid(close + 1);
        if (host.isEmpty() || !std::all_of(host.begin(), host.end(), IsIpv6Char))
            return Fail(error, QStringLiteral("the IPv6 address is not valid"));
    } else {
        const qsizetype colon = authority.indexOf(u':');
        host = colon < 0 ? authority : authority.left(colon);
        // The rest keeps its colon, as in the bracket case, so both share the port check below:
        // "broker:1884" splits into "broker" and ":1884".
        rest = colon < 0 ? QStringView() : authority.mid(colon);
        if (host.isEmpty()) return Fail(error, QStringLiteral("the address names no host"));
        if (host.size() > kMaxHostLength || !std::all_of(host.begin(), host.end(), IsHostChar))
            return Fail(error, QStringLiteral("the host name is not valid"));
    }
    // With nothing after the host, address.Port keeps the scheme's default, which the caller must
    // have set beforehand.
    if (!rest.isEmpty()) {
        if (!rest.startsWith(u':'))
            return Fail(error, QStringLiteral("the host name is not valid"));
        const QStringView digits = rest.mid(1);
        // The size test comes first since all_of is true for no digits at all, as in "broker:".
        // Five digits at most keep toInt from overflowing; "99999" converts and is then refused by
        // the range check. isDigit alone would accept digits of other scripts.
        bool number = digits.size() >= 1 && digits.size() <= 5 &&
                      std::all_of(digits.begin(), digits.end(),
                                  [](QChar c) { return c.isDigit() && c.unicode() < 128; });
        const int port = number ? digits.toInt() : 0;
        if (port < 1 || port > 65535)
            return Fail(error, QStringLiteral("the port must be a number from 1 to 65535"));
        address.Port = uint16_t(port);
    }
    address.Host = host.toString();
    return true;
}

bool ParsePrefix(QStringView prefix, QString& error) {
    if (prefix.isEmpty())
        return Fail(error, QStringLiteral("the address needs a topic prefix after the host, "
                                          "as in mqtt://broker:1883/plant/line1"));
    if (prefix.size() > kMaxPrefixLength)
        return Fail(error, QStringLiteral("the topic prefix is too long"));
    // "+" and "#" are wildcards in MQTT and may not stand in a topic that is published to.
    // Characters outside the basic plane, which arrive as surrogate pairs, are refused too.
    for (QChar c : prefix)
        if (c == u'+' || c == u'#' || c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSurrogate())
            return Fail(error, QStringLiteral("the topic prefix may not hold \"+\", \"#\" or "
                                              "control characters"));
    // "/plant", "plant/" and "plant//line1" would each make an empty level; the separators around
    // the prefix are added by the code that uses it.
    if (prefix.startsWith(u'/') || prefix.endsWith(u'/') || prefix.contains(u"//"))
        return Fail(error, QStringLiteral("the topic prefix may not have an empty level"));
    return true;
}

} // namespace

bool ParseBrokerUrl(QStringView text, TBrokerAddress& address, QString& error) {
    TBrokerAddress parsed;
    const qsizetype schemeEnd = text.indexOf(u"://");
    // Without "://" the scheme is empty, matches neither name and is refused, so the offset
    // schemeEnd + 3 below is never computed from -1.
    const QStringView scheme = schemeEnd < 0 ? QStringView() : text.left(schemeEnd);
    if (scheme.compare(u"mqtt", Qt::CaseInsensitive) == 0) {
        parsed.Port = kMqttPort;
    } else if (scheme.compare(u"mqtts", Qt::CaseInsensitive) == 0) {
        parsed.Tls = true;
        parsed.Port = kMqttsPort;
    } else {
        return Fail(error,
                    QStringLiteral("the broker address must start with mqtt:// or mqtts://"));
    }
    const QStringView rest = text.mid(schemeEnd + 3);
    // The first slash ends the authority; later ones belong to the prefix. A missing slash leaves
    // the prefix empty, which ParsePrefix refuses.
    const qsizetype slash = rest.indexOf(u'/');
    const QStringView authority = slash < 0 ? rest : rest.left(slash);
    // A password in the address would be kept and shown with it.
    if (authority.contains(u'@'))
        return Fail(error, QStringLiteral("the broker address may not hold a user name or "
                                          "password; set the user name and the password file "
                                          "in the publishing settings"));
    if (!ParseAuthority(authority, parsed, error)) return false;
    parsed.Prefix = slash < 0 ? QString() : rest.mid(slash + 1).toString();
    if (!ParsePrefix(parsed.Prefix, error)) return false;
    address = std::move(parsed);
    return true;
}

QString BrokerUrlText(const TBrokerAddress& address) {
    const QString host = address.Host.contains(u':') ? u'[' + address.Host + u']' : address.Host;
    return (address.Tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) + host + u':' +
           QString::number(address.Port) + u'/' + address.Prefix;
}

QString PublishSectionName() {
    return QStringLiteral("Publishing");
}

void ReadPublishSettings(const TIniFile& ini, TPublishSettings& settings) {
    const TPublishSettings defaults;
    const TIniSection& section = ini.Section(PublishSectionName());
    settings.Enabled = section.ReadBool(u"Enabled", defaults.Enabled);
    settings.BrokerUrl = section.ReadString(u"BrokerUrl", defaults.BrokerUrl);
    settings.CaFile = section.ReadString(u"CaFile", defaults.CaFile);
    settings.UserName = section.ReadString(u"UserName", defaults.UserName);
    settings.PasswordFile = section.ReadString(u"PasswordFile", defaults.PasswordFile);
}

void WritePublishSettings(const TPublishSettings& settings, TIniFile& ini) {
    const TPublishSettings defaults;
    // Must come before AddSection, which would otherwise leave an empty section in a default file.
    if (settings == defaults) return;
    TIniSection& section = ini.AddSection(PublishSectionName());
    if (settings.Enabled != defaults.Enabled) section.WriteBool(u"Enabled", settings.Enabled);
    // Pairs each key with its member. A new text setting needs a row here, a line in
    // ReadPublishSettings under the same key and an entry in PublishSettingsKeepProblem.
    const std::pair<const char16_t*, QString TPublishSettings::*> texts[] = {
        {u"BrokerUrl", &TPublishSettings::BrokerUrl},
        {u"CaFile", &TPublishSettings::CaFile},
        {u"UserName", &TPublishSettings::UserName},
        {u"PasswordFile", &TPublishSettings::PasswordFile},
    };
    for (const auto& [key, field] : texts)
        if (settings.*field != defaults.*field)
            section.WriteString(QStringView(key), settings.*field);
}

// Reports the first setting that is refused, in the order of the table; the names there are used
// for the message alone.
QString PublishSettingsKeepProblem(const TPublishSettings& settings) {
    const std::pair<const char*, const QString*> fields[] = {
        {"broker address", &settings.BrokerUrl},
        {"CA file", &settings.CaFile},
        {"user name", &settings.UserName},
        {"password file", &settings.PasswordFile}};
    for (const auto& [what, text] : fields)
        if (QString problem = Cp1252Refusal(QString::fromLatin1(what), *text); !problem.isEmpty())
            return problem;
    return {};
}

// The password is cleared first, so a failure leaves it empty rather than holding an earlier one.
// An unset environment variable also gives an empty password, but counts as success.
bool ReadBrokerPassword(const TPublishSettings& settings, QString& password, QString& error) {
    password.clear();
    if (settings.PasswordFile.isEmpty()) {
        password = qEnvironmentVariable("POLLARA_MQTT_PASSWORD");
        return true;
    }
    QFile file(settings.PasswordFile);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(error, QStringLiteral("the password file \"") + settings.PasswordFile +
                               QStringLiteral("\" cannot be read: ") + file.errorString());
    // The first line; a password file is small, so a longer one is cut.
    QByteArray line = file.read(4096);
    // Cuts at the line feed and then drops one carriage return, so "abc\r\n" gives "abc"; blanks
    // are kept as part of the password.
    const qsizetype end = line.indexOf('\n');
    if (end >= 0) line.truncate(end);
    if (line.endsWith('\r')) line.chop(1);
    password = QString::fromUtf8(line);
    // The password holds a decoded copy by now, so the bytes of the line are zeroed before the
    // buffer is released.
    line.fill('\0');
    return true;
}

} // namespace pollara
