#pragma once
// Where the live values are published: a broker address "mqtt://HOST:PORT/PREFIX" (or
// "mqtts://" for a TLS connection), a CA file to check the broker with, the user name and the
// file the password is read from. The environment keeps them in a section of their own,
// written only when a setting differs from its default. The password itself is never kept:
// it comes from the file named here or from POLLARA_MQTT_PASSWORD when the connection starts.
#include <QString>
#include <QStringView>

#include <cstdint>

namespace pollara {

class TIniFile;

struct TBrokerAddress {
    bool Tls = false;
    QString Host;
    uint16_t Port = 0;
    QString Prefix; // topic levels before "/acq/<address>" and "/status"
};

constexpr uint16_t kMqttPort = 1883;
constexpr uint16_t kMqttsPort = 8883;

// "mqtt://HOST[:PORT]/PREFIX" or "mqtts://HOST[:PORT]/PREFIX"; an IPv6 host in brackets. The
// prefix is one or more topic levels without wildcards. False with the reason otherwise.
bool ParseBrokerUrl(QStringView text, TBrokerAddress& address, QString& error);
// The address written back as a URL, with its port.
QString BrokerUrlText(const TBrokerAddress& address);

struct TPublishSettings {
    bool Enabled = false;
    QString BrokerUrl;
    QString CaFile;       // mqtts only; empty: the system's certificate authorities
    QString UserName;     // empty: no login
    QString PasswordFile; // empty: POLLARA_MQTT_PASSWORD

    bool operator==(const TPublishSettings&) const = default;
};

// The refusal of a setting the environment file cannot keep: one with a character outside
// Windows-1252 (it would be saved as "?"); empty when every setting can be kept.
QString PublishSettingsKeepProblem(const TPublishSettings& settings);

// "Publishing": the environment file's section.
QString PublishSectionName();
void ReadPublishSettings(const TIniFile& ini, TPublishSettings& settings);
// Adds the section with only the keys that differ from their defaults; nothing at all when
// every setting is the default, so a default environment file stays as it was.
void WritePublishSettings(const TPublishSettings& settings, TIniFile& ini);

// The broker password: the first line of PasswordFile when one is named, otherwise
// POLLARA_MQTT_PASSWORD (empty when that is not set). False with the reason when the named
// file cannot be read; the reason never holds the password.
bool ReadBrokerPassword(const TPublishSettings& settings, QString& password, QString& error);

} // namespace pollara
