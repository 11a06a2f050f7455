#pragma once
// The worker that keeps the live values of all acquisition displays current: it walks the
// seven per-type lists again and again, asks every active, version-scanned display the
// queries its type and firmware support, stores the answers and sets the display's status.
//
// Nothing is locked while the thread waits on the wire. It looks each display up by position
// under DisplayLock and copies what the poll needs; it collects the display's answers with no
// lock held; then it stores them, with the display's status, in one short stretch under
// DisplayLock and the display's FieldLock, so that a message frame (built under DisplayLock)
// sees one whole poll of a display and never half of one. A display deleted meanwhile is
// simply not stored. The order of the locks is set down in model/RecordEdits.h.
#include "fieldcomm/PollExchange.h"
#include "fieldcomm/PollaraThread.h"
#include "model/AcqDisplay.h"
#include "model/DateTime.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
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

    // The poll protocol on this thread's channel (see TPollExchange), with this thread's logs
    // and ResponseTimeoutTicks. Each writes its failures to the error log, empties the channel's
    // buffers after a failure, and never throws.
    bool PollForData(const QByteArray& query, QByteArray& value);
    bool SendPollQuery(const QByteArray& query);
    bool ReceiveResponse(QByteArray& value);

  protected:
    void LoopStarting() override;
    void Idle(uint8_t state) override;
    void Resuming() override { PauseHandled = false; }
    bool RunPass() override;
    void LinkDown() override;
    void ReleaseLine() override;
    QString ReopenedAfterPauseText() const override;
    void LoopEnded() override;
    QString LoopFailureText() const override;

  private:
    TPollExchange& Exchange();
    // What a poll needs of a display's configuration, copied under the locks.
    struct PollTarget {
        QString Address;
        bool Active = false;
        bool VersionInfoObtained = false;
        int Type = 0;
        int Firmware = 0;
        bool AvgRateDisabled = false;
    };
    void PollDisplay(TTarsaSeriesDisplay& display, const PollTarget& target);
    // Runs `change` on the display most recently taken up, under DisplayLock and its
    // FieldLock; nothing when there is none or it has left its list.
    void WithCurrentDisplay(const std::function<void(TTarsaSeriesDisplay&)>& change);
    // Runs `change` on `display` under both locks, if it is still listed.
    void Store(TTarsaSeriesDisplay& display,
               const std::function<void(TTarsaSeriesDisplay&)>& change);

    TAcqDisplayLists& DisplayLists;
    std::mutex& DisplayLock;
    TPollExchange m_exchange;
    bool PauseHandled = false;                // the current pause has closed the channel
    TTarsaSeriesDisplay* m_current = nullptr; // the display most recently taken up
    int m_currentType = 0;                    // and the list it was taken from
    std::atomic<double> m_lastThreadPollTime{0};
};

} // namespace pollara
