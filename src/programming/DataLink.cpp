/*
 * Exchanges checksummed frames with a unit over a Channel. The Send functions build a frame in
 * m_out and Flush writes it; Receive takes one answer through the ring and GetByte, which undoes
 * the escapes, and sorts it into a result code. Both directions share m_crc, so each checksummed
 * stretch starts with a Reset. m_sequence ties answers to requests: SendOpen resets it, SendData
 * sends it, and only an accepted 'A' or 'R' frame advances it. Nothing is sent before Open
 * succeeds, and resending is left to the caller.
 */
#include "programming/DataLink.h"

#include <QElapsedTimer>

#include <algorithm>

namespace pollara {

namespace {
constexpr int kHuntLimit = 0x100; // bytes read while looking for a frame start
} // namespace

// Both buffers stay the caller's and must outlive the link; `response` needs room for maxResponse
// bytes.
TDataLink::TDataLink(int16_t maxResponse, uint8_t* response, const uint8_t* request,
                     ChannelBackendFactory factory)
    : m_maxResponse(maxResponse), m_request(request), m_response(response),
      m_channel(std::make_unique<Channel>(ChannelSettings{}, std::move(factory))) {}

TDataLink::~TDataLink() {
    Close();
}

bool TDataLink::Open(uint8_t port, int32_t baud, const QString& hostAddress,
                     const QString& hostPort) {
    ChannelSettings settings;
    settings.ComPort = port;
    settings.BaudRate = baud;
    settings.HostAddress = hostAddress;
    settings.HostPort = hostPort;
    return Open(settings);
}

bool TDataLink::Open(const ChannelSettings& settings) {
    Close();
    m_channel->SetSettings(settings);
    QString error;
    if (!m_channel->Open(error)) return false;
    m_channel->DiscardInput();
    m_channel->DiscardOutput();
    m_invertedEscape = false;
    m_escaped = false;
    m_responseLength = 0;
    m_portOpen = true;
    return true;
}

void TDataLink::Close() {
    if (!m_channel->IsOpen()) return;
    // Closing at once could cut off a frame still on its way out, such as the one from SendClose.
    m_channel->WaitForOutputDrained(TimeoutMs);
    m_portOpen = false;
    m_channel->Close();
}

void TDataLink::DiscardReceived() {
    // Equal indexes mean an empty ring, so this drops its bytes without touching them.
    m_readIndex = m_writeIndex;
    if (m_channel->IsOpen()) m_channel->DiscardInput();
}

// ---- receiving ---------------------------------------------------------------------------

bool TDataLink::WaitForByte() {
    // The limit applies to one wait, not to a whole frame, so a slow frame may take longer than
    // TimeoutMs in total.
    QElapsedTimer clock;
    clock.start();
    while (RingCount() == 0) {
        // The ring takes what fits; the rest waits in the channel, so nothing is overwritten.
        const QByteArray bytes = m_channel->TakeInput(kRingSize - 1 - RingCount());
        for (const char c : bytes)
            m_ring[m_writeIndex++] = uint8_t(c);
        if (!bytes.isEmpty()) break;
        const qint64 left = TimeoutMs - clock.elapsed();
        if (left <= 0 || !m_channel->IsOpen() || m_channel->IsBroken()) return false;
        m_channel->WaitForInput(int(left));
    }
    return true;
}

// Reverses the escape of PutEscaped: DLE 41h comes back as 01h. The checksum takes both bytes as
// they came off the line, and m_escaped tells Receive that the value is data and not a control
// byte.
bool TDataLink::GetByte(bool checksum, uint8_t& byte) {
    m_escaped = false;
    if (!WaitForByte()) return false;
    uint8_t b = m_ring[m_readIndex++];
    if (checksum) m_crc.Update(b);
    if (b != kDle) {
        byte = b;
        return true;
    }
    m_escaped = true;
    if (!WaitForByte()) return false;
    b = m_ring[m_readIndex++];
    if (checksum) m_crc.Update(b);
    byte = b & 0x1F;
    return true;
}

// The check bytes are read without updating m_crc, since they would change the sum they are
// compared with.
bool TDataLink::ReadChecked() {
    uint8_t hi = 0;
    uint8_t lo = 0;
    return GetByte(false, hi) && GetByte(false, lo) && m_crc.Matches(hi, lo);
}

ReceiveResult TDataLink::Receive() {
    if (!m_portOpen) return rrUnconnected;
    uint8_t b = 0;
    // Skips leftovers or noise before the frame, but gives up after kHuntLimit bytes so that a
    // stream without SOH cannot hold the caller.
    for (int read = 1;; ++read) {
        if (!GetByte(false, b)) return rrBad;
        if (b == kSoh) break;
        if (read >= kHuntLimit) return rrBad;
    }
    uint8_t type = 0;
    // A repeated SOH starts the frame again; the reset on each pass makes the sum begin with the
    // type byte.
    for (int repeated = 0;; ++repeated) {
        m_crc.Reset();
        if (!GetByte(true, type)) return rrBad;
        if (type != kSoh) break;
        if (repeated + 1 >= kHuntLimit) return rrBad;
    }
    // Reads one covered byte into `b`, giving up on a time-out.
    auto next = [&](uint8_t& into) { return GetByte(true, into); };
    auto etxAndCheck = [&] { return next(b) && b == kEtx && ReadChecked(); };
    uint8_t q = 0;
    switch (type) {
    case 'A':
        if (!next(q) || !etxAndCheck()) return rrBad;
        // An acknowledgement of another number leaves the sequence alone, so the request can go
        // out again under the same number.
        if (!m_sequence.Matches(q)) return rrNak;
        m_sequence.Advance();
        return rrAck;
    case 'E':
        return next(q) && etxAndCheck() ? rrError : rrBad;
    case 'F':
    case 'N':
        return next(q) && etxAndCheck() ? rrNak : rrBad;
    case 'R': {
        if (!next(q) || !next(b) || b != kEtb || !ReadChecked()) return rrBad;
        if (!m_sequence.Matches(q)) return rrNak;
        // The STX between the checked header and the data belongs to neither checksum.
        if (!GetByte(false, b) || b != kStx) return rrBad;
        m_crc.Reset();
        m_responseLength = 0;
        while (true) {
            if (!next(b)) return rrBad;
            // An escaped ETX is data; only a bare one ends the block, and it is already in the
            // checksum.
            if (b == kEtx && !m_escaped) break;
            // Tested before the store, so exactly m_maxResponse bytes still fit. On overflow the
            // rest of the frame stays unread.
            if (m_responseLength >= m_maxResponse) return rrOverflow;
            m_response[m_responseLength++] = b;
        }
        if (!ReadChecked()) return rrBad;
        // Advances only after the data checksum has passed, so a damaged block keeps its number.
        m_sequence.Advance();
        return rrData;
    }
    case 'S':
        if (!next(q) || !etxAndCheck()) return rrBad;
        // Takes over the number the unit names; rrNak tells the caller that its request was not
        // accepted.
        m_sequence.Assign(q);
        return rrNak;
    case 'U':
        return etxAndCheck() ? rrUnconnected : rrBad;
    case 'W':
        if (!next(q) || !etxAndCheck()) return rrBad;
        return m_sequence.Matches(q) ? rrWait : rrNak;
    default:
        return rrBad;
    }
}

// ---- sending -----------------------------------------------------------------------------

void TDataLink::PutByte(uint8_t b, bool checksum) {
    m_out.append(char(b));
    if (checksum) m_crc.Update(b);
}

// Normally 01h goes out as DLE 41h and 41h as itself; inverted, 01h goes out as 41h and 41h as DLE
// 41h. Other values are sent unchanged in both modes.
void TDataLink::PutEscaped(uint8_t b, bool checksum) {
    if (m_invertedEscape) {
        if (b >= 0x40 && b <= 0x5F) {
            PutByte(kDle, checksum);
            PutByte(b, checksum);
        } else if (b < 0x20) {
            PutByte(b | 0x40, checksum);
        } else {
            PutByte(b, checksum);
        }
        return;
    }
    if (b < 0x20) {
        PutByte(kDle, checksum);
        PutByte(b | 0x40, checksum);
    } else {
        PutByte(b, checksum);
    }
}

// The halves can have any value, so they are escaped like data, but they stay out of the sum.
void TDataLink::PutCrc() {
    const uint8_t hi = m_crc.HighByte();
    const uint8_t lo = m_crc.LowByte();
    PutEscaped(hi, false);
    PutEscaped(lo, false);
}

void TDataLink::Flush() {
    // A frame that cannot be written is lost like a byte that found no room: the unit's
    // answer then never comes and the retries above resend.
    QString error;
    if (m_channel->Write(m_out, error)) m_channel->WaitForOutputDrained(TimeoutMs);
    m_out.clear();
}

void TDataLink::SendOpen(uint8_t station, uint8_t address) {
    if (!m_portOpen) return;
    m_sequence.Reset();
    m_crc.Reset();
    PutByte(kSoh, false);
    PutEscaped('O', true);
    PutEscaped(station, true);
    PutEscaped(address, true);
    PutByte(kEtx, true);
    PutCrc();
    Flush();
}

void TDataLink::SendQuery(uint8_t station, uint8_t address) {
    if (!m_portOpen) return;
    m_crc.Reset();
    PutByte(kSoh, false);
    PutEscaped('Q', true);
    PutEscaped(station, true);
    PutEscaped(address, true);
    PutByte(kEtx, true);
    PutCrc();
    Flush();
}

void TDataLink::SendClose() {
    if (!m_portOpen) return;
    m_crc.Reset();
    PutByte(kSoh, false);
    PutEscaped('C', true);
    PutByte(kEtx, true);
    PutCrc();
    Flush();
}

// The sequence is not advanced here, so calling again repeats the block under the same number
// until Receive accepts an answer.
void TDataLink::SendData(uint16_t n, bool choose) {
    if (!m_portOpen) return;
    int controls = 0;
    int letters = 0;
    if (choose) {
        for (uint16_t i = 0; i < n; ++i) {
            if (m_request[i] < 0x20)
                ++controls;
            else if (m_request[i] >= 0x40 && m_request[i] <= 0x5F)
                ++letters;
        }
    }
    // Picks the form that needs fewer DLE bytes: with 3 control bytes and 1 letter, 'd' adds one
    // and 'D' three. A tie, or `choose` being false, gives 'D'.
    const uint8_t type = controls > letters ? 'd' : 'D';
    m_crc.Reset();
    PutByte(kSoh, false);
    PutEscaped(type, true);
    PutEscaped(m_sequence.Current(), true);
    PutByte(kEtb, true);
    PutCrc();
    PutByte(kStx, false);
    m_crc.Reset();
    m_invertedEscape = type == 'd';
    for (uint16_t i = 0; i < n; ++i)
        PutEscaped(m_request[i], true);
    // Must be cleared before PutCrc, because the checksum uses the normal escapes even in a 'd'
    // frame.
    m_invertedEscape = false;
    PutByte(kEtx, true);
    PutCrc();
    Flush();
}

} // namespace pollara
