#pragma once
// The port test: with the transmit and receive lines of the connector bridged, "12345" is sent
// one character at a time and the same five characters must come back.
//
// The sequence runs on the thread of this object (the window's) as a chain of timed waits, so
// the window keeps painting; every step on the wire is a job of the line's owner (LineOwner.h),
// which opens, uses and closes the channel on its thread, and reports back. The port stays open
// between runs until ClosePort; it is closed on the line's thread when the test goes away.
#include "fieldcomm/Channel.h"
#include "fieldcomm/LineOwner.h"
#include "storage/Prompts.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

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
    // Runs `work` on the channel's thread, then `done` here with its result, or with nothing
    // when it failed unexpectedly. Results of an abandoned run are dropped.
    template <typename Result>
    void OnWire(std::function<Result(Channel&)> work,
                std::function<void(std::optional<Result>)> done);
    // Calls `next` here after `ms`, unless the run has been abandoned meanwhile.
    void After(int ms, std::function<void()> next);

    void OpenPort(std::function<void(bool opened)> done);
    void SendCharacter(int index);
    void ReceiveCharacter(int index);
    void FailAndClose(const QString& warning, const QString& status);
    void UnexpectedFailure();
    void Finish();
    void SetStatus(const QString& status);
    void SetSent(const QString& text);
    void SetReceived(const QString& text);
    QString ComPortNumber() const;

    // Hands the wire steps' results to this object for as long as it lives.
    struct Mailbox;

    ChannelSettings m_settings;
    TPrompts& m_prompts;
    std::unique_ptr<TLineOwner> m_ownLine;
    TLineOwner* m_line;
    std::shared_ptr<Channel> m_channel; // used on the line's thread only
    std::shared_ptr<Mailbox> m_mailbox;
    quint64 m_run = 0; // bumped to abandon what is under way
    bool m_running = false;
    bool m_portOpen = false;
    QString m_status = QStringLiteral("Status : ");
    QString m_sent;
    QString m_received;
};

} // namespace pollara
