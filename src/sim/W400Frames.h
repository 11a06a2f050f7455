#pragma once
// The frames a W400 message display reads: ESC address "A", five fixed escape sequences,
// the text of both lines and a CR. No checksum and no answer belong to them.
#include "sim/FrameText.h"

namespace pollara::sim {

inline constexpr int W400LineChars = 20;

// Cuts the distribution line's byte stream into W400 frames. The header is checked byte by
// byte: a frame whose header goes wrong after its address is given up up to its CR; bytes
// that never looked like an addressed frame are given up at once and an ESC starts afresh.
class W400FrameSplitter {
  public:
    static constexpr int MaxFrameBytes = 400;

    void Push(char byte, std::vector<FramePiece>& pieces);
    void Clear();

  private:
    void GiveUp(char byte, std::vector<FramePiece>& pieces);

    QByteArray m_frame;    // from ESC on; empty while between frames
    QByteArray m_garbage;  // bytes seen between frames
    QByteArray m_lost;     // a broken addressed frame, kept until its CR
    int m_headerBytes = 0; // length of the checked header, 0 while it is incomplete
    bool m_skipToCr = false;
};

// Header check of the bytes so far: -1 not a W400 header, 0 a header still incomplete,
// else the header's length.
int W400HeaderLength(const QByteArray& bytes);

struct W400Frame {
    QString Address;
    QString Top;      // always 20 characters: the first 20 of the text, blanks added
    QString Bottom;   // the next 20
    int Overflow = 0; // characters beyond the two lines, which the display cannot show
};

bool ParseW400Frame(const QByteArray& frame, W400Frame& result, QString& reason);

} // namespace pollara::sim
