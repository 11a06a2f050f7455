/*
 * Computes the link checksum one byte at a time from a table the compiler builds.
 */
#include "programming/Crc.h"

#include <cstddef>

namespace pollara {

namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t value = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x8000) ? uint16_t((value << 1) ^ 0x1021) : uint16_t(value << 1);
        table[std::size_t(i)] = value;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

} // namespace

const std::array<uint16_t, 256>& CrcTable() {
    return kTable;
}

// The byte and the old high half pick the entry, and the old low half moves up; from 0, byte 01h
// gives 1021h.
void TCRC::Update(uint8_t b) {
    Value = uint16_t(kTable[(Value >> 8) ^ b] ^ ((Value << 8) & 0xFFFF));
}

} // namespace pollara
