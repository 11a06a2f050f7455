#include "publishing/MqttPublisher.h"

#include <QFileInfo>

#include <mosquitto.h>
#ifdef __linux__
#include <pthread.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace pollara {

namespace {

constexpr int kQosDisplay = 0; // the next pass replaces a lost state anyway
constexpr int kQosStatus = 1;
constexpr auto kOfflineWait = std::chrono::seconds(2);

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString MosquittoError(int rc) {
    if (rc == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// The broker's answer to a refused connection, with what the user can do about it.
QString RefusalText(int rc) {
    QString text = QStringLiteral("the broker refused the connection: ") +
                   QString::fromUtf8(mosquitto_connack_string(rc));
    if (rc == 4 || rc == 5 || rc == 134 || rc == 135)
        text += QStringLiteral(" (check the user name and the password)");
    return text;
}

} // namespace

QString DisplayTopic(const QString& prefix, const QString& address) {
    QString level;
    level.reserve(address.size());
    for (QChar c : address) {
        switch (c.unicode()) {
        case u'/':
            level += QStringLiteral("%2F");
            break;
        case u'+':
            level += QStringLiteral("%2B");
            break;
        case u'#':
            level += QStringLiteral("%23");
            break;
        case u'%':
            level += QStringLiteral("%25");
            break;
        case 0:
            level += QStringLiteral("%00");
            break;
        default:
            level += c;
        }
    }
    return prefix + QStringLiteral("/acq/") + level;
}

namespace {

// A JSON string as QJsonDocument writes it: UTF-8, with quote, backslash and control
// characters escaped.
void AppendJsonString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void AppendMember(QByteArray& out, const char* key, const QString& value) {
    out += '"';
    out += key;
    out += "\":";
    AppendJsonString(out, value);
    out += ',';
}

} // namespace

QString PassTimeText(const QDateTime& time) {
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QByteArray DisplayPayload(const TShownDisplay& display, const QString& timeText) {
    // The same text as ShownDisplayJson with "time" through QJsonDocument (keys in order, a
    // repeated value name keeping its last value), written directly: building the document
    // was most of the cost of a pass of many displays.
    std::map<QString, const QString*> values;
    for (const auto& [name, value] : display.Values)
        values[name] = &value;
    QByteArray out;
    out.reserve(160 + 32 * qsizetype(values.size()));
    out += '{';
    AppendMember(out, "address", display.Address);
    AppendMember(out, "detail", display.Detail);
    AppendMember(out, "name", display.Name);
    AppendMember(out, "status", display.Status);
    AppendMember(out, "time", timeText);
    AppendMember(out, "type", display.Type);
    out += "\"values\":{";
    for (const auto& [name, value] : values) {
        AppendJsonString(out, name);
        out += ':';
        AppendJsonString(out, *value);
        out += ',';
    }
    if (!values.empty()) out.chop(1);
    out += "}}";
    return out;
}

TMqttPublisher::TMqttPublisher(TPublisherOptions options)
    : m_options(std::move(options)), m_url(BrokerUrlText(m_options.Broker)),
      m_statusTopic((m_options.Broker.Prefix + QStringLiteral("/status")).toUtf8()) {}

TMqttPublisher::~TMqttPublisher() {
    Stop();
}

bool TMqttPublisher::Start(QString& error) {
    InitLibrary();
    // No client id of our own: the broker's generated one never clashes with another line's.
    m_mosq = mosquitto_new(nullptr, true, this);
    if (!m_mosq) {
        error = QStringLiteral("the MQTT client could not be created");
        return false;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_mosq, &TMqttPublisher::OnConnect);
    mosquitto_disconnect_callback_set(m_mosq, &TMqttPublisher::OnDisconnect);
    mosquitto_publish_callback_set(m_mosq, &TMqttPublisher::OnPublish);
    mosquitto_log_callback_set(m_mosq, &TMqttPublisher::OnLog);
    mosquitto_reconnect_delay_set(m_mosq, unsigned(m_options.MinReconnectSeconds),
                                  unsigned(m_options.MaxReconnectSeconds), true);
    auto fail = [&](const QString& reason) {
        error = reason;
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        return false;
    };
    int rc = mosquitto_will_set(m_mosq, m_statusTopic.constData(), 7, "offline", kQosStatus, true);
    if (rc != MOSQ_ERR_SUCCESS)
        return fail(QStringLiteral("the last will could not be set: ") + MosquittoError(rc));
    if (!m_options.UserName.isEmpty()) {
        QByteArray user = m_options.UserName.toUtf8();
        QByteArray password = m_options.Password.toUtf8();
        rc = mosquitto_username_pw_set(m_mosq, user.constData(),
                                       password.isEmpty() ? nullptr : password.constData());
        password.fill('\0');
        m_options.Password.fill(u'\0');
        m_options.Password.clear();
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(QStringLiteral("the user name was refused: ") + MosquittoError(rc));
    }
    if (m_options.Broker.Tls) {
        if (m_options.CaFile.isEmpty()) {
            // Fails closed: a library without TLS (or without the system's store) must not
            // go on to connect in plain text.
            rc = mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            if (rc != MOSQ_ERR_SUCCESS)
                return fail(
                    QStringLiteral("the system's certificate authorities cannot be used: ") +
                    MosquittoError(rc));
        } else {
            if (!QFileInfo(m_options.CaFile).isReadable())
                return fail(QStringLiteral("the CA file \"") + m_options.CaFile +
                            QStringLiteral("\" cannot be read"));
            rc = mosquitto_tls_set(m_mosq, QFile::encodeName(m_options.CaFile).constData(), nullptr,
                                   nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS)
                return fail(QStringLiteral("TLS could not be set up: ") + MosquittoError(rc));
        }
    }

    // Every connection goes through the relay: nothing larger than a publisher needs reaches
    // the library.
    m_relay = std::make_unique<TBrokerRelay>(m_options.Broker.Tls, nullptr);
    QString relayError;
    if (!m_relay->Start(relayError)) return fail(relayError);
    if (m_relay->Port() > 0) {
        rc = mosquitto_socks5_set(m_mosq, "127.0.0.1", m_relay->Port(), nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(QStringLiteral("the relay to the broker cannot be used: ") +
                        MosquittoError(rc));
    }

    SetState(QStringLiteral("connecting to ") + m_url);
    // The connection starts on the publisher's thread: finding the host may take a while.
    m_thread = std::thread([this] {
#ifdef __linux__
        pthread_setname_np(pthread_self(), "pollara-mqtt"); // as top -H and the benchmark see it
#endif
        if (Connect()) Run();
    });
    return true;
}

bool TMqttPublisher::Connect() {
    // libmosquitto's network thread reconnects a connection it once started, but not one whose
    // first attempt failed at once (a broker not listening yet): that one is tried here.
    int delay = std::max(1, m_options.MinReconnectSeconds);
    while (true) {
        const int rc = mosquitto_connect_async(m_mosq, m_options.Broker.Host.toUtf8().constData(),
                                               m_options.Broker.Port, m_options.KeepAliveSeconds);
        if (rc == MOSQ_ERR_SUCCESS) break;
        SetState(QStringLiteral("cannot reach ") + m_url + QStringLiteral(" (") +
                 MosquittoError(rc) + QStringLiteral("); trying again"));
        std::unique_lock lock(m_inbox->Lock);
        if (m_inbox->Wake.wait_for(lock, std::chrono::seconds(delay),
                                   [&] { return m_inbox->Stopping; }))
            return false;
        delay = std::min(delay * 2, std::max(delay, m_options.MaxReconnectSeconds));
    }
    const int rc = mosquitto_loop_start(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        SetState(QStringLiteral("the network thread could not start: ") + MosquittoError(rc));
        return false;
    }
    m_loopRunning = true;
    return true;
}

void TMqttPublisher::TInbox::Offer(const TPassResultPtr& pass) {
    {
        std::lock_guard lock(Lock);
        if (Next) Dropped += Next->Displays.size(); // never taken: a newer pass came first
        Next = pass;
    }
    Wake.notify_one();
}

void TMqttPublisher::Stop() {
    {
        std::lock_guard lock(m_inbox->Lock);
        m_inbox->Stopping = true;
    }
    m_inbox->Wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
    if (!m_mosq) return;
    const bool connected = m_connected;
    if (connected) {
        // A clean end: the status says so before the connection closes.
        {
            std::lock_guard lock(m_endLock);
            m_ending = true;
        }
        int mid = 0;
        if (mosquitto_publish(m_mosq, &mid, m_statusTopic.constData(), 7, "offline", kQosStatus,
                              true) == MOSQ_ERR_SUCCESS) {
            std::unique_lock lock(m_endLock);
            m_endWake.wait_for(lock, kOfflineWait, [&] {
                return std::find(m_delivered.begin(), m_delivered.end(), mid) != m_delivered.end();
            });
        }
    }
    mosquitto_disconnect(m_mosq);
    // A network thread waiting to reconnect is not woken by the disconnect: it is ended.
    if (m_loopRunning) mosquitto_loop_stop(m_mosq, !connected);
    m_loopRunning = false;
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    m_relay.reset();
    m_connected = false;
}

TPublisherCounts TMqttPublisher::Counts() const {
    return {m_sent.load(), m_inbox->Dropped.load(), m_connected.load()};
}

QString TMqttPublisher::StateText() const {
    std::lock_guard lock(m_stateLock);
    return m_state;
}

void TMqttPublisher::SetState(const QString& text) {
    {
        std::lock_guard lock(m_stateLock);
        if (m_state == text) return;
        m_state = text;
    }
    if (Notice) Notice(text);
}

void TMqttPublisher::Run() {
    TInbox& inbox = *m_inbox;
    std::unique_lock lock(inbox.Lock);
    while (true) {
        inbox.Wake.wait(lock, [&] { return inbox.Stopping || inbox.Next || inbox.FlushDue; });
        if (inbox.Stopping) return;
        const TPassResultPtr pass = std::move(inbox.Next);
        inbox.Next.reset();
        inbox.FlushDue = false;
        const bool resend = std::exchange(inbox.ResendAll, false);
        lock.unlock();
        if (resend) {
            for (auto& [topic, state] : m_topics)
                state.Sent = false;
            m_unsent = m_topics.size();
        }
        if (pass) Keep(*pass);
        Flush();
        lock.lock();
    }
}

void TMqttPublisher::Keep(const TPassResult& pass) {
    const QString& prefix = m_options.Broker.Prefix;
    const QString timeText = PassTimeText(pass.Time);
    for (const TShownDisplay& display : pass.Displays) {
        TTopicState& state = m_topics[DisplayTopic(prefix, display.Address)];
        if (!state.Payload.isNull() && !state.Sent) ++m_inbox->Dropped;
        if (state.Payload.isNull() || state.Sent) ++m_unsent;
        state.Payload = DisplayPayload(display, timeText);
        state.Sent = false;
    }
}

void TMqttPublisher::Flush() {
    if (!m_connected || m_unsent == 0) return;
    for (auto& [topic, state] : m_topics) {
        if (state.Sent) continue;
        const int rc = mosquitto_publish(m_mosq, nullptr, topic.toUtf8().constData(),
                                         int(state.Payload.size()), state.Payload.constData(),
                                         kQosDisplay, true);
        if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST) return; // sent after the reconnect
        state.Sent = true;
        --m_unsent;
        ++(rc == MOSQ_ERR_SUCCESS ? m_sent : m_inbox->Dropped);
    }
}

void TMqttPublisher::OnConnect(mosquitto* mosq, void* self, int rc) {
    auto* publisher = static_cast<TMqttPublisher*>(self);
    {
        std::lock_guard lock(publisher->m_stateLock);
        const bool repeated = rc != 0 && rc == publisher->m_lastConnectResult;
        publisher->m_lastConnectResult = rc;
        if (repeated) return;
    }
    if (rc != 0) {
        publisher->SetState(publisher->m_url + QStringLiteral(": ") + RefusalText(rc));
        return;
    }
    mosquitto_publish(mosq, nullptr, publisher->m_statusTopic.constData(), 6, "online", kQosStatus,
                      true);
    // The whole latest state again: the broker may have restarted without it.
    publisher->m_connected = true;
    {
        std::lock_guard lock(publisher->m_inbox->Lock);
        publisher->m_inbox->FlushDue = true;
        publisher->m_inbox->ResendAll = true;
    }
    publisher->m_inbox->Wake.notify_one();
    publisher->SetState(QStringLiteral("connected to ") + publisher->m_url);
}

void TMqttPublisher::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* publisher = static_cast<TMqttPublisher*>(self);
    const bool wasConnected = publisher->m_connected.exchange(false);
    if (rc == 0) return; // asked for
    // What the relay found (a host not reached, a packet too large) says more than the
    // library's "proxy error".
    const QString relayFailure = publisher->m_relay ? publisher->m_relay->LastFailure() : QString();
    if (wasConnected) {
        publisher->SetState(
            QStringLiteral("lost the connection to ") + publisher->m_url +
            (relayFailure.isEmpty() ? QString() : QStringLiteral(" (") + relayFailure + u')') +
            QStringLiteral("; trying again"));
        return;
    }
    {
        std::lock_guard lock(publisher->m_stateLock);
        if (publisher->m_lastConnectResult > 0) return; // the broker's refusal has been told
    }
    // An attempt that failed before the broker answered (a TLS handshake, a lost connection).
    publisher->SetState(QStringLiteral("cannot reach ") + publisher->m_url + QStringLiteral(" (") +
                        (relayFailure.isEmpty() ? MosquittoError(rc) : relayFailure) +
                        QStringLiteral("); trying again"));
}

void TMqttPublisher::OnLog(mosquitto*, void* self, int level, const char* text) {
    // The network thread's own failures (a certificate the CA file does not vouch for) reach
    // no other callback. libmosquitto never logs the password.
    if (level != MOSQ_LOG_ERR || !text) return;
    auto* publisher = static_cast<TMqttPublisher*>(self);
    publisher->SetState(publisher->m_url + QStringLiteral(": ") + QString::fromUtf8(text) +
                        QStringLiteral("; trying again"));
}

void TMqttPublisher::OnPublish(mosquitto*, void* self, int mid) {
    auto* publisher = static_cast<TMqttPublisher*>(self);
    {
        std::lock_guard lock(publisher->m_endLock);
        if (!publisher->m_ending) return;
        publisher->m_delivered.push_back(mid);
    }
    publisher->m_endWake.notify_all();
}

} // namespace pollara
