/*
 * Holds the text rules of the poll protocol as functions that keep no state. A query from
 * BuildQuery gets PollChecksum appended before it is sent. For the answer, ResponseWindowText cuts
 * the waiting bytes, ResponseProgressOf tells whether enough has arrived, and DecodeResponse
 * checks the checksum, the colon and the status in that order before it extracts the value.
 */
#include "fieldcomm/PollProtocol.h"

#include "model/AcqDisplay.h"

namespace pollara {

// The check byte brings the sum of all bytes to a multiple of 256. The bytes 0x01 and "T" (0x54)
// add up to 0x55, and 0x100 - 0x55 gives "AB". A sum whose low byte is 0 gives 0x100, which the
// cast turns into "00".
QByteArray PollChecksum(const QByteArray& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    unsigned sum = 0;
    for (const char byte : text)
        sum += uint8_t(byte);
    const uint8_t check = uint8_t(0x100 - (sum & 0xFF));
    const char digits[2] = {kDigits[check >> 4], kDigits[check & 0x0F]};
    return QByteArray(digits, 2);
}

QByteArray BuildQuery(const QString& address, const QString& code) {
    return "\x01T" + address.toLatin1() + ":X" + code.toLatin1() + '\r';
}

// Reverses BuildQuery: the query for address "007" and code "6" gives "007". Without a colon or
// semicolon the whole rest is taken.
QString PollQueryAddress(const QByteArray& query) {
    if (!query.startsWith("\x01T")) return {};
    qsizetype end = 2;
    while (end < query.size() && query[end] != ':' && query[end] != ';')
        ++end;
    return QString::fromLatin1(query.mid(2, end - 2));
}

// The code is upper-case hexadecimal, so 10 becomes "A" and 15 becomes "F". Index 0 has an empty
// code, which makes a query ending in ":X" and the CR.
QString PollCode(int liveValueIndex) {
    if (liveValueIndex <= 0) return {};
    return QString::number(liveValueIndex, 16).toUpper();
}

// The result is in ascending order and begins with 0 for every type. A production display with the
// average rate enabled gets 0, 2, 3, 6, 11, 12 and 14; a rate display gets 0 to 3.
std::vector<int> PollQueryCodes(int type, int firmware, bool avgRateDisabled) {
    const bool production = type == dtProduction;
    const bool analogRecent = type == dtAnalog && firmware >= 119;
    std::vector<int> codes{0};
    if (type == dtRate || type == dtTimer) codes.push_back(1);
    if (type == dtCounting || type == dtRate || production) {
        codes.push_back(2);
        codes.push_back(3);
    }
    if (production) codes.push_back(6);
    if (analogRecent) codes.insert(codes.end(), {7, 8, 9});
    if (type == dtParallel && firmware >= 124) codes.push_back(10);
    if (production) codes.push_back(11);
    if (production && !avgRateDisabled) codes.push_back(12);
    if (production) codes.push_back(14);
    if (type == dtClock && firmware >= 133) codes.push_back(15);
    return codes;
}

QByteArray ResponseWindowText(const QByteArray& waiting) {
    const QByteArray window = waiting.left(kResponseWindow);
    const qsizetype nul = window.indexOf('\0');
    return nul < 0 ? window : window.left(nul);
}

ResponseProgress ResponseProgressOf(const QByteArray& text) {
    if (text.isEmpty()) return ResponseProgress::Nothing;
    const qsizetype cr = text.indexOf('\r');
    if (cr < 0) return ResponseProgress::NoCarriageReturn;
    if (text.size() - cr - 1 < 2) return ResponseProgress::ShortChecksum;
    return ResponseProgress::Complete;
}

bool DecodeResponse(const QByteArray& text, QByteArray& value, QString& failure,
                    ResponseFault* fault) {
    value.clear();
    ResponseFault unused;
    ResponseFault& kind = fault ? *fault : unused;
    // The fault is set before the check it belongs to, so each early return already carries the
    // right kind.
    kind = ResponseFault::Checksum;
    const QString shown = QString::fromLatin1(text);
    const qsizetype cr = text.indexOf('\r');
    if (cr < 0 || text.size() - cr - 1 < 2) { // never for a complete window; kept safe
        failure = QStringLiteral("Invalid CRC on Response.  Response = ") + shown;
        return false;
    }
    const QByteArray framed = text.left(cr + 1);
    // The sum includes the CR, and only the two characters after it are compared. PollChecksum
    // writes upper case, so lower-case digits do not match.
    if (text.mid(cr + 1, 2) != PollChecksum(framed)) {
        failure = QStringLiteral("Invalid CRC on Response.  Response = ") + shown;
        return false;
    }
    const qsizetype colon = framed.indexOf(':');
    if (colon < 0) {
        kind = ResponseFault::MissingColon;
        failure = QStringLiteral("Response was missing a colon:  ") + shown;
        return false;
    }
    const char status = framed.at(colon + 1); // the CR at worst
    kind = ResponseFault::BadStatus;
    if (status < '0' || status > '9') {
        failure =
            u'\'' + QString(QLatin1Char(status)) + QStringLiteral("' is not a valid integer value");
        return false;
    }
    if (status == '5') {
        failure =
            QStringLiteral("Packet Failed: there weren't any available buffers: Response = ") +
            shown;
        return false;
    }
    if (status != '0' && status != '4') {
        failure = QStringLiteral("Packet Failed: Response = ") + shown;
        return false;
    }
    kind = ResponseFault::None;
    // Skips the colon and the status and stops before the CR: in ":0123" plus CR the colon is at 0
    // and the CR at 5, so three characters from position 2 give "123". With nothing after the
    // status, the value is empty and the answer still counts as good.
    value = framed.mid(colon + 2, cr - colon - 2);
    return true;
}

} // namespace pollara
