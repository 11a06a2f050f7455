/*
 * Keeps the registered listeners under one lock and hands all of them the same read-only snapshot
 * of a pass. Publish copies the list first, builds the snapshot only when someone listens, and
 * makes the calls with neither lock held.
 */
#include "publishing/PassListeners.h"

#include <algorithm>

namespace pollara {

int TPassListeners::Add(TPassListener listener) {
    std::lock_guard lock(m_lock);
    m_listeners.emplace_back(m_nextId, std::move(listener));
    return m_nextId++;
}

void TPassListeners::Remove(int id) {
    std::lock_guard lock(m_lock);
    std::erase_if(m_listeners, [id](const auto& entry) { return entry.first == id; });
}

bool TPassListeners::Empty() const {
    std::lock_guard lock(m_lock);
    return m_listeners.empty();
}

void TPassListeners::Publish(uint64_t pass, const TAcqDisplayLists& lists, std::mutex& listLock) {
    // Calling copies after the lock is released lets a listener call Add or Remove without a
    // deadlock; one removed meanwhile can still get this pass.
    std::vector<TPassListener> listeners;
    {
        std::lock_guard lock(m_lock);
        for (const auto& [id, listener] : m_listeners)
            listeners.push_back(listener);
    }
    if (listeners.empty()) return;
    auto result = std::make_shared<TPassResult>();
    result->Pass = pass;
    result->Time = QDateTime::currentDateTime();
    {
        std::lock_guard lock(listLock);
        result->Displays = ShowAllDisplays(lists);
    }
    const TPassResultPtr shared = std::move(result);
    for (const TPassListener& listener : listeners)
        listener(shared);
}

} // namespace pollara
