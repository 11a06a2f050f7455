#pragma once
// The network layer of the programming link: turns the data link's single frames into three
// dependable exchanges with one addressed unit (open handshake, one request with its answer,
// close), resending, querying or waiting as each answer asks, with five attempts each.
// Blocking, like the data link it owns (see DataLink.h).
#include "programming/DataLink.h"

#include <cstdint>

namespace pollara {

// Attempts left in one call: five.
class TRetry {
  public:
    bool TryAgain() {
        if (Tries == 0) return false;
        --Tries;
        return true;
    }
    uint16_t Tries = 5;
};

enum TransactResult : uint8_t {
    trErrorReply = 0,   // the unit answered 'E'
    trNotConnected = 1, // the unit answered 'U' (or the link is not open)
    trOverflow = 2,     // the answer was longer than the response area
    trNoAnswer = 3,     // the attempts ran out (or the unit kept asking to wait, see below)
    trDone = 4,         // acknowledged, with or without data
};

// The pause after a 'W' answer and between two attempts of an exchange: 2 ticks (110 ms).
inline constexpr int kPauseMs = 2 * kTickMs;
// However long a unit keeps answering 'W', one transaction waits at most this long.
inline constexpr int kMaxBusyWaitMs = 30000;

class TKelvane {
  public:
    TKelvane(int16_t maxResponse, uint8_t* response, const uint8_t* request,
             ChannelBackendFactory factory = {});
    ~TKelvane();

    bool OpenPort(const ChannelSettings& settings) { return m_link.Open(settings); }
    void ClosePort() { m_link.Close(); }

    // Open handshake; drops what an earlier session left unread before it starts.
    bool Connect(uint8_t station, uint8_t address);
    // Sends the first `length` bytes of the request area; on return `length` holds the number
    // of answer bytes in the response area (0 unless trDone with data).
    TransactResult Transact(uint16_t& length, bool choose);
    // A close frame followed by a query; true when the unit acknowledges or says it is not
    // connected.
    bool Disconnect();

    // Pauses 2 ticks (the pause between attempts of an exchange).
    static void Pause();

    // Set by Transact when it gave up on a unit that kept answering 'W' for MaxBusyWaitMs.
    bool BusyTooLong() const { return m_busyTooLong; }

    TDataLink& Link() { return m_link; }
    uint8_t SavedStation = 0;
    uint8_t SavedAddress = 0;
    int MaxBusyWaitMs = kMaxBusyWaitMs; // tests may shorten it
    int PauseMs = kPauseMs;

  private:
    TDataLink m_link;
    bool m_busyTooLong = false;
};

} // namespace pollara
