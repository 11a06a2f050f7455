#pragma once
// Records every finished poll pass into the history on a writer thread of its own. The poll
// thread only queues the pass's snapshot; the writer gathers what came in for a short while
// and commits it in one transaction, so the poll never waits for the disk: a kill loses at
// most the batch being gathered (a quarter second). It also deletes the polls older than the
// retention or beyond the size bound, at start and every hour, and moves the polls of earlier
// versions into blocks, a slice at a time between the batches.
#include "history/HistoryStore.h"
#include "storage/Environment.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace pollara {

class THistoryRecorder {
  public:
    // Gathering time of one batch: a commit at most this often.
    static constexpr int kBatchMs = 250;
    // Passes held while the disk does not keep up or fails; beyond it the oldest are dropped
    // (counted and reported) rather than let memory grow without bound.
    static constexpr size_t kMaxQueuedPasses = 10000;
    // A batch that failed (or a store that did not open) is tried again after this pause,
    // doubled after each failure up to the longest.
    static constexpr int kRetryFirstMs = 500;
    static constexpr int kRetryLongestMs = 30000;

    // `failed` hears of each failure (on the writer thread), e.g. for the error log.
    THistoryRecorder(const QString& home, int retentionDays,
                     std::function<void(const QString&)> failed = {});
    // Commits what is queued, then ends the writer.
    ~THistoryRecorder();
    THistoryRecorder(const THistoryRecorder&) = delete;
    THistoryRecorder& operator=(const THistoryRecorder&) = delete;

    // Hears every pass of `listeners` until Detach() or destruction.
    void Attach(TPassListeners& listeners);
    void Detach();

    // On the poll thread: queues the pass and returns.
    void Queue(const TPassResultPtr& pass);
    // Waits until every pass queued before the call is committed, or the writer has tried
    // once more since the call and failed (the passes stay queued).
    void Flush();
    // Passes dropped so far because the queue was full.
    uint64_t DroppedPasses() const;
    // Changes the retention and applies it at once, on the writer thread.
    void SetRetentionDays(int days);
    // Bounds the history's size as well ([History] MaxSizeMB): the oldest polls go first.
    void SetMaxSizeMB(int megabytes);
    // Deleting old polls works for at most this long between two batches, so that the
    // passes never wait long behind it.
    static constexpr int kMaintenanceSliceMs = 40;
    // Polls deleted in one transaction.
    static constexpr int64_t kMaintenanceStep = 500;

    // For the service's metrics: passes queued so far, waiting now, and dropped so far.
    struct TCounts {
        uint64_t Queued = 0;
        uint64_t Waiting = 0;
        uint64_t Dropped = 0;
    };
    TCounts Counts() const;

  private:
    // What the poll thread and the writer share. A listener holds it too, so that a pass
    // published while the recorder goes away lands here harmlessly.
    struct TInbox {
        std::mutex Lock;
        std::condition_variable Changed;
        std::deque<TPassResultPtr> Queue;
        uint64_t Queued = 0;       // passes queued so far
        uint64_t Committed = 0;    // of those, passes written (or given up)
        uint64_t Dropped = 0;      // not reported yet
        uint64_t DroppedTotal = 0; // since the start
        uint64_t FailedTries = 0;
        int RetentionDays = 0;
        int MaxSizeMB = THistorySettings::DefaultMaxSizeMB;
        bool RetentionDue = true;
        int FlushWaiters = 0;
        bool Quit = false;

        void Put(const TPassResultPtr& pass);
    };

    void Run();
    void Fail(const QString& text);
    // One slice of deleting the polls older than the retention and beyond the size bound,
    // then of moving the polls of earlier versions into blocks; true while some are left.
    bool DeleteOldPolls(THistoryStore& store, qint64 cutoffMs, int64_t maxBytes, QString& error);

    const QString m_home;
    std::function<void(const QString&)> m_failed;
    std::shared_ptr<TInbox> m_inbox = std::make_shared<TInbox>();
    TPassListeners* m_listeners = nullptr;
    int m_listenerId = 0;
    std::thread m_thread;
};

} // namespace pollara
