// Feeds arbitrary bytes to the programming link's receiver as if a unit had sent them: every
// frame read gives one of the eight result codes, the data stay within the response area,
// and nothing crashes or hangs. The first byte sets the sequence byte the link expects.
#include "fieldcomm/MemoryChannel.h"
#include "programming/DataLink.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Harness {
    std::shared_ptr<pollara::MemoryPeer> Peer = pollara::MemoryPeer::Create();
    std::array<uint8_t, 0x100> Request{};
    std::array<uint8_t, 0x100> Response{};
    pollara::TDataLink Link{0x100, Response.data(), Request.data(), Peer->Factory()};

    Harness() {
        Link.TimeoutMs = 0; // a frame cut short gives up at once
        pollara::ChannelSettings tcp;
        tcp.ComPort = 0;
        if (!Link.Open(tcp)) std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    harness.Link.DiscardReceived();
    if (size > 0) harness.Link.Sequence().Assign(data[0]);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    harness.Peer->Feed(bytes.mid(1));
    // Every Receive takes at least one byte or ends on the empty line.
    for (size_t i = 0; i <= size; ++i) {
        const int result = harness.Link.Receive();
        if (result < pollara::rrAck || result > pollara::rrWait) std::abort();
        if (harness.Link.ResponseLength() < 0 || harness.Link.ResponseLength() > 0x100)
            std::abort();
        if ((harness.Link.Sequence().Current() & 0x80) == 0) std::abort();
    }
    return 0;
}
