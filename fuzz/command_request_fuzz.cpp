// Feeds arbitrary bytes to the running program's request reader as if a client had sent
// them: whole frames are parsed or refused, an announced length over the limit stops the
// reading, and nothing crashes or hangs. An accepted request encodes back to its own bytes.
#include "handover/CommandLink.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara;
    TFrameReader reader(commandlink::kMaxRequestBytes);
    reader.Append(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    QByteArray payload;
    TFrameReader::Result result;
    while ((result = reader.Next(payload)) == TFrameReader::Result::Frame) {
        if (payload.size() > commandlink::kMaxRequestBytes) std::abort();
        QString error;
        const std::optional<QStringList> words = ParseCommandRequest(payload, error);
        if (words.has_value() == !error.isEmpty()) std::abort();
        if (words && (!IsHandedOver(*words) || EncodeCommandRequest(*words) != payload))
            std::abort();
        TReplyKind kind;
        QString text;
        ParseReply(payload, kind, text);
    }
    return 0;
}
