#pragma once
// pollara-sim's engine: a network of simulated field displays served on TCP ports and
// pseudo-terminals. The poll endpoint answers value queries and device commands as the
// acquisition displays do; the distribution endpoint shows W400 frames. Everything runs on
// one thread of its own (poll() over the sockets), so tests can start it in-process; every
// public method may be called from any thread.
#include "sim/SimConfig.h"
#include <QByteArray>
#include <QStringList>
#include <functional>
#include <memory>

namespace pollara::sim {

class SimServer {
  public:
    explicit SimServer(SimConfig config);
    ~SimServer(); // stops everything
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    bool StartTcp(quint16 port,
                  QString* error); // poll + device command endpoint, 127.0.0.1; 0 = free port
    quint16 TcpPort() const;
    bool StartPty(QString* devicePath, QString* error);      // same endpoint on a pseudo-terminal
    bool StartDistributionTcp(quint16 port, QString* error); // W400 endpoint
    quint16 DistributionTcpPort() const;
    bool StartDistributionPty(QString* devicePath, QString* error);
    void Stop();
    void SetFault(const QString& address, Fault fault);
    void SetValue(const QString& address, int code, const QString& value);
    void SetLatency(int ms);
    void SetFirmware(const QString& address, const QString& firmware);
    std::vector<QByteArray> ReceivedFrames()
        const; // every complete frame received on the poll endpoint, in order, with checksum
    void ClearReceived();
    bool WaitForFrames(size_t count, int timeoutMs)
        const;              // blocks (condition variable) until that many frames were received
    void DropConnections(); // closes every client now (a broken link)
    void SetAccepting(bool accept); // refuse new TCP clients while false (a device that is gone)
    QStringList ShownLines(
        const QString& w400Address) const; // the two 20-char lines a W400 shows ({} if none yet)
    bool WaitForShownChange(const QString& w400Address, int timeoutMs) const;
    int MalformedFrames() const;
    // Times bytes came from one poll client while another, still connected, had talked since
    // both were connected: two hosts on one line at once (logged as "poll line: overlapping
    // traffic: ...").
    int OverlappingTraffic() const;
    QStringList Log() const; // readable log lines of what happened

    // Receives every new log line on the engine's thread, outside its lock (the program
    // prints them). Set it before starting an endpoint.
    void SetLogSink(std::function<void(const QString&)> sink);
    // The state of a display as the network sees it now (configuration, user value).
    bool Display(const QString& address, SimDisplay& display, QString* userValue = nullptr) const;
    // The programming side of a display: its faults, per-byte delay, block lengths (both
    // 400h bytes at first) and the SYSTEM and USERSETUP blocks it holds now, with the number
    // of finish-write requests it has served.
    void SetProgFault(const QString& address, ProgFault fault, int count = 1);
    void SetByteDelay(const QString& address, int ms);
    void SetProgBlockLengths(const QString& address, int systemLength, int userSetupLength);
    bool ProgMemory(const QString& address, QByteArray* system, QByteArray* userSetup,
                    int* finishWrites = nullptr) const;
    // Number of TCP clients connected to either endpoint now.
    int ConnectionCount() const;
    // The poll line's own handling of `bytes` (poll and programming frames) as if a client had
    // sent them, without a socket or the line's timing; what the displays answer, in order.
    // `dropped` is set when a display's fault would break the connection. For the fuzz target.
    QByteArray FeedPollLine(const QByteArray& bytes, bool* dropped = nullptr);

  private:
    struct Engine;
    std::unique_ptr<Engine> m_engine;
};

} // namespace pollara::sim
