#pragma once
// The worker that keeps every active W400 display showing its messages: it walks the message
// displays again and again, sends each the frame of its current message, and moves on to the
// next message once the current one has been on show for its play duration. Nothing is read
// back from the displays.
//
// Records are read only under DisplayLock, in short pieces, and never while a frame is being
// sent: the windows change messages, sections and displays through the operations of
// model/RecordEdits.h (which also sets down the order of the locks), which take the same lock.
// A display is looked up again by position after every unlocked stretch, so a deleted one is
// never touched.
#include "fieldcomm/MessageProtocol.h"
#include "fieldcomm/PollaraThread.h"
#include "model/AcqDisplay.h"
#include "model/DateTime.h"
#include "model/DistDisplay.h"

#include <cstdint>
#include <functional>
#include <mutex>

namespace pollara {

// Communication status texts of message displays.
namespace diststatus {
inline const QString Sending = QStringLiteral("Sending");
inline const QString Waiting = QStringLiteral("Waiting");
inline const QString CommFailed = QStringLiteral("Comm. Failed");
inline const QString Inactive = QStringLiteral("Inactive");
inline const QString NoMessages = QStringLiteral("No Messages");
} // namespace diststatus

class TMsgSendThread : public TPollaraCommThread {
  public:
    TMsgSendThread(TAcqDisplayLists& acqDisplayLists, TDistDisplayLists& distDisplayLists,
                   std::mutex& displayLock, TLogFiles& logs, const ChannelSettings& settings,
                   ChannelBackendFactory factory = {});
    ~TMsgSendThread() override;

    // The wall clock of play durations and of the date and time variables. Set before Start;
    // tests replace it to play messages without waiting for them.
    std::function<TDateTime()> Clock = NowDateTime;

    // Called on the worker after every frame it sent, with whether the frame left the channel.
    // Set before Start.
    std::function<void(const W400Frame& frame, bool sent)> FrameSent;

    // One pass over every display of both lists (what the loop does every 100 ms while
    // running). Needs the channel open on the calling thread; the loop calls it on its own.
    void SendPass();

    // Sends one frame and waits (about one second at most) for it to leave the output buffer.
    bool SendMessageText(const QByteArray& frame);

    // A pass (PassCount, WaitForPass) is one SendPass over every display.

  protected:
    void LoopStarting() override;
    void Idle(uint8_t state) override;
    void Resuming() override { m_pausedLogged = false; }
    bool RunPass() override;
    void LoopEnded() override;
    QString LoopFailureText() const override;

  private:
    // One display's turn; false when the list has no display at `index` (any more).
    bool DisplayStep(TDistDisplayList& list, int index);

    TAcqDisplayLists& AcqDisplayLists;
    TDistDisplayLists& DistDisplayLists;
    std::mutex& DisplayLock;
    bool m_pausedLogged = false;
    bool m_sendTimedOut = false; // the last frame did not leave the output buffer in time
    QString m_sendError;         // why the last frame was not sent (the worker's own)
};

} // namespace pollara
