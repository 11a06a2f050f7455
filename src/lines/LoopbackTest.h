#pragma once
// The port test: with the transmit and receive lines of the connector bridged, "12345" is sent
// one character at a time and the same five characters must come back.
//
// The test is one job of the line's owner (LineOwner.h), from the opening of the port to its
// close: it holds the line all that time, so that nothing else (a run starting, a command
// handed over) opens the same port in between. The job does every step and wait on the line's
// thread and reports each to this object's thread (the window's), which never waits. After a
// run that succeeded the port stays open and the job waits for the next run, until ClosePort
// (or the test goes away); a run that failed closes the port and ends the job.
#include "fieldcomm/Channel.h"
#include "fieldcomm/LineOwner.h"
#include "storage/Prompts.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace pollara {

class TLoopbackTest : public QObject {
    Q_OBJECT
  public:
    // The waits of the test. The channel's timer ticks run at 18.2 a second.
    static constexpr int SettleMs = 700;      // after opening, before the first character
    static constexpr int RoomMs = 3956;       // 72 ticks: for room in the output buffer
    static constexpr int PacingMs = 55;       // 1 tick: between two characters
    static constexpr int AnswerWaitMs = 2000; // after the last character, before reading
    static constexpr int DrainMs = 3956;      // 72 ticks: for the output to leave before closing
    static inline const QByteArray TestCharacters = "12345";

    // Warnings go to `prompts`. Without a factory the channel opens the real device. `line` is
    // the owner of the line tested; none: the test has an owner of its own (pollara-cli).
    TLoopbackTest(const ChannelSettings& settings, TPrompts& prompts,
                  ChannelBackendFactory factory = {}, QObject* parent = nullptr,
                  TLineOwner* line = nullptr);
    ~TLoopbackTest() override;

    // The Test button. Does nothing while a run is going on.
    void Run();
    bool IsRunning() const { return m_running; }
    bool IsPortOpen() const { return m_portOpen; }
    // The test's job holds the line (waiting for it, running, or keeping the port open).
    bool HoldsLine() const { return m_session != nullptr; }
    // Abandons a run in progress (it reports nothing more), waits for the output to leave (at
    // most DrainMs) and closes the port, all off this thread; then calls `closed` here.
    // Failures while closing are ignored.
    void ClosePort(std::function<void()> closed);

    const QString& Status() const { return m_status; }
    const QString& CharsSent() const { return m_sent; }
    const QString& CharsReceived() const { return m_received; }

  signals:
    void StatusChanged(const QString& status);
    void CharsSentChanged(const QString& text);
    void CharsReceivedChanged(const QString& text);
    // True when a run starts (Test and Help are disabled), false when it has ended.
    void RunningChanged(bool running);

  private:
    // What the test's job and this object share.
    struct Session;
    // The job's steps, on the line's thread.
    static void RunSession(const std::shared_ptr<Session>& session, Channel& channel,
                           const QString& port);
    static bool RunOnce(Session& session, Channel& channel, const QString& port);
    static void DrainAndClose(Channel& channel);
    void SessionEnded(const std::shared_ptr<TLineReply>& reply);
    void Finish();
    void SetStatus(const QString& status);
    void SetSent(const QString& text);
    void SetReceived(const QString& text);
    QString ComPortNumber() const;

    ChannelSettings m_settings;
    TPrompts& m_prompts;
    std::unique_ptr<TLineOwner> m_ownLine;
    TLineOwner* m_line;
    ChannelBackendFactory m_factory;
    std::shared_ptr<Session> m_session; // the job's, while it holds the line
    quint64 m_sessions = 0;             // sessions begun; a report of an older one is dropped
    std::function<void()> m_closed;     // ClosePort's, once the job has ended
    bool m_running = false;
    bool m_portOpen = false;
    QString m_status = QStringLiteral("Status : ");
    QString m_sent;
    QString m_received;
};

} // namespace pollara
