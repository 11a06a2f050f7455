/*
 * Moves finished passes from the thread that publishes them to a writer thread that stores them.
 * Put() adds to the shared inbox; Run() takes the whole queue as a batch under the lock, releases
 * the lock for the disk work, then takes it again to count the batch as committed or to put it
 * back. Flush() compares Queued with Committed, so a pass that leaves the queue for good must be
 * counted in Committed, a dropped one too. The store is a local of Run(), used on the writer
 * thread alone.
 */
#include "history/HistoryRecorder.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <optional>

namespace pollara {

namespace {
constexpr auto kRetentionEvery = std::chrono::hours(1);
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000LL;
} // namespace

THistoryRecorder::THistoryRecorder(const QString& home, int retentionDays,
                                   std::function<void(const QString&)> failed)
    : m_home(home), m_failed(std::move(failed)) {
    // Set before the thread starts, so no lock is needed here.
    m_inbox->RetentionDays = retentionDays;
    m_thread = std::thread([this] { Run(); });
}

THistoryRecorder::~THistoryRecorder() {
    // Detaching first stops new passes from the listeners. Quit is set under the lock, so the
    // writer cannot miss it between testing its condition and going to sleep. The join comes
    // before the members that Run() uses are destroyed.
    Detach();
    {
        std::lock_guard lock(m_inbox->Lock);
        m_inbox->Quit = true;
    }
    m_inbox->Changed.notify_all();
    m_thread.join();
}

void THistoryRecorder::Attach(TPassListeners& listeners) {
    Detach();
    m_listeners = &listeners;
    m_listenerId =
        listeners.Add([inbox = m_inbox](const TPassResultPtr& pass) { inbox->Put(pass); });
}

void THistoryRecorder::Detach() {
    // The pointer is not owned: the listeners must still exist here, so they have to outlive the
    // recorder or be detached from before they go.
    if (m_listeners) m_listeners->Remove(m_listenerId);
    m_listeners = nullptr;
}

void THistoryRecorder::Queue(const TPassResultPtr& pass) {
    m_inbox->Put(pass);
}

void THistoryRecorder::TInbox::Put(const TPassResultPtr& pass) {
    {
        std::lock_guard lock(Lock);
        Queue.push_back(pass);
        ++Queued;
        // With 10000 passes waiting, one more drops the oldest. It counts as committed, or a
        // Flush() whose target includes it would wait for a pass that never comes.
        if (Queue.size() > kMaxQueuedPasses) {
            Queue.pop_front();
            ++Dropped;
            ++DroppedTotal;
            ++Committed;
        }
    }
    Changed.notify_all();
}

THistoryRecorder::TCounts THistoryRecorder::Counts() const {
    std::lock_guard lock(m_inbox->Lock);
    // A batch the writer has taken but not finished is not in the waiting count, which can thus be
    // 0 while passes are still unwritten.
    return {m_inbox->Queued, uint64_t(m_inbox->Queue.size()), m_inbox->DroppedTotal};
}

void THistoryRecorder::Flush() {
    TInbox& inbox = *m_inbox;
    std::unique_lock lock(inbox.Lock);
    // With 12 passes queued so far and 9 committed, the wait ends once Committed reaches 12;
    // passes queued meanwhile do not move the target. The waiter count makes Run() cut short its
    // gathering and retry waits. Called from the `failed` callback with passes outstanding, this
    // would block the very thread it waits for.
    const uint64_t target = inbox.Queued;
    const uint64_t failed = inbox.FailedTries;
    ++inbox.FlushWaiters;
    inbox.Changed.notify_all();
    inbox.Changed.wait(lock,
                       [&] { return inbox.Committed >= target || inbox.FailedTries > failed; });
    --inbox.FlushWaiters;
}

uint64_t THistoryRecorder::DroppedPasses() const {
    std::lock_guard lock(m_inbox->Lock);
    return m_inbox->DroppedTotal;
}

void THistoryRecorder::SetRetentionDays(int days) {
    {
        std::lock_guard lock(m_inbox->Lock);
        m_inbox->RetentionDays = days;
        m_inbox->RetentionDue = true;
    }
    m_inbox->Changed.notify_all();
}

void THistoryRecorder::SetMaxSizeMB(int megabytes) {
    {
        std::lock_guard lock(m_inbox->Lock);
        m_inbox->MaxSizeMB = megabytes;
        m_inbox->RetentionDue = true;
    }
    m_inbox->Changed.notify_all();
}

// Run() calls this with the inbox lock released, so a callback may use methods that take it, such
// as Counts().
void THistoryRecorder::Fail(const QString& text) {
    if (m_failed) m_failed(text);
}

bool THistoryRecorder::DeleteOldPolls(THistoryStore& store, qint64 cutoffMs, int64_t maxBytes,
                                      QString& error) {
    // False stands for done and for failed alike; `error` tells them apart. After a failure the
    // work rests until retention is next due. The clock is read between steps, so one slow step
    // can run past the slice.
    QElapsedTimer slice;
    slice.start();
    while (slice.elapsed() < kMaintenanceSliceMs) {
        int64_t deleted = 0;
        if (!store.DeleteSomeBefore(cutoffMs, kMaintenanceStep, deleted) ||
            (deleted == 0 && !store.DeleteOldestBeyond(maxBytes, kMaintenanceStep, deleted))) {
            error =
                QStringLiteral("The poll history could not delete old polls: ") + store.LastError();
            return false;
        }
        // Then the polls of earlier versions move into blocks, the oldest first.
        if (deleted == 0 && !store.MigrateSome(kMaintenanceStep, deleted)) {
            error = QStringLiteral("The poll history could not move old polls into blocks: ") +
                    store.LastError();
            return false;
        }
        if (deleted == 0) {
            // Done: the WAL the deletions filled is written back and cut to its limit.
            store.Database().Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            return false;
        }
    }
    return true;
}

void THistoryRecorder::Run() {
    THistoryStore store;
    auto nextRetention = std::chrono::steady_clock::now();
    // After a failure: when the queued passes are tried again, and the pause after that one.
    std::optional<std::chrono::steady_clock::time_point> retryAt;
    int retryMs = kRetryFirstMs;
    bool failing = false;
    // Old polls are deleted a slice at a time between the batches until none is left.
    bool maintenanceLeft = false;
    TInbox& inbox = *m_inbox;
    std::unique_lock lock(inbox.Lock);
    for (;;) {
        // New passes do not end this wait; they queue up and go along with the next try.
        if (retryAt) {
            // A flush or the end tries at once.
            inbox.Changed.wait_until(lock, *retryAt,
                                     [&] { return inbox.Quit || inbox.FlushWaiters > 0; });
        } else {
            inbox.Changed.wait_until(lock, nextRetention, [&] {
                return inbox.Quit || !inbox.Queue.empty() || inbox.RetentionDue || maintenanceLeft;
            });
            // A short wait gathers the passes of a busy line into one commit.
            if (!inbox.Queue.empty())
                inbox.Changed.wait_for(lock, std::chrono::milliseconds(kBatchMs),
                                       [&] { return inbox.Quit || inbox.FlushWaiters > 0; });
        }
        std::vector<TPassResultPtr> batch(inbox.Queue.begin(), inbox.Queue.end());
        inbox.Queue.clear();
        const uint64_t dropped = std::exchange(inbox.Dropped, 0);
        const auto now = std::chrono::steady_clock::now();
        const bool retention = inbox.RetentionDue || now >= nextRetention;
        inbox.RetentionDue = false;
        const int days = inbox.RetentionDays;
        // Widened before multiplying: 4096 MB is 4294967296 bytes, more than a 32-bit int holds.
        const int64_t maxBytes = int64_t(inbox.MaxSizeMB) * 1024 * 1024;
        const bool quit = inbox.Quit;
        lock.unlock();

        if (dropped > 0)
            Fail(QStringLiteral("The poll history fell behind; %1 passes were not recorded.")
                     .arg(dropped));
        bool recorded = true;
        QString error;
        if (!store.IsOpen() && (!batch.empty() || retention) && !store.Open(m_home)) {
            recorded = false;
            error = QStringLiteral("The poll history cannot be opened: ") + store.LastError();
        } else if (!batch.empty() && !store.Record(batch)) {
            recorded = false;
            error = QStringLiteral("The poll history could not record %1 passes: %2")
                        .arg(batch.size())
                        .arg(store.LastError());
        }
        if (store.IsOpen() && (retention || maintenanceLeft)) {
            const qint64 cutoff = QDateTime::currentMSecsSinceEpoch() - qint64(days) * kDayMs;
            // Hides the outer `error` on purpose of scope: a maintenance failure is reported at
            // once and does not count as a failed recording, so it starts no retry.
            QString error;
            maintenanceLeft = DeleteOldPolls(store, cutoff, maxBytes, error);
            if (!error.isEmpty()) Fail(error);
        }
        if (retention) nextRetention = now + kRetentionEvery;
        if (recorded) {
            if (failing) Fail(QStringLiteral("The poll history records again."));
            failing = false;
            retryAt.reset();
            retryMs = kRetryFirstMs;
        } else {
            // Said once while it lasts; the passes are kept and tried again.
            if (!failing) Fail(error + QStringLiteral(" The passes are kept and tried again."));
            failing = true;
            retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryMs);
            // The pauses run 500, 1000, 2000, 4000, 8000 and 16000 ms, then stay at 30000, since
            // 32000 is past the longest.
            retryMs = std::min(retryMs * 2, kRetryLongestMs);
        }

        lock.lock();
        if (recorded) {
            inbox.Committed += batch.size();
        } else if (quit) {
            // The end: what cannot be written now is lost, and said so.
            inbox.Committed += batch.size();
            lock.unlock();
            Fail(QStringLiteral("%1 passes of the poll history were not recorded.")
                     .arg(batch.size()));
            lock.lock();
        } else {
            // Back in front of what came meanwhile, the oldest dropped beyond the bound.
            inbox.Queue.insert(inbox.Queue.begin(), batch.begin(), batch.end());
            while (inbox.Queue.size() > kMaxQueuedPasses) {
                inbox.Queue.pop_front();
                ++inbox.Dropped;
                ++inbox.DroppedTotal;
                ++inbox.Committed;
            }
            ++inbox.FailedTries;
        }
        inbox.Changed.notify_all();
        // `quit` was read when the batch was taken. If Quit came during this round and passes are
        // still queued, one more round tries them before the thread ends.
        if (inbox.Quit && (inbox.Queue.empty() || quit)) return;
    }
}

} // namespace pollara
