#include "programming/Kelvane.h"

#include <QElapsedTimer>

#include <thread>

namespace pollara {

TKelvane::TKelvane(int16_t maxResponse, uint8_t* response, const uint8_t* request,
                   ChannelBackendFactory factory)
    : m_link(maxResponse, response, request, std::move(factory)) {}

TKelvane::~TKelvane() {
    ClosePort();
}

void TKelvane::Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
}

bool TKelvane::Connect(uint8_t station, uint8_t address) {
    // A unit may have answered both frames of the last close; that spare answer must not be
    // taken for the answer to this open.
    m_link.DiscardReceived();
    TRetry retry;
    m_link.SendOpen(station, address);
    while (retry.TryAgain()) {
        const ReceiveResult r = m_link.Receive();
        if (r == rrAck) {
            SavedStation = station;
            SavedAddress = address;
            return true;
        }
        if (r == rrBad)
            m_link.SendQuery(station, address);
        else
            m_link.SendOpen(station, address);
    }
    m_link.SendClose();
    return false;
}

TransactResult TKelvane::Transact(uint16_t& length, bool choose) {
    m_busyTooLong = false;
    TRetry retry;
    QElapsedTimer busy; // time spent on 'W' answers in this transaction
    m_link.SendData(length, choose);
    while (true) {
        const int r = m_link.Receive() & 0x7F;
        switch (r) {
        case rrAck:
            length = 0;
            return trDone;
        case rrError:
            length = 0;
            return trErrorReply;
        case rrData:
            length = uint16_t(m_link.ResponseLength());
            return trDone;
        case rrOverflow:
            length = 0;
            return trOverflow;
        case rrUnconnected:
            length = 0;
            return trNotConnected;
        case rrWait:
            // A unit that keeps asking to wait would hold the caller for ever: give up as on
            // a unit that stopped answering once the waits pass their bound.
            if (!busy.isValid()) busy.start();
            if (busy.elapsed() >= MaxBusyWaitMs) {
                m_busyTooLong = true;
                length = 0;
                return trNoAnswer;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs));
            m_link.SendQuery(SavedStation, SavedAddress);
            continue; // no attempt is used
        case rrBad:
            m_link.SendQuery(SavedStation, SavedAddress);
            break;
        default:
            m_link.SendData(length, choose);
            break;
        }
        if (!retry.TryAgain()) {
            length = 0;
            return trNoAnswer;
        }
    }
}

bool TKelvane::Disconnect() {
    m_link.SendClose();
    m_link.SendQuery(SavedStation, SavedAddress);
    TRetry retry;
    while (retry.TryAgain()) {
        const ReceiveResult r = m_link.Receive();
        if (r == rrAck || r == rrUnconnected) return true;
        if (r == rrBad) {
            m_link.SendQuery(SavedStation, SavedAddress);
        } else {
            m_link.SendClose();
            m_link.SendQuery(SavedStation, SavedAddress);
        }
    }
    m_link.SendClose();
    return false;
}

} // namespace pollara
