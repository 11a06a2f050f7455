#pragma once
// The frames a display reads and writes on the poll line: queries and device commands
// (SOH "T" address ... CR and two checksum characters), value answers and acknowledgements.
#include "sim/FrameText.h"
#include "sim/SimConfig.h"

namespace pollara::sim {

// Cuts the poll line's byte stream into frames. A frame runs from SOH to the CR and the two
// characters after it; a SOH anywhere starts a new frame, so the reader always finds its
// way back after noise or a frame cut short.
class PollFrameSplitter {
  public:
    static constexpr int MaxFrameBytes = 160;

    void Push(char byte, std::vector<FramePiece>& pieces);
    void Clear();

  private:
    void FlushGarbage(std::vector<FramePiece>& pieces);

    QByteArray m_frame;      // from SOH on; empty while between frames
    QByteArray m_garbage;    // bytes seen between frames
    int m_checksumLeft = -1; // checksum characters still to come, -1 before the CR
};

struct PollRequest {
    enum class Kind { Query, Reset, Trigger, UserValue };
    Kind What = Kind::Query;
    QString Address;
    int Code = 0;       // Query: 0 for the plain value, else 1..15
    int Input = 0;      // Trigger: 1 or 2
    int SubDisplay = 0; // UserValue: position of the user-defined sub-display
    QString Value;      // UserValue: the text to show
};

// Reads one complete frame; false with a short reason when no display would act on it.
// Programming frames on the same line never get here (see ProgUnit.h).
bool ParsePollFrame(const QByteArray& frame, PollRequest& request, QString& reason);

// The answer to a value query: address, ":", status "0", the value, CR, checksum,
// shaped by the display's fault (timing faults are the line's business, not the frame's).
QByteArray BuildValueAnswer(const QString& address, const QString& value, Fault fault);

// The answer to a device command: one ACK, shaped by the fault.
QByteArray BuildCommandAnswer(Fault fault);

// Bytes a noisy display sends before or after its answer.
inline constexpr char NoiseBytes[] = "@#";

} // namespace pollara::sim
