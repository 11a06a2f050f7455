#include "sim/W400Frames.h"

namespace pollara::sim {

namespace {
// Everything after the address's "A": select font, attributes, position, and start of text.
const QByteArray HeaderTail = QByteArray("\x1b"
                                         "1F"
                                         "\x1b"
                                         "-B"
                                         "\x1b"
                                         "-b"
                                         "\x1b"
                                         "0;3H"
                                         "\x1b"
                                         "1i");
constexpr int MaxAddressDigits = 3;
} // namespace

int W400HeaderLength(const QByteArray& bytes) {
    if (bytes.isEmpty()) return 0;
    if (bytes[0] != Esc) return -1;
    qsizetype i = 1;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9')
        ++i;
    const qsizetype digits = i - 1;
    if (digits > MaxAddressDigits) return -1;
    if (i == bytes.size()) return 0;
    if (digits == 0 || bytes[i] != 'A') return -1;
    ++i;
    const qsizetype compared = std::min(HeaderTail.size(), bytes.size() - i);
    if (bytes.mid(i, compared) != HeaderTail.left(compared)) return -1;
    if (compared < HeaderTail.size()) return 0;
    return int(i + HeaderTail.size());
}

void W400FrameSplitter::Push(char byte, std::vector<FramePiece>& pieces) {
    if (m_skipToCr) {
        m_lost += byte;
        if (byte == Cr || m_lost.size() >= MaxFrameBytes) {
            pieces.push_back({false, m_lost});
            m_lost.clear();
            m_skipToCr = false;
        }
        return;
    }
    if (m_frame.isEmpty()) {
        if (byte != Esc) {
            m_garbage += byte;
            // A CR ends whatever was sent as a frame, so a broken one is reported at once.
            if (byte == Cr || m_garbage.size() >= MaxFrameBytes) {
                pieces.push_back({false, m_garbage});
                m_garbage.clear();
            }
            return;
        }
        if (!m_garbage.isEmpty()) pieces.push_back({false, m_garbage});
        m_garbage.clear();
        m_frame = QByteArray(1, Esc);
        return;
    }
    if (m_headerBytes == 0) {
        m_frame += byte;
        const int header = W400HeaderLength(m_frame);
        if (header < 0) {
            m_frame.chop(1);
            GiveUp(byte, pieces);
        } else {
            m_headerBytes = header;
        }
        return;
    }
    if (byte == Esc) { // the text holds no ESC: the frame was cut short by the next one
        GiveUp(byte, pieces);
        return;
    }
    m_frame += byte;
    if (byte == Cr) {
        pieces.push_back({true, m_frame});
        m_frame.clear();
        m_headerBytes = 0;
    } else if (m_frame.size() >= MaxFrameBytes) {
        pieces.push_back({false, m_frame});
        m_frame.clear();
        m_headerBytes = 0;
    }
}

void W400FrameSplitter::GiveUp(char byte, std::vector<FramePiece>& pieces) {
    const QByteArray lost = m_frame;
    // An ESC that breaks a header most likely starts the next frame: begin afresh there.
    const bool addressed = byte != Esc && m_headerBytes == 0 && lost.indexOf('A') > 1;
    m_frame.clear();
    m_headerBytes = 0;
    if (addressed) {
        // A frame for a display whose header went wrong: the rest up to its CR belongs to it.
        m_lost = lost + byte;
        m_skipToCr = byte != Cr;
        if (!m_skipToCr) {
            pieces.push_back({false, m_lost});
            m_lost.clear();
        }
    } else if (byte == Esc) {
        pieces.push_back({false, lost});
        m_frame = QByteArray(1, Esc);
    } else {
        m_garbage = lost + byte; // reported with whatever else comes before the next ESC or CR
        if (byte == Cr) {
            pieces.push_back({false, m_garbage});
            m_garbage.clear();
        }
    }
}

void W400FrameSplitter::Clear() {
    m_frame.clear();
    m_garbage.clear();
    m_lost.clear();
    m_headerBytes = 0;
    m_skipToCr = false;
}

bool ParseW400Frame(const QByteArray& frame, W400Frame& result, QString& reason) {
    result = W400Frame{};
    const int header = W400HeaderLength(frame);
    if (header <= 0) {
        reason = QStringLiteral("bad header");
        return false;
    }
    if (!frame.endsWith(Cr)) {
        reason = QStringLiteral("no CR");
        return false;
    }
    const QByteArray text = frame.mid(header, frame.size() - header - 1);
    if (text.contains(Esc) || text.contains(Cr)) {
        reason = QStringLiteral("control character in the text");
        return false;
    }
    result.Address = QString::fromLatin1(frame.mid(1, frame.indexOf('A') - 1));
    result.Top = QString::fromLatin1(text.left(W400LineChars)).leftJustified(W400LineChars, ' ');
    result.Bottom = QString::fromLatin1(text.mid(W400LineChars, W400LineChars))
                        .leftJustified(W400LineChars, ' ');
    result.Overflow = std::max(0, int(text.size()) - 2 * W400LineChars);
    return true;
}

} // namespace pollara::sim
