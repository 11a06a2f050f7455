/*
 * Edits the lists of displays, messages and sections, and reads a display's state, while holding
 * the mutex the caller passes in. The add and delete functions forward to Insert and Erase;
 * moving, replacing and reading take the lock themselves. std::mutex is not recursive, so a caller
 * must not already hold it. Returned references point to heap objects and survive changes to the
 * list around them, but the lock is released by the time the caller uses them.
 */
#include "model/RecordEdits.h"

#include <utility>

namespace pollara {

namespace {

template <typename T> using OwningList = std::vector<std::unique_ptr<T>>;

// The sign is tested before the cast, which would turn -1 into a huge unsigned value.
bool InRange(int index, std::size_t size) {
    return index >= 0 && std::size_t(index) < size;
}

// The item must not be null, and its reference is taken before the move empties the pointer. The
// limit is size + 1 because inserting at the end is valid; an index outside that range, such as
// -1, appends. The size is read under the lock, so the position still fits when the item goes in.
template <typename T>
T& Insert(std::mutex& displayLock, OwningList<T>& list, std::unique_ptr<T> item, int index) {
    T& added = *item;
    std::lock_guard lock(displayLock);
    const auto at = InRange(index, list.size() + 1) ? list.begin() + index : list.end();
    list.insert(at, std::move(item));
    return added;
}

// Locals are destroyed in reverse order, so removed has to be declared before the lock; the other
// way round, the item's destructor would run with the mutex held.
template <typename T> bool Erase(std::mutex& displayLock, OwningList<T>& list, int index) {
    std::unique_ptr<T> removed; // destroyed after the lock is released
    std::lock_guard lock(displayLock);
    if (!InRange(index, list.size())) return false;
    removed = std::move(list[index]);
    list.erase(list.begin() + index);
    return true;
}

} // namespace

TDistributionDisplay& AddDistDisplay(std::mutex& displayLock, TDistDisplayList& list,
                                     std::unique_ptr<TDistributionDisplay> display) {
    return Insert(displayLock, list, std::move(display), -1);
}

bool DeleteDistDisplay(std::mutex& displayLock, TDistDisplayList& list, int index) {
    return Erase(displayLock, list, index);
}

TDistributionMessage& AddMessage(std::mutex& displayLock, TDistributionDisplay& display,
                                 std::unique_ptr<TDistributionMessage> message, int index) {
    return Insert(displayLock, display.Messages, std::move(message), index);
}

bool DeleteMessage(std::mutex& displayLock, TDistributionDisplay& display, int index) {
    return Erase(displayLock, display.Messages, index);
}

// The target index is the message's final place: moving 0 to 2 in A, B, C gives B, C, A. After the
// erase, the largest allowed target equals the new size, which is still a valid place to insert.
// One lock spans both steps, so other holders of the mutex never find the message absent.
bool MoveMessage(std::mutex& displayLock, TDistributionDisplay& display, int from, int to) {
    std::lock_guard lock(displayLock);
    auto& messages = display.Messages;
    if (!InRange(from, messages.size()) || !InRange(to, messages.size())) return false;
    auto moved = std::move(messages[from]);
    messages.erase(messages.begin() + from);
    messages.insert(messages.begin() + to, std::move(moved));
    return true;
}

// The function takes ownership in either case: with a bad index it returns false and the new
// message is destroyed. A null message would be stored unchecked, and comparing displays
// dereferences the entries.
bool ReplaceMessage(std::mutex& displayLock, TDistributionDisplay& display, int index,
                    std::unique_ptr<TDistributionMessage> message) {
    std::unique_ptr<TDistributionMessage> replaced; // destroyed after the lock is released
    std::lock_guard lock(displayLock);
    if (!InRange(index, display.Messages.size())) return false;
    replaced = std::exchange(display.Messages[index], std::move(message));
    return true;
}

TDistMsgLineSection& AddSection(std::mutex& displayLock, TDistMsgLine& line,
                                std::unique_ptr<TDistMsgLineSection> section, int index) {
    return Insert(displayLock, line.Sections, std::move(section), index);
}

bool DeleteSection(std::mutex& displayLock, TDistMsgLine& line, int index) {
    return Erase(displayLock, line.Sections, index);
}

TTarsaSeriesDisplay& AddAcqDisplay(std::mutex& displayLock, TAcqDisplayList& list,
                                   std::unique_ptr<TTarsaSeriesDisplay> display, int index) {
    return Insert(displayLock, list, std::move(display), index);
}

bool DeleteAcqDisplay(std::mutex& displayLock, TAcqDisplayList& list, int index) {
    return Erase(displayLock, list, index);
}

TDistDisplayState ReadDistDisplayState(std::mutex& displayLock,
                                       const TDistributionDisplay& display) {
    // Both values are read under one lock, and the result is built before it is released, so they
    // belong together as far as writers use the same mutex.
    std::lock_guard lock(displayLock);
    return {display.CommStatus, display.CurrentMessage};
}

} // namespace pollara
