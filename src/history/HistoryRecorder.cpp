#include "history/HistoryRecorder.h"

#include <QDateTime>

#include <chrono>

namespace pollara {

namespace {
constexpr auto kRetentionEvery = std::chrono::hours(1);
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000LL;
} // namespace

THistoryRecorder::THistoryRecorder(const QString& home, int retentionDays,
                                   std::function<void(const QString&)> failed)
    : m_home(home), m_failed(std::move(failed)) {
    m_inbox->RetentionDays = retentionDays;
    m_thread = std::thread([this] { Run(); });
}

THistoryRecorder::~THistoryRecorder() {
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
    return {m_inbox->Queued, uint64_t(m_inbox->Queue.size()), m_inbox->DroppedTotal};
}

void THistoryRecorder::Flush() {
    TInbox& inbox = *m_inbox;
    std::unique_lock lock(inbox.Lock);
    const uint64_t target = inbox.Queued;
    ++inbox.FlushWaiters;
    inbox.Changed.notify_all();
    inbox.Changed.wait(lock, [&] { return inbox.Committed >= target; });
    --inbox.FlushWaiters;
}

void THistoryRecorder::SetRetentionDays(int days) {
    {
        std::lock_guard lock(m_inbox->Lock);
        m_inbox->RetentionDays = days;
        m_inbox->RetentionDue = true;
    }
    m_inbox->Changed.notify_all();
}

void THistoryRecorder::Fail(const QString& text) {
    if (m_failed) m_failed(text);
}

void THistoryRecorder::Run() {
    THistoryStore store;
    if (!store.Open(m_home))
        Fail(QStringLiteral("The poll history cannot be opened: ") + store.LastError());
    auto nextRetention = std::chrono::steady_clock::now();
    TInbox& inbox = *m_inbox;
    std::unique_lock lock(inbox.Lock);
    for (;;) {
        inbox.Changed.wait_until(lock, nextRetention, [&] {
            return inbox.Quit || !inbox.Queue.empty() || inbox.RetentionDue;
        });
        // A short wait gathers the passes of a busy line into one commit.
        if (!inbox.Queue.empty())
            inbox.Changed.wait_for(lock, std::chrono::milliseconds(kBatchMs),
                                   [&] { return inbox.Quit || inbox.FlushWaiters > 0; });
        std::vector<TPassResultPtr> batch(inbox.Queue.begin(), inbox.Queue.end());
        inbox.Queue.clear();
        const uint64_t dropped = std::exchange(inbox.Dropped, 0);
        const auto now = std::chrono::steady_clock::now();
        const bool retention = inbox.RetentionDue || now >= nextRetention;
        inbox.RetentionDue = false;
        const int days = inbox.RetentionDays;
        lock.unlock();

        if (dropped > 0)
            Fail(QStringLiteral("The poll history fell behind; %1 passes were not recorded.")
                     .arg(dropped));
        if (store.IsOpen() && !batch.empty() && !store.Record(batch))
            Fail(QStringLiteral("The poll history could not record %1 passes: %2")
                     .arg(batch.size())
                     .arg(store.LastError()));
        if (store.IsOpen() && retention) {
            const qint64 cutoff = QDateTime::currentMSecsSinceEpoch() - qint64(days) * kDayMs;
            if (!store.DeleteBefore(cutoff))
                Fail(QStringLiteral("The poll history could not delete old polls: ") +
                     store.LastError());
        }
        if (retention) nextRetention = now + kRetentionEvery;

        lock.lock();
        inbox.Committed += batch.size();
        inbox.Changed.notify_all();
        if (inbox.Quit && inbox.Queue.empty()) return;
    }
}

} // namespace pollara
