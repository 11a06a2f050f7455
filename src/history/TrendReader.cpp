/*
 * Answers trend requests on one worker thread, which holds the history store. Ask() puts a request
 * into a single slot under m_lock and wakes Run(), which takes it, reads and decimates without the
 * lock, and emits Ready(). A request overwritten in the slot gets no answer, so the asker matches
 * results by number.
 */
#include "history/TrendReader.h"

namespace pollara {

TTrendReader::TTrendReader(const QString& home, QObject* parent) : QObject(parent), m_home(home) {
    // A queued signal copies its argument through the meta-type system, so the type is registered
    // before the thread can emit.
    qRegisterMetaType<TTrendResult>();
    m_thread = std::thread([this] { Run(); });
}

TTrendReader::~TTrendReader() {
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    // A read in progress is finished first; the members must outlive the thread that uses them.
    m_thread.join();
}

uint64_t TTrendReader::Ask(TTrendRequest request) {
    std::lock_guard lock(m_lock);
    request.Number = ++m_lastNumber;
    m_waiting = std::move(request);
    m_changed.notify_all();
    return m_lastNumber;
}

TTrendResult TTrendReader::Read(THistoryStore& store, const TTrendRequest& request) {
    TTrendResult result{request.Number, request.FromMs, request.ToMs, {}, {}, {}, {}};
    if (!store.KnownDisplays(result.Known)) result.Error = store.LastError();
    if (const std::optional<qint64> oldest = store.OldestTimeMs();
        oldest && *oldest > request.FromMs)
        result.KeptFromMs = oldest;
    std::vector<TTrendPoint> points;
    for (const TTrendRequest::TSource& source : request.Sources) {
        TTrendSeries series{source.Address, source.Name, source.ValueName, {}, {}, {}};
        if (!store.ReadTrend(source.Address, source.ValueName, {{}, request.FromMs, request.ToMs},
                             points))
            result.Error = store.LastError();
        DecimateTrend(points, request.FromMs, request.ToMs, request.Columns, series);
        result.Series.push_back(std::move(series));
    }
    return result;
}

void TTrendReader::Run() {
    THistoryStore store;
    QString openError;
    if (!store.Open(m_home)) openError = store.LastError();
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [&] { return m_quit || m_waiting; });
        if (m_quit) return;
        const TTrendRequest request = std::move(*m_waiting);
        // An optional stays engaged after a move from its value; without the reset the next wait
        // would return at once with a moved-from request.
        m_waiting.reset();
        lock.unlock();
        TTrendResult result;
        if (openError.isEmpty()) {
            result = Read(store, request);
        } else {
            result.Number = request.Number;
            result.Error = openError;
        }
        emit Ready(result); // queued to the window's thread
        lock.lock();
    }
}

} // namespace pollara
