#pragma once
// The lowest layer of the programming link: frames requests and control messages to one
// unit and reads the unit's frames back, one small result code per frame.
//
// Frames: SOH type ... ETX and a CRC-16 (TCRC) sent high byte first. Bytes below 20h travel
// as DLE followed by (byte or 40h); the data of a 'd' frame use the inverted escaping
// (40h..5Fh as DLE and the byte, bytes below 20h as the single byte or 40h). The checksum
// covers the bytes as they appear on the line, DLE included.
//
// Blocking: every call waits on the channel (Channel::WaitForInput), at most TimeoutMs for
// each byte, so the link runs on a worker thread, never on the GUI thread. All calls of one
// link must come from the thread that opened it (the channel's device belongs to that thread).
#include "fieldcomm/Channel.h"
#include "programming/Crc.h"

#include <array>
#include <cstdint>
#include <memory>

namespace pollara {

inline constexpr uint8_t kSoh = 0x01;
inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kEtb = 0x17;

// One tick of the link's timer, and the receive time-out for each byte (about 2 s).
inline constexpr int kTickMs = 55;
inline constexpr int kTimeoutTicks = 36;

// The link's sequence byte: always has its top bit set, runs 80h..FFh and wraps to 80h.
class TDLSeq {
  public:
    TDLSeq() { Reset(); }
    void Reset() { m_value = 0x80; }
    uint8_t Current() const { return m_value; }
    bool Matches(uint8_t b) const { return b == m_value; }
    void Advance() { m_value = uint8_t((m_value + 1) | 0x80); }
    void Assign(uint8_t b) { m_value = uint8_t(b | 0x80); }

  private:
    uint8_t m_value = 0x80;
};

enum ReceiveResult : uint8_t {
    rrAck = 0,         // 'A' with the expected sequence byte
    rrError = 1,       // 'E'
    rrData = 2,        // 'R' with the expected sequence byte; data in the response area
    rrOverflow = 3,    // 'R' with more data than MaxResponse
    rrNak = 4,         // 'N', 'F', 'S', or 'A'/'R'/'W' with another sequence byte
    rrBad = 5,         // time-out, no frame start, wrong delimiter, checksum, unknown type
    rrUnconnected = 6, // 'U', or the link is not open
    rrWait = 7,        // 'W' with the expected sequence byte
};

class TDataLink {
  public:
    static constexpr int kRingSize = 0x100;

    // `response` must hold maxResponse bytes; `request` is the caller's buffer that SendData
    // sends from. Without a factory the channel opens the real device of its settings.
    TDataLink(int16_t maxResponse, uint8_t* response, const uint8_t* request,
              ChannelBackendFactory factory = {});
    ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    // Port 0 connects by TCP to host address and port; any other number opens that serial
    // port at the baud rate (settings.SerialDevice, when given, names the serial device).
    bool Open(const ChannelSettings& settings);
    bool Open(uint8_t port, int32_t baud, const QString& hostAddress, const QString& hostPort);
    // Waits (at most the time-out) for what was sent to leave, then closes the channel.
    void Close();
    bool PortOpen() const { return m_portOpen; }

    void SendOpen(uint8_t station, uint8_t address); // also restarts the sequence at 80h
    void SendQuery(uint8_t station, uint8_t address);
    void SendClose();
    // Sends the first n bytes of the request area as a 'D' frame, or as a 'd' frame when
    // `choose` is set and more of them are below 20h than in 40h..5Fh.
    void SendData(uint16_t n, bool choose);
    ReceiveResult Receive();
    int16_t ResponseLength() const { return m_responseLength; }

    // Forgets every byte received and not yet read (the ring and the channel's input).
    void DiscardReceived();

    TDLSeq& Sequence() { return m_sequence; }
    const TDLSeq& Sequence() const { return m_sequence; }
    // The receive time-out for each byte; tests may shorten it.
    int TimeoutMs = kTimeoutTicks * kTickMs;

  private:
    bool GetByte(bool checksum, uint8_t& byte);
    bool WaitForByte(); // true when the ring holds a byte
    void PutByte(uint8_t b, bool checksum);
    void PutEscaped(uint8_t b, bool checksum);
    void PutCrc();
    void Flush();       // hands the frame built so far to the channel
    bool ReadChecked(); // the two checksum bytes, compared
    int RingCount() const { return uint8_t(m_writeIndex - m_readIndex); }

    bool m_portOpen = false;
    bool m_invertedEscape = false;
    bool m_escaped = false;
    int16_t m_maxResponse;
    int16_t m_responseLength = 0;
    const uint8_t* m_request;
    uint8_t* m_response;
    TCRC m_crc;
    TDLSeq m_sequence;
    std::array<uint8_t, kRingSize> m_ring{};
    uint8_t m_writeIndex = 0;
    uint8_t m_readIndex = 0;
    QByteArray m_out; // the frame being sent
    std::unique_ptr<Channel> m_channel;
};

} // namespace pollara
