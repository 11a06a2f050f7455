// Any bytes on the simulator's poll line: the splitter cuts them into frames and noise, each
// frame is parsed, and neither the splitter nor the parser crashes, hangs or keeps more than
// one frame's worth of bytes.
#include "sim/PollFrames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara::sim;
    PollFrameSplitter splitter;
    std::vector<FramePiece> pieces;
    for (size_t i = 0; i < size; ++i)
        splitter.Push(char(data[i]), pieces);
    size_t bytesOut = 0;
    for (const FramePiece& piece : pieces) {
        bytesOut += size_t(piece.Bytes.size());
        if (!piece.Complete) continue;
        if (piece.Bytes.isEmpty() || piece.Bytes[0] != Soh) std::abort(); // a frame starts at SOH
        PollRequest request;
        QString reason;
        if (ParsePollFrame(piece.Bytes, request, reason)) {
            if (request.Address.isEmpty()) std::abort();
            if (request.What == PollRequest::Kind::Query && (request.Code < 0 || request.Code > 15))
                std::abort();
            BuildValueAnswer(request.Address, request.Value, Fault::None);
        } else if (reason.isEmpty()) {
            std::abort(); // a refused frame says why
        }
    }
    if (bytesOut > size) std::abort(); // nothing is invented
    return 0;
}
