#pragma once
// The worker that keeps the live values of all acquisition displays current: it walks the
// seven per-type lists again and again, asks every active, version-scanned display the
// queries its type and firmware support, stores the answers and sets the display's status.
//
// The user interface reads the records at any time through Snapshot(): every read of a
// display's configuration and every write of its live values and status happens here under
// the display's FieldLock, held for a few field copies and never across I/O. DisplayLock is
// held for the whole poll of one display, so that a message never mixes two polls of it.
#include "fieldcomm/PollaraThread.h"
#include "model/AcqDisplay.h"
#include "model/DateTime.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pollara {

class TDataPollThread : public TPollaraCommThread {
public:
    TDataPollThread(TAcqDisplayLists& displayLists, std::mutex& displayLock, TLogFiles& logs,
                    const ChannelSettings& settings, ChannelBackendFactory factory = {});
    ~TDataPollThread() override;

    // When the thread last finished with a display (success or failure); 0 before that.
    TDateTime LastThreadPollTime() const { return m_lastThreadPollTime.load(); }

    // Walks over all seven lists completed so far.
    uint64_t PassCount() const;
    // Blocks until PassCount exceeds `after` (true), or the time-out passes or the thread
    // ends (false).
    bool WaitForPass(uint64_t after, int timeoutMs) const;

    // The poll protocol on this thread's channel. Each writes its failures to the error log,
    // empties the channel's buffers after a failure, and never throws.
    // Sends the query (without checksum) and collects the answer's value.
    bool PollForData(const QByteArray& query, QByteArray& value);
    bool SendPollQuery(const QByteArray& query);
    bool ReceiveResponse(QByteArray& value);

protected:
    void Execute() override;

private:
    bool KeepWalking() const;
    bool ReopenChannelIfNeeded();
    void MarkPolledDisplaysFailed();
    void PollAllDisplays();
    void PollDisplay(TTarsaSeriesDisplay& display);
    void SettleCurrentDisplay(uint8_t state);
    void FinishPass();
    void MarkEnded();

    TAcqDisplayLists& DisplayLists;
    std::mutex& DisplayLock;
    bool PauseHandled = false;                // the current pause has closed the channel
    TTarsaSeriesDisplay* m_current = nullptr; // the display most recently taken up
    bool m_channelLost = false;               // closed because its peer or adapter went away
    bool m_lossShown = false;                 // the displays show the lost link
    std::atomic<double> m_lastThreadPollTime{0};

    mutable std::mutex m_passLock;
    mutable std::condition_variable m_passDone;
    uint64_t m_passCount = 0;
    bool m_ended = false;
};

} // namespace pollara
