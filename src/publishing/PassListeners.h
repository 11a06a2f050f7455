#pragma once
// Who hears of every finished poll pass: the history, the publisher. The poll thread takes one
// snapshot of all displays as the pass ended and hands the same snapshot to every listener.
// A listener runs on the poll thread, so it only queues the snapshot for its own thread and
// returns: the poll never waits for a disk or a broker.
#include "publishing/ShownDisplay.h"

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pollara {

struct TPassResult {
    uint64_t Pass = 0;
    QDateTime Time; // when the pass ended, local time
    std::vector<TShownDisplay> Displays;
};
using TPassResultPtr = std::shared_ptr<const TPassResult>;
using TPassListener = std::function<void(const TPassResultPtr&)>;

class TPassListeners {
  public:
    // Returns an id for Remove().
    int Add(TPassListener listener);
    void Remove(int id);
    bool Empty() const;
    // On the poll thread at the end of a pass: one snapshot, every listener. The lists are
    // walked under `listLock` (the workspace's DisplayLock), as every reader of them does.
    void Publish(uint64_t pass, const TAcqDisplayLists& lists, std::mutex& listLock);

  private:
    mutable std::mutex m_lock;
    int m_nextId = 1;
    std::vector<std::pair<int, TPassListener>> m_listeners;
};

} // namespace pollara
