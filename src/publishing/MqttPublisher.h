#pragma once
// Sends the displays of every finished poll pass to an MQTT broker: each display's state,
// retained, to "PREFIX/acq/<address>" as one JSON object (its object as `pollara-cli poll
// --format jsonl` prints it, plus "time"), and "online" / "offline" to "PREFIX/status" (the
// broker sends "offline" itself as the last will when the connection is lost without an end).
//
// Nothing here runs on the poll thread but Offer(), which only keeps the pass for the
// publisher's own thread. The network runs on libmosquitto's thread, which reconnects with a
// growing delay while the broker is away. Meanwhile only the latest state of each topic is
// kept (a state replaced before it could be sent counts as dropped); a new connection gets the
// whole latest state again, so a restarted broker has every display at once. Nothing is ever
// subscribed to: the broker cannot send commands to Pollara.
#include "publishing/BrokerRelay.h"
#include "publishing/PassListeners.h"
#include "storage/PublishSettings.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct mosquitto;

namespace pollara {

struct TPublisherOptions {
    TBrokerAddress Broker;
    QString CaFile;   // mqtts: the certificate authority to check the broker with
    QString UserName; // empty: no login
    QString Password;
    int MinReconnectSeconds = 1;
    int MaxReconnectSeconds = 30;
    int KeepAliveSeconds = 30;
};

struct TPublisherCounts {
    uint64_t Sent = 0;
    uint64_t Dropped = 0;
    bool Connected = false;
};

// "PREFIX/acq/<address>": an address is one topic level, so "/", "+", "#" and "%" in it are
// written as "%2F", "%2B", "%23", "%25".
QString DisplayTopic(const QString& prefix, const QString& address);
// The end of a pass in ISO 8601 with milliseconds and its zone ("2026-12-16T08:15:02.412+01:00").
QString PassTimeText(const QDateTime& time);
// One display's message: its JSON object with "time" (`timeText`, the same for every display
// of a pass).
QByteArray DisplayPayload(const TShownDisplay& display, const QString& timeText);

class TMqttPublisher {
  public:
    explicit TMqttPublisher(TPublisherOptions options);
    // A clean end: "offline" is sent when connected, then the connection is closed.
    ~TMqttPublisher();
    TMqttPublisher(const TMqttPublisher&) = delete;
    TMqttPublisher& operator=(const TMqttPublisher&) = delete;

    // Called on the publisher's threads when the connection's state changes ("connected to
    // ...", "the broker refused the connection: ..."); never with the password.
    std::function<void(const QString&)> Notice;

    // Starts the connection (it goes on trying in the background). False with the reason
    // when it cannot even be tried (a CA file that cannot be read, a bad option).
    bool Start(QString& error);
    // On the poll thread: keeps the pass for the publisher's thread and returns.
    void Offer(const TPassResultPtr& pass) { m_inbox->Offer(pass); }
    // The same as a pass listener; it may outlive the publisher safely.
    TPassListener Listener() const {
        return [inbox = m_inbox](const TPassResultPtr& pass) { inbox->Offer(pass); };
    }
    // Sends "offline", closes the connection and ends both threads; also done by the
    // destructor.
    void Stop();

    TPublisherCounts Counts() const;
    // The latest notice ("" before the first).
    QString StateText() const;
    const TBrokerAddress& Broker() const { return m_options.Broker; }

  private:
    struct TTopicState {
        QByteArray Payload;
        bool Sent = false;
    };
    // Shared with the pass listener, which may still hold it after the publisher is gone.
    struct TInbox {
        std::mutex Lock;
        std::condition_variable Wake;
        TPassResultPtr Next;
        bool FlushDue = false;
        bool ResendAll = false; // a new connection: the broker may have lost the retained states
        bool Stopping = false;
        std::atomic<uint64_t> Dropped{0};

        void Offer(const TPassResultPtr& pass);
    };

    // False when Stop came first or the network thread could not start.
    bool Connect();
    void Run();
    void Keep(const TPassResult& pass);
    void Flush();
    void SetState(const QString& text);
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    TPublisherOptions m_options;
    QString m_url;
    QByteArray m_statusTopic;
    mosquitto* m_mosq = nullptr;
    // The way to the broker, which bounds what the broker can send (BrokerRelay.h).
    std::unique_ptr<TBrokerRelay> m_relay;
    bool m_loopRunning = false;
    std::shared_ptr<TInbox> m_inbox = std::make_shared<TInbox>();
    std::thread m_thread;
    // The publisher's thread only.
    std::map<QString, TTopicState> m_topics;
    size_t m_unsent = 0;

    std::atomic<bool> m_connected{false};
    std::atomic<uint64_t> m_sent{0};
    mutable std::mutex m_stateLock;
    QString m_state;
    int m_lastConnectResult = -1; // under m_stateLock; a repeated refusal is told once
    std::mutex m_endLock;
    std::condition_variable m_endWake;
    bool m_ending = false;        // under m_endLock: Stop is sending "offline"
    std::vector<int> m_delivered; // under m_endLock: message ids sent while ending
};

} // namespace pollara
