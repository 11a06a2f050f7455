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

    // A pass (PassCount, WaitForPass) is one walk over all seven lists.

    // The poll protocol on this thread's channel. Each writes its failures to the error log,
    // empties the channel's buffers after a failure, and never throws.
    // Sends the query (without checksum) and collects the answer's value.
    bool PollForData(const QByteArray& query, QByteArray& value);
    bool SendPollQuery(const QByteArray& query);
    bool ReceiveResponse(QByteArray& value);

protected:
    void Execute() override;

private:
    bool ReopenChannelIfNeeded();
    void MarkPolledDisplaysFailed();
    void PollAllDisplays();
    void PollDisplay(TTarsaSeriesDisplay& display);
    void SettleCurrentDisplay(uint8_t state);

    TAcqDisplayLists& DisplayLists;
    std::mutex& DisplayLock;
    bool PauseHandled = false;                // the current pause has closed the channel
    TTarsaSeriesDisplay* m_current = nullptr; // the display most recently taken up
    bool m_channelLost = false;               // closed because its peer or adapter went away
    bool m_lossShown = false;                 // the displays show the lost link
    std::atomic<double> m_lastThreadPollTime{0};
};

} // namespace pollara
