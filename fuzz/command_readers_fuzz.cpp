// Any bytes, in pieces of any size, through either end's reader of the hand-over socket. The
// first byte says which reader (its low bit) and the size of the pieces (the rest).
//  - The running program's per-connection reader takes one request or refuses, says why when
//    it refuses, takes only commands that are handed over, and looks at nothing after its
//    verdict.
//  - pollara-cli's reply reader hands on output lines, ends with an exit code a process can
//    have or calls the answer broken, and never hands on more text than it was sent.
#include "handover/CommandLink.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace pollara;

void ServerReader(const uint8_t* data, size_t size, size_t piece) {
    TRequestReader reader;
    TRequestReader::State verdict = TRequestReader::State::NeedMore;
    for (size_t at = 0; at < size; at += piece) {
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
}

void ClientReader(const uint8_t* data, size_t size, size_t piece) {
    TReplyReader reader;
    qsizetype handedOn = 0;
    const auto line = [&](TReplyKind kind, const QString& text) {
        if (kind != TReplyKind::Out && kind != TReplyKind::Err) std::abort();
        handedOn += text.size();
    };
    TReplyReader::State state = TReplyReader::State::NeedMore;
    for (size_t at = 0; at < size; at += piece) {
        const TReplyReader::State before = state;
        state = reader.Take(QByteArray(reinterpret_cast<const char*>(data + at),
                                       qsizetype(std::min(piece, size - at))),
                            line);
        if (before != TReplyReader::State::NeedMore && state != before) std::abort();
    }
    if (state == TReplyReader::State::Exit && (reader.ExitCode() < 0 || reader.ExitCode() > 255))
        std::abort();
    if (handedOn > qsizetype(size)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + (data[0] >> 1) % 64;
    if (data[0] & 1)
        ClientReader(data + 1, size - 1, piece);
    else
        ServerReader(data + 1, size - 1, piece);
    return 0;
}
