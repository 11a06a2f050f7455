#pragma once
// Helpers of the field communication tests: byte fixtures, a small display network that
// answers poll queries on a memory peer, waiting for a condition or for a worker's passes.
#include "fieldcomm/Channel.h"
#include "fieldcomm/PollaraThread.h"
#include "model/AcqDisplay.h"
#include "support/DisplayFixtures.h" // MakeDisplay

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace pollara::test {

// A device whose output never leaves its buffer.
class StuckBackend : public ChannelBackend {
  public:
    bool Open(QString&) override { return true; }
    void Close() override {}
    QByteArray ReadAvailable() override { return {}; }
    bool WaitForReadyRead(int) override { return false; }
    bool Write(const QByteArray&) override { return true; }
    qint64 BytesToWrite() override { return 1; }
    bool WaitForBytesWritten(int timeoutMs) override {
        std::unique_lock lock(m_lock);
        m_never.wait_for(lock, std::chrono::milliseconds(timeoutMs)); // the output stays put
        return false;
    }
    void DiscardDeviceInput() override {}
    void DiscardDeviceOutput() override {}
    bool IsBroken() const override { return false; }
    QString ErrorString() const override { return {}; }

  private:
    std::mutex m_lock;
    std::condition_variable m_never;
};

// "01 54 30" -> the bytes 0x01 0x54 0x30.
inline QByteArray Hex(const char* spaced) {
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Polls the condition every few milliseconds until it holds (true) or the time-out passes.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits until the worker has completed `count` more passes; false when a pass does not come
// within the time-out or the worker has ended.
inline bool WaitForPasses(const TPollaraCommThread& worker, int count, int timeoutMs = 10000) {
    const uint64_t target = worker.PassCount() + uint64_t(count);
    while (worker.PassCount() < target)
        if (!worker.WaitForPass(worker.PassCount(), timeoutMs)) return false;
    return true;
}

// The checksum as a display computes it, written here independently of the code under test.
inline QByteArray DisplayChecksum(const QByteArray& text) {
    int sum = 0;
    for (char c : text)
        sum += uint8_t(c);
    return QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).toUpper().rightJustified(2, '0');
}

// Displays answering on a memory peer: address -> value per query code ("" plain, "1".."F").
// Queries for unknown addresses or codes stay unanswered; every query frame is recorded.
class FakeDisplayNetwork {
  public:
    void SetValue(const QString& address, const QString& code, const QByteArray& value) {
        std::lock_guard lock(m_lock);
        m_values[address][code] = value;
    }
    // The display answers every code with the same value.
    void SetAllValues(const QString& address, const QByteArray& value) {
        for (const char* code :
             {"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F"})
            SetValue(address, code, value);
    }
    QList<QByteArray> Queries() {
        std::lock_guard lock(m_lock);
        return m_queries;
    }
    void ClearQueries() {
        std::lock_guard lock(m_lock);
        m_queries.clear();
    }
    // The answer to one written frame: SOH "T" address ":X" code CR checksum.
    QByteArray Answer(const QByteArray& frame) {
        std::lock_guard lock(m_lock);
        m_queries.append(frame);
        const qsizetype colon = frame.indexOf(":X");
        const qsizetype cr = frame.indexOf('\r');
        if (!frame.startsWith("\x01T") || colon < 0 || cr < colon) return {};
        const QString address = QString::fromLatin1(frame.mid(2, colon - 2));
        const QString code = QString::fromLatin1(frame.mid(colon + 2, cr - colon - 2));
        const auto display = m_values.find(address);
        if (display == m_values.end() || !display->second.count(code)) return {};
        const QByteArray framed = address.toLatin1() + ":0" + display->second[code] + '\r';
        return framed + DisplayChecksum(framed);
    }

  private:
    std::mutex m_lock;
    std::map<QString, std::map<QString, QByteArray>> m_values;
    QList<QByteArray> m_queries;
};

} // namespace pollara::test
