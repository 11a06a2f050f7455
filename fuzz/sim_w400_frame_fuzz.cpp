// Any bytes on the simulator's message display line: the splitter and the frame parser
// neither crash nor hang, and a taken frame always fills exactly two display lines.
#include "sim/W400Frames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara::sim;
    W400FrameSplitter splitter;
    std::vector<FramePiece> pieces;
    for (size_t i = 0; i < size; ++i)
        splitter.Push(char(data[i]), pieces);
    W400HeaderLength(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const FramePiece& piece : pieces) {
        if (!piece.Complete) continue;
        W400Frame frame;
        QString reason;
        if (!ParseW400Frame(piece.Bytes, frame, reason)) continue;
        if (frame.Top.size() != W400LineChars || frame.Bottom.size() != W400LineChars ||
            frame.Overflow < 0 || frame.Address.isEmpty())
            std::abort();
    }
    return 0;
}
