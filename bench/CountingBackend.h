/*
 * Calls go straight through to the wrapped backend; ReadAvailable and Write also add to one
 * running total that the caller owns and can read after the exchange.
 */
#pragma once
// A channel backend that counts the bytes crossing it both ways, around the real one.
#include "fieldcomm/Channel.h"

#include <atomic>
#include <memory>

namespace pollara::bench {

// Counts the bytes that cross the channel both ways.
class CountingBackend : public ChannelBackend {
  public:
    // Takes ownership of `inner`, which must not be null because the calls use it unchecked.
    CountingBackend(std::unique_ptr<ChannelBackend> inner, std::atomic<qint64>& bytes)
        : m_inner(std::move(inner)), m_bytes(bytes) {}
    bool Open(QString& error) override { return m_inner->Open(error); }
    void Close() override { m_inner->Close(); }
    QByteArray ReadAvailable() override {
        QByteArray bytes = m_inner->ReadAvailable();
        // The size is known only after the read; an empty read adds nothing.
        m_bytes += bytes.size();
        return bytes;
    }
    bool WaitForReadyRead(int timeoutMs) override { return m_inner->WaitForReadyRead(timeoutMs); }
    bool Write(const QByteArray& bytes) override {
        // Counted before the inner write and whatever it returns, so a failed write counts in
        // full.
        m_bytes += bytes.size();
        return m_inner->Write(bytes);
    }
    qint64 BytesToWrite() override { return m_inner->BytesToWrite(); }
    bool WaitForBytesWritten(int timeoutMs) override {
        return m_inner->WaitForBytesWritten(timeoutMs);
    }
    void DiscardDeviceInput() override { m_inner->DiscardDeviceInput(); }
    void DiscardDeviceOutput() override { m_inner->DiscardDeviceOutput(); }
    bool IsBroken() const override { return m_inner->IsBroken(); }
    QString ErrorString() const override { return m_inner->ErrorString(); }

  private:
    std::unique_ptr<ChannelBackend> m_inner;
    // Must outlive this backend. It is not reset here, so backends sharing one counter add up.
    std::atomic<qint64>& m_bytes;
};

} // namespace pollara::bench
