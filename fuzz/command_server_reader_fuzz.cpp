// Any bytes, in pieces of any size, as what one client sends the running program: the
// server's per-connection reader takes one request or refuses, says why when it refuses,
// takes only commands that are handed over, and looks at nothing after its verdict.
#include "handover/CommandLink.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara;
    if (size == 0) return 0;
    // The first byte sets the size of the pieces the bytes come in.
    const size_t piece = 1 + data[0] % 64;
    TRequestReader reader;
    TRequestReader::State verdict = TRequestReader::State::NeedMore;
    for (size_t at = 1; at < size; at += piece) {
        const QByteArray bytes(reinterpret_cast<const char*>(data + at),
                               qsizetype(std::min(piece, size - at)));
        const TRequestReader::State state = reader.Take(bytes);
        if (verdict != TRequestReader::State::NeedMore && state != verdict) std::abort();
        verdict = state;
    }
    if (verdict == TRequestReader::State::Refused && reader.Refusal().isEmpty()) std::abort();
    if (verdict == TRequestReader::State::Request &&
        (!IsHandedOver(reader.Words()) ||
         EncodeCommandRequest(reader.Words()).size() > commandlink::kMaxRequestBytes))
        std::abort();
    return 0;
}
