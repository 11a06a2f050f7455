// Any bytes, in pieces of any size, as the running program's answer to pollara-cli: the
// client's reply reader hands on output lines, ends with an exit code a process can have, or
// calls the answer broken, and never hands on more text than it was sent.
#include "handover/CommandLink.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara;
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 64;
    TReplyReader reader;
    qsizetype handedOn = 0;
    const auto line = [&](TReplyKind kind, const QString& text) {
        if (kind != TReplyKind::Out && kind != TReplyKind::Err) std::abort();
        handedOn += text.size();
    };
    TReplyReader::State state = TReplyReader::State::NeedMore;
    for (size_t at = 1; at < size; at += piece) {
        const TReplyReader::State before = state;
        state = reader.Take(QByteArray(reinterpret_cast<const char*>(data + at),
                                       qsizetype(std::min(piece, size - at))),
                            line);
        if (before != TReplyReader::State::NeedMore && state != before) std::abort();
    }
    if (state == TReplyReader::State::Exit && (reader.ExitCode() < 0 || reader.ExitCode() > 255))
        std::abort();
    if (handedOn > qsizetype(size)) std::abort();
    return 0;
}
