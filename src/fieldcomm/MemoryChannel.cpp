/*
 * Joins a channel to a peer in the same process instead of a device. Factory makes backends that
 * share one MemoryPeer: Write keeps the bytes for TakeWritten and hands them to the responder,
 * whose answer goes through Feed to ReadAvailable. The shared state lies under the peer's lock,
 * and m_arrived wakes a waiting reader when bytes come or the link breaks.
 */
#include "fieldcomm/MemoryChannel.h"

#include <chrono>

namespace pollara {

class MemoryBackend : public ChannelBackend {
  public:
    explicit MemoryBackend(std::shared_ptr<MemoryPeer> peer) : m_peer(std::move(peer)) {}
    ~MemoryBackend() override { Close(); }

    bool Open(QString& error) override {
        std::lock_guard lock(m_peer->m_lock);
        if (!m_peer->m_openError.isEmpty()) {
            error = m_peer->m_openError;
            return false;
        }
        m_peer->m_broken = false;
        m_peer->m_channelOpen = true;
        ++m_peer->m_openCount;
        m_opened = true;
        return true;
    }
    void Close() override {
        // A backend that never opened, or has closed already, must leave the shared peer alone, as
        // another backend may be using it.
        if (!m_opened) return;
        m_opened = false;
        std::lock_guard lock(m_peer->m_lock);
        m_peer->m_channelOpen = false;
        m_peer->m_toChannel.clear();
    }
    QByteArray ReadAvailable() override {
        std::lock_guard lock(m_peer->m_lock);
        return std::exchange(m_peer->m_toChannel, {});
    }
    bool WaitForReadyRead(int timeoutMs) override {
        std::unique_lock lock(m_peer->m_lock);
        // A negative time-out counts as 0 and just tests the state. A break ends the wait early
        // too, but with the result false.
        return m_peer->m_arrived.wait_for(
                   lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                   [&] { return !m_peer->m_toChannel.isEmpty() || m_peer->m_broken; }) &&
               !m_peer->m_broken;
    }
    bool Write(const QByteArray& bytes) override {
        MemoryPeer::Responder responder;
        {
            std::lock_guard lock(m_peer->m_lock);
            if (m_peer->m_broken) return false;
            m_peer->m_fromChannel += bytes;
            responder = m_peer->m_responder;
        }
        // Called with the lock free because Feed takes it again. The answer is in place before
        // Write returns; an empty one means the peer stays silent.
        if (responder) m_peer->Feed(responder(bytes));
        return true;
    }
    qint64 BytesToWrite() override { return 0; }
    bool WaitForBytesWritten(int) override { return true; }
    void DiscardDeviceInput() override {}
    void DiscardDeviceOutput() override {}
    bool IsBroken() const override {
        std::lock_guard lock(m_peer->m_lock);
        return m_peer->m_broken;
    }
    QString ErrorString() const override {
        std::lock_guard lock(m_peer->m_lock);
        return m_peer->m_broken ? m_peer->m_brokenReason : QStringLiteral("Unknown error");
    }

  private:
    std::shared_ptr<MemoryPeer> m_peer;
    bool m_opened = false;
};

ChannelBackendFactory MemoryPeer::Factory() {
    // The peer must already be owned by a shared_ptr, or shared_from_this throws. The factory and
    // its backends each hold a share, which keeps the peer alive for them.
    std::shared_ptr<MemoryPeer> self = shared_from_this();
    return [self](const ChannelSettings&) { return std::make_unique<MemoryBackend>(self); };
}

void MemoryPeer::Feed(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    {
        std::lock_guard lock(m_lock);
        if (!m_channelOpen || m_broken) return; // nobody listens
        m_toChannel += bytes;
    }
    m_arrived.notify_all();
}

void MemoryPeer::SetResponder(Responder responder) {
    std::lock_guard lock(m_lock);
    m_responder = std::move(responder);
}

QByteArray MemoryPeer::TakeWritten() {
    std::lock_guard lock(m_lock);
    // Closing or breaking the link does not clear these bytes, so they can still be taken
    // afterwards.
    return std::exchange(m_fromChannel, {});
}

void MemoryPeer::Break(const QString& reason) {
    {
        std::lock_guard lock(m_lock);
        m_broken = true;
        m_brokenReason = reason;
        // Bytes not yet read are lost with the link, and Feed drops new ones until an Open clears
        // the break.
        m_toChannel.clear();
    }
    m_arrived.notify_all();
}

void MemoryPeer::SetOpenError(const QString& error) {
    std::lock_guard lock(m_lock);
    m_openError = error;
}

int MemoryPeer::OpenCount() const {
    std::lock_guard lock(m_lock);
    return m_openCount;
}

bool MemoryPeer::ChannelOpen() const {
    std::lock_guard lock(m_lock);
    return m_channelOpen;
}

} // namespace pollara
