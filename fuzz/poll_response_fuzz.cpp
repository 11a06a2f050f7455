// Feeds arbitrary bytes to the poll response collector as if a display had sent them: a
// response is taken, refused or timed out, and nothing crashes or hangs.
#include "fieldcomm/DataPollThread.h"
#include "fieldcomm/MemoryChannel.h"
#include "fieldcomm/PollProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Harness {
    pollara::TLogFiles Logs; // never opened: lines are dropped
    pollara::TAcqDisplayLists Lists;
    std::mutex DisplayLock;
    std::shared_ptr<pollara::MemoryPeer> Peer = pollara::MemoryPeer::Create();
    pollara::TDataPollThread Poller{Lists, DisplayLock, Logs, {}, Peer->Factory()};

    Harness() {
        Poller.ResponseTimeoutTicks = 0; // an incomplete answer gives up at once
        Poller.OpenChannel();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    harness.Poller.Port.DiscardInput();
    harness.Peer->Feed(bytes);
    QByteArray value;
    const bool ok = harness.Poller.ReceiveResponse(value);
    // A taken answer is complete in the window and its value lies between status and CR.
    const QByteArray text = pollara::ResponseWindowText(bytes);
    if (ok && (pollara::ResponseProgressOf(text) != pollara::ResponseProgress::Complete ||
               !text.contains(value)))
        std::abort();
    if (!ok && !value.isEmpty()) std::abort();
    if (harness.Poller.Port.InputCount() != 0) std::abort(); // taken or discarded
    return 0;
}
