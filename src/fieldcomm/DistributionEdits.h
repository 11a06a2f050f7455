#pragma once
// Edits of the records the message send thread reads while it runs. The thread reads
// distribution records (and the acquisition displays its variables name) only while it holds
// DisplayLock, so every change made from another thread takes DisplayLock too: a record is
// then never destroyed or half-built while the thread looks at it. Each operation holds the
// lock for the change alone; the data poll thread holds it for at most one display's poll.
#include "model/AcqDisplay.h"
#include "model/DistDisplay.h"

#include <memory>
#include <mutex>

namespace pollara {

// Runs `edit` while holding DisplayLock; for field changes of records the thread reads
// (section text and width, variables, play durations, Active, addresses).
template <typename Edit>
decltype(auto) EditUnderDisplayLock(std::mutex& displayLock, Edit&& edit) {
    std::lock_guard lock(displayLock);
    return edit();
}

// Message displays. The list index is the distribution display type (0 W400, 1 90417).
TDistributionDisplay& AddDistDisplay(std::mutex& displayLock, TDistDisplayList& list,
                                     std::unique_ptr<TDistributionDisplay> display);
// False when the index is outside the list.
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

// Acquisition displays named by message variables.
TTarsaSeriesDisplay& AddAcqDisplay(std::mutex& displayLock, TAcqDisplayList& list,
                                   std::unique_ptr<TTarsaSeriesDisplay> display);
bool DeleteAcqDisplay(std::mutex& displayLock, TAcqDisplayList& list, int index);

// What the message send thread reports for a display, read under DisplayLock for the grid.
struct TDistDisplayState {
    QString CommStatus;
    int32_t CurrentMessage = 0;
};
TDistDisplayState ReadDistDisplayState(std::mutex& displayLock,
                                       const TDistributionDisplay& display);

} // namespace pollara
