// Any bytes as programming frames on the simulator's poll line: the splitter cuts them as the
// line does (a SOH and a frame type start one), every frame is parsed, and a unit answers what
// parses, without crashing, hanging or answering more than one frame's worth. A simulator
// without the programming link has nothing to fuzz here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if __has_include("sim/ProgUnit.h")
#include "sim/FrameText.h"
#include "sim/ProgUnit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara::sim;
    ProgUnit unit(5, QStringLiteral("1.3.3"));
    ProgFrameSplitter splitter;
    bool afterSoh = false;
    for (size_t i = 0; i < size; ++i) {
        const char byte = char(data[i]);
        if (byte == Soh) {
            if (splitter.Active()) splitter = {};
            afterSoh = true;
            continue;
        }
        if (afterSoh) {
            afterSoh = false;
            if (ProgFrameSplitter::StartsFrame(byte)) {
                splitter.Start();
                QByteArray unused;
                splitter.Push(byte, unused);
            }
            continue;
        }
        QByteArray bytes;
        if (!splitter.Active() || !splitter.Push(byte, bytes)) continue;
        if (bytes.size() > ProgFrameSplitter::MaxFrameBytes + 4) std::abort();
        ProgFrame frame;
        QString reason;
        if (!ParseProgFrame(bytes, frame, reason)) continue;
        QString log;
        const QByteArray answer = unit.Answer(frame, log);
        if (answer.size() > 4 * ProgUnit::BlockSize) std::abort();
    }
    return 0;
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) {
    return 0;
}
#endif
