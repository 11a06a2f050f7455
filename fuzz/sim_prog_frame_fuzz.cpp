// Any bytes on the simulator's poll line, through the simulator's own byte handling: a SOH and
// a programming frame type start a programming frame, anything else goes to the poll frames,
// every frame is parsed and answered as on the wire. Nothing crashes or hangs, and no answer
// is larger than a programming block's worth per frame sent.
#include "sim/ProgUnit.h"
#include "sim/SimConfig.h"
#include "sim/SimServer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

pollara::sim::SimServer& Simulator() {
    using namespace pollara::sim;
    static SimServer* server = [] {
        SimConfig config;
        SimDisplay display;
        display.Address = "05";
        display.Firmware = "1.3.3";
        config.Displays.push_back(display);
        return new SimServer(config);
    }();
    return *server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray answers = Simulator().FeedPollLine(bytes);
    // Each frame needs at least a SOH, a type and a CRC: bytes / 3 frames at most.
    if (answers.size() > (bytes.size() / 3 + 1) * 4 * pollara::sim::ProgUnit::BlockSize)
        std::abort();
    return 0;
}
