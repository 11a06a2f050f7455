#pragma once
// The 16-bit checksum of the programming link's frames: CRC-16 with generator 1021h, most
// significant bit first, start value 0, no reflection and no final exclusive-or. The check
// value of "123456789" is 31C3h.
#include <array>
#include <cstdint>

namespace pollara {

class TCRC {
  public:
    TCRC() { Reset(); }

    void Reset() { Value = 0; }
    void Update(uint8_t b);
    uint8_t HighByte() const { return uint8_t(Value >> 8); }
    uint8_t LowByte() const { return uint8_t(Value & 0xFF); }
    // True when the two bytes as they came off the line (high half first) equal the checksum.
    bool Matches(uint8_t hi, uint8_t lo) const { return ((uint16_t(hi) << 8) | lo) == Value; }

    uint16_t Value = 0;
};

// Entry i: the checksum of the single byte i.
const std::array<uint16_t, 256>& CrcTable();

} // namespace pollara
