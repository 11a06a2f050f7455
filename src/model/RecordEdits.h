#pragma once
// The one way to add, delete and change the records that the worker threads read while they
// run: acquisition displays (the data poll thread polls them, the message send thread shows
// their values) and message displays with their messages and sections (the message send
// thread sends them). Every operation takes DisplayLock for the change alone; a record taken out
// of its list is destroyed after the lock is released.
//
// Lock order. A thread that holds one of these locks takes only locks further down the list:
//  1. DisplayLock - one per workspace (TWorkspace owns it; pollara-cli and the tests make their
//     own). It guards the structure of every list (displays, messages, lines, sections), the
//     fields of the distribution records, and the store of one display's poll. The workers hold
//     it only for a few field copies - one display's answers being stored, one W400 frame being
//     built, one display being looked up - and never across I/O, so an edit from the user
//     interface thread waits for no more than that. The workers look a record up by its
//     position under the lock and never walk a list outside it.
//  2. FieldLock - one per acquisition display. Its fields; the grid and the exports read a
//     display through Snapshot() with this lock alone.
//  3. LogLock - in TLogFiles. Whole lines of the two log files.
// The locks inside the channels and the thread bases (wake-ups, pass counts) are taken last and
// never held while taking another.
//
// The user interface thread is the only one that changes the structure of the lists, so it may
// read them without DisplayLock.
#include "model/AcqDisplay.h"
#include "model/DistDisplay.h"

#include <memory>
#include <mutex>

namespace pollara {

// Runs `edit` while holding DisplayLock; for field changes of records the threads read
// (section text and width, variables, play durations, Active, addresses).
template <typename Edit> decltype(auto) EditUnderDisplayLock(std::mutex& displayLock, Edit&& edit) {
    std::lock_guard lock(displayLock);
    return edit();
}

// Acquisition displays; the list index is the display type. `index` -1 appends.
TTarsaSeriesDisplay& AddAcqDisplay(std::mutex& displayLock, TAcqDisplayList& list,
                                   std::unique_ptr<TTarsaSeriesDisplay> display, int index = -1);
// False when the index is outside the list.
bool DeleteAcqDisplay(std::mutex& displayLock, TAcqDisplayList& list, int index);

// Message displays. The list index is the distribution display type (0 W400, 1 90417).
TDistributionDisplay& AddDistDisplay(std::mutex& displayLock, TDistDisplayList& list,
                                     std::unique_ptr<TDistributionDisplay> display);
bool DeleteDistDisplay(std::mutex& displayLock, TDistDisplayList& list, int index);

// Messages of one display; `index` -1 appends. A message is added whole (lines and sections
// built beforehand), so the thread never sees it half-built.
TDistributionMessage& AddMessage(std::mutex& displayLock, TDistributionDisplay& display,
                                 std::unique_ptr<TDistributionMessage> message, int index = -1);
bool DeleteMessage(std::mutex& displayLock, TDistributionDisplay& display, int index);
// Moves the message at `from` to position `to`; false when either is outside the list.
bool MoveMessage(std::mutex& displayLock, TDistributionDisplay& display, int from, int to);
// Puts `message` in the place of the message at `index` (an edited copy replacing the
// original); false when the index is outside the list.
bool ReplaceMessage(std::mutex& displayLock, TDistributionDisplay& display, int index,
                    std::unique_ptr<TDistributionMessage> message);

// Sections of one line; `index` -1 appends.
TDistMsgLineSection& AddSection(std::mutex& displayLock, TDistMsgLine& line,
                                std::unique_ptr<TDistMsgLineSection> section, int index = -1);
bool DeleteSection(std::mutex& displayLock, TDistMsgLine& line, int index);

// What the message send thread reports for a display, read under DisplayLock for the grid.
struct TDistDisplayState {
    QString CommStatus;
    int32_t CurrentMessage = 0;
};
TDistDisplayState ReadDistDisplayState(std::mutex& displayLock,
                                       const TDistributionDisplay& display);

// Whether `record` is still one of the list's; the caller holds DisplayLock.
template <typename T> bool IsListed(const std::vector<std::unique_ptr<T>>& list, const T* record) {
    for (const auto& listed : list)
        if (listed.get() == record) return true;
    return false;
}

} // namespace pollara
