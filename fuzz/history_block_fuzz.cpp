// Any bytes as a block of the poll history (a damaged Pollara.db): the reading must neither
// crash nor hang, and a block it reads must write back to the same polls.
#include "history/HistoryBlock.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pollara;
    if (size < 1) return 0;
    const int values = data[0] % 8; // the first byte: values a poll
    const QByteArray block(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qint64 start = 1797422400000;
    const auto polls = DecodeBlock(block, start, values);
    if (!polls) return 0;
    TBlockWriter writer(start);
    for (const TBlockPoll& poll : *polls)
        writer.Append(poll);
    const auto again = DecodeBlock(writer.Data(), start, values);
    if (!again || again->size() != polls->size()) __builtin_trap();
    for (size_t i = 0; i < polls->size(); ++i)
        if ((*again)[i].TimeMs != (*polls)[i].TimeMs || (*again)[i].Status != (*polls)[i].Status)
            __builtin_trap();
    return 0;
}
