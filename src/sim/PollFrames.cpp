/*
 * Takes the poll line apart and builds a display's replies. Bytes enter the splitter one at a
 * time; a piece it marks complete is what ParsePollFrame expects, and the resulting PollRequest
 * tells which of the two builders has to answer. The splitter judges framing alone, so a complete
 * piece can still fail on its checksum or command in the parser. State between calls lives in the
 * splitter; the parser and the builders work from their arguments.
 */
#include "sim/PollFrames.h"

namespace pollara::sim {

void PollFrameSplitter::Push(char byte, std::vector<FramePiece>& pieces) {
    if (byte == Soh) {
        if (!m_frame.isEmpty())
            pieces.push_back({false, m_frame}); // a frame cut short by the next one
        // Garbage is collected only while m_frame is empty, so at most one of the two buffers
        // holds bytes and the pieces keep the order of the line.
        FlushGarbage(pieces);
        m_frame = QByteArray(1, Soh);
        m_checksumLeft = -1;
        return;
    }
    if (m_frame.isEmpty()) {
        m_garbage += byte;
        // Bounds the buffer when no SOH comes; shorter noise stays held until the next SOH.
        if (m_garbage.size() >= MaxFrameBytes) FlushGarbage(pieces);
        return;
    }
    m_frame += byte;
    // The size limit applies before the CR only: a CR arriving as byte 160 still gets its two
    // checksum characters, giving a frame of 162 bytes.
    if (m_checksumLeft < 0) {
        if (byte == Cr)
            m_checksumLeft = 2;
        else if (m_frame.size() >= MaxFrameBytes) {
            pieces.push_back({false, m_frame});
            m_frame.clear();
        }
        return;
    }
    if (--m_checksumLeft == 0) {
        pieces.push_back({true, m_frame});
        m_frame.clear();
        m_checksumLeft = -1;
    }
}

void PollFrameSplitter::Clear() {
    m_frame.clear();
    m_garbage.clear();
    m_checksumLeft = -1;
}

void PollFrameSplitter::FlushGarbage(std::vector<FramePiece>& pieces) {
    if (!m_garbage.isEmpty()) pieces.push_back({false, m_garbage});
    m_garbage.clear();
}

namespace {

// '0' and lower-case letters give -1, so "X0" is refused while "XB" asks for code 11.
int CodeFromChar(char c) {
    if (c >= '1' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool AllDigits(const QByteArray& text) {
    if (text.isEmpty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

// On failure the request may be partly filled, so read it only after true.
bool ParsePollFrame(const QByteArray& frame, PollRequest& request, QString& reason) {
    request = PollRequest{};
    const qsizetype size = frame.size();
    // Six bytes is the least: SOH, "T", ":", CR and two checksum characters.
    if (size < 6 || frame[0] != Soh || frame[size - 3] != Cr) {
        reason = QStringLiteral("not a frame");
        return false;
    }
    if (frame[1] != 'T') {
        reason = QStringLiteral("not a poll frame");
        return false;
    }
    const QByteArray checked = frame.left(size - 2);
    if (frame.right(2) != FrameChecksum(checked)) {
        reason = QStringLiteral("bad checksum, expected %1")
                     .arg(QString::fromLatin1(FrameChecksum(checked)));
        return false;
    }
    // For SOH "T12:X3" CR and two digits, size is 10 and the body is the 5 bytes "12:X3".
    const QByteArray body = frame.mid(2, size - 5); // between "T" and the CR
    const qsizetype colon = body.indexOf(':');
    if (colon < 0) {
        reason = QStringLiteral("no colon");
        return false;
    }
    QByteArray target = body.left(colon);
    const QByteArray command = body.mid(colon + 1);

    const qsizetype semicolon = target.indexOf(';');
    // "12;3:Dabc" gives address 12, sub-display 3 and value "abc"; a semicolon after the colon
    // stays in the value.
    if (semicolon >= 0) {
        const QByteArray index = target.mid(semicolon + 1);
        target = target.left(semicolon);
        if (!AllDigits(index) || index.size() > 3 || !command.startsWith('D')) {
            reason = QStringLiteral("bad user value command");
            return false;
        }
        request.What = PollRequest::Kind::UserValue;
        request.SubDisplay = index.toInt();
        request.Value = QString::fromLatin1(command.mid(1));
    } else if (command == "X") {
        request.What = PollRequest::Kind::Query;
    } else if (command.size() == 2 && command[0] == 'X' && CodeFromChar(command[1]) > 0) {
        request.What = PollRequest::Kind::Query;
        request.Code = CodeFromChar(command[1]);
    } else if (command == "IR") {
        request.What = PollRequest::Kind::Reset;
    } else if (command == "I1" || command == "I2") {
        request.What = PollRequest::Kind::Trigger;
        request.Input = command[1] - '0';
    } else {
        reason = QStringLiteral("unknown command");
        return false;
    }
    if (target.isEmpty()) {
        reason = QStringLiteral("no address");
        return false;
    }
    request.Address = QString::fromLatin1(target);
    return true;
}

QByteArray BuildValueAnswer(const QString& address, const QString& value, Fault fault) {
    char status = '0';
    if (fault == Fault::Status5)
        status = '5';
    else if (fault == Fault::Status1)
        status = '1';
    else if (fault == Fault::StatusLetter)
        status = 'E';

    QByteArray text = address.toLatin1() + ':' + status + value.toLatin1();
    // The CR is counted even when MissingCr later leaves it out.
    quint8 checksum = FrameChecksumValue(text + Cr);
    if (fault == Fault::LowerCaseChecksum) {
        // A checksum of digits only reads the same in either case; blanks after the value
        // (which the reader trims) move its high digit until a letter shows the fault.
        while (HexByte(checksum) == HexByte(checksum, false)) {
            // A blank is 20h and lowers the checksum by as much: 35h, 15h, F5h. Five blanks at
            // most bring a letter.
            text += ' ';
            checksum = FrameChecksumValue(text + Cr);
        }
    }
    if (fault == Fault::WrongChecksum) checksum = quint8(checksum + 1);

    QByteArray answer = text;
    if (fault != Fault::MissingCr) answer += Cr;
    answer += HexByte(checksum, fault != Fault::LowerCaseChecksum);
    // Noise goes on last, outside the checksum.
    if (fault == Fault::NoiseBefore) answer.prepend(NoiseBytes);
    if (fault == Fault::NoiseAfter) answer.append(NoiseBytes);
    return answer;
}

QByteArray BuildCommandAnswer(Fault fault) {
    switch (fault) {
    case Fault::Status5:
    case Fault::Status1:
    case Fault::StatusLetter:
    case Fault::RefuseCommands:
        return QByteArray(1, Nak); // the display refuses the command
    case Fault::NoiseBefore:
        return QByteArray(NoiseBytes) + Ack;
    case Fault::NoiseAfter:
        return QByteArray(1, Ack) + NoiseBytes;
    default:
        return QByteArray(1, Ack);
    }
}

} // namespace pollara::sim
