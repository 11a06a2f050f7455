// Any bytes as a display's texts (address, name, status, detail, type and value pairs, cut
// at NUL bytes) through the MQTT topic and message builders: the topic has the address as one
// level that reads back to it, and the message is the very text QJsonDocument writes for the
// display's JSON object. The same bytes from a broker pass the stream guard or stop it.
#include "publishing/BrokerRelay.h"
#include "publishing/MqttPublisher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> parts = bytes.split('\0');
    const auto part = [&](qsizetype i) { return QString::fromUtf8(parts.value(i)); };
    TShownDisplay display;
    display.Address = part(0);
    display.Name = part(1);
    display.Status = part(2);
    display.Detail = part(3);
    display.Type = part(4);
    for (qsizetype i = 5; i + 1 < parts.size(); i += 2)
        display.Values.append({part(i), part(i + 1)});

    const QString topic = DisplayTopic(QStringLiteral("plant/line1"), display.Address);
    const QString level = topic.mid(QStringLiteral("plant/line1/acq/").size());
    if (!topic.startsWith(QStringLiteral("plant/line1/acq/")) || level.contains(u'/') ||
        level.contains(u'+') || level.contains(u'#') || level.contains(QChar(0)))
        std::abort();
    if (QUrl::fromPercentEncoding(level.toUtf8()) != display.Address) std::abort();

    const QString time = QStringLiteral("2026-12-16T08:15:02.412+01:00");
    QJsonObject object = ShownDisplayJson(display);
    object.insert(QStringLiteral("time"), time);
    if (DisplayPayload(display, time) != QJsonDocument(object).toJson(QJsonDocument::Compact))
        std::abort();

    TMqttStreamGuard guard(brokerrelay::kMaxIncomingPacketBytes);
    if (!guard.Take(data, qint64(size)) && guard.Announced() >= 0 &&
        guard.Announced() <= brokerrelay::kMaxIncomingPacketBytes)
        std::abort();
    return 0;
}
