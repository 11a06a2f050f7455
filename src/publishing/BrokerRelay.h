#pragma once
// The publisher's only way to the broker: a SOCKS5 relay on the loopback interface, inside the
// process, through which libmosquitto connects. The library keeps a whole incoming packet in
// memory, however large the broker says it is; the relay lets nothing through that a publisher
// never needs. Publishing subscribes to nothing, so the broker only ever answers with a few
// bytes (CONNACK, PUBACK, PINGRESP):
//  - over plain MQTT every packet from the broker is read as it passes, and one announced
//    larger than kMaxIncomingPacketBytes ends the connection before its body comes;
//  - over TLS the packets cannot be seen, so the bytes from the broker are bounded instead:
//    kTlsHandshakeBytes for the handshake, then kTlsBytesPerMinute.
// The relay also finds the broker's host, so that a name lookup never runs on libmosquitto's
// network thread.
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace pollara {

namespace brokerrelay {
constexpr int kMaxIncomingPacketBytes = 4096;
constexpr qint64 kTlsHandshakeBytes = 256 * 1024;
constexpr qint64 kTlsBytesPerMinute = 4096;
} // namespace brokerrelay

// Reads the packets of an MQTT byte stream from the broker as they pass; Take() is false once
// a packet larger than `maxPacket` (its fixed header included) is announced, or the length
// is malformed. `announced` is then the packet's size.
class TMqttStreamGuard {
  public:
    explicit TMqttStreamGuard(qint64 maxPacket) : m_max(maxPacket) {}
    bool Take(const unsigned char* bytes, qint64 count);
    qint64 Announced() const { return m_announced; }

  private:
    qint64 m_max;
    int m_lengthBytes = -1; // -1: at a packet's first byte; else the length bytes read so far
    qint64 m_length = 0;
    qint64 m_multiplier = 1;
    qint64 m_bodyLeft = 0;
    qint64 m_announced = 0;
};

class TBrokerRelay {
  public:
    // `tls`: the stream is TLS (bounded by bytes); `notice` gets why a connection was ended,
    // on the relay's thread.
    TBrokerRelay(bool tls, std::function<void(const QString&)> notice);
    // Ends the relay and its connection. A name lookup under way is not waited for.
    ~TBrokerRelay();
    TBrokerRelay(const TBrokerRelay&) = delete;
    TBrokerRelay& operator=(const TBrokerRelay&) = delete;

    // Listens on 127.0.0.1; false with the reason.
    bool Start(QString& error);
    int Port() const { return m_port; }
    // Why the last connection to the broker failed or was ended ("" when it did not): the
    // publisher tells it instead of the library's "proxy error".
    QString LastFailure() const;

  private:
    struct TShared;
    std::shared_ptr<TShared> m_shared;
    int m_port = 0;
};

} // namespace pollara
