// Feeds arbitrary bytes to the poll response collector as if a display had sent them: a
// response is taken, refused or timed out, and nothing crashes or hangs.
#include "fieldcomm/MemoryChannel.h"
#include "fieldcomm/PollExchange.h"
#include "fieldcomm/PollProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Harness {
    std::shared_ptr<pollara::MemoryPeer> Peer = pollara::MemoryPeer::Create();
    pollara::Channel Port{{}, Peer->Factory()};
    pollara::TPollExchange Poller{Port}; // no log sinks: lines are dropped

    Harness() {
        Poller.ResponseTimeoutTicks = 0; // an incomplete answer gives up at once
        // A channel that does not open would make every input a refused one: nothing tested.
        QString error;
        if (!Port.Open(error)) {
            std::fprintf(stderr, "poll_response_fuzz: the channel does not open: %s\n",
                         error.toLocal8Bit().constData());
            std::abort();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    harness.Port.DiscardInput();
    harness.Peer->Feed(bytes);
    QByteArray value;
    const bool ok = harness.Poller.Receive(value) == pollara::TPollExchange::Result::Answered;
    // A taken answer is complete in the window and its value lies between status and CR.
    const QByteArray text = pollara::ResponseWindowText(bytes);
    if (ok && (pollara::ResponseProgressOf(text) != pollara::ResponseProgress::Complete ||
               !text.contains(value)))
        std::abort();
    if (!ok && !value.isEmpty()) std::abort();
    if (harness.Port.InputCount() != 0) std::abort(); // taken or discarded
    return 0;
}
