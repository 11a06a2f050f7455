#pragma once
// A display network kept in memory, as the peer of a channel: what the channel writes lands
// here, and what is fed here arrives at the channel. For tests and fuzzing, where a real port
// or socket would only add noise. Thread-safe: a test may feed bytes from another thread.
#include "fieldcomm/Channel.h"

#include <condition_variable>
#include <mutex>

namespace pollara {

class MemoryPeer : public std::enable_shared_from_this<MemoryPeer> {
  public:
    // Answers one write of the channel (a whole frame) with the bytes to send back.
    using Responder = std::function<QByteArray(const QByteArray& written)>;

    static std::shared_ptr<MemoryPeer> Create() {
        return std::shared_ptr<MemoryPeer>(new MemoryPeer);
    }

    // A factory for Channel that connects it to this peer.
    ChannelBackendFactory Factory();

    // Bytes the displays send to the channel.
    void Feed(const QByteArray& bytes);
    void SetResponder(Responder responder);
    // Everything the channel wrote since the last TakeWritten.
    QByteArray TakeWritten();
    // The link goes away (peer closed, adapter pulled) until the channel opens again.
    void Break(const QString& reason = QStringLiteral("The remote host closed the connection"));
    // While set, opening fails with this message; empty lets opening succeed.
    void SetOpenError(const QString& error);
    int OpenCount() const;
    bool ChannelOpen() const;

  private:
    MemoryPeer() = default;
    friend class MemoryBackend;

    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    QByteArray m_toChannel;
    QByteArray m_fromChannel;
    Responder m_responder;
    QString m_openError;
    QString m_brokenReason;
    bool m_broken = false;
    bool m_channelOpen = false;
    int m_openCount = 0;
};

} // namespace pollara
