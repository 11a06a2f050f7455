#pragma once
// The ASCII poll protocol of the acquisition displays. A query is SOH "T" address ":X" code CR
// and a two-character checksum; the display answers with a head, ":", a status digit, the
// value, CR and a checksum. The checksum closes every frame on the poll channel, the device
// commands' too.
#include <QByteArray>
#include <QString>

#include <vector>

namespace pollara {

// The receive window: no more than this many waiting characters are looked at.
constexpr int kResponseWindow = 30;

// Two upper-case hexadecimal digits of the two's complement of the low byte of the byte sum,
// so that the bytes and the checksum add up to a multiple of 0x100 ("00" for the empty text).
QByteArray PollChecksum(const QByteArray& text);

// The query frame without its checksum; code is "" for the plain value or one of "1".."F".
QByteArray BuildQuery(const QString& address, const QString& code);

// The display address a query frame asks: what lies between SOH "T" and ":X" (for the device
// commands, up to their ":" or ";").
QString PollQueryAddress(const QByteArray& query);

// Query code of a live value index: "" for 0, "1".."9", "A".."F".
QString PollCode(int liveValueIndex);

// The live value indexes a display is asked for, in the order they are sent.
std::vector<int> PollQueryCodes(int displayType, int firmwareNumber, bool avgRateDisabled);

// Where a response stands in the receive window.
enum class ResponseProgress { Nothing, NoCarriageReturn, ShortChecksum, Complete };

// The window's text: at most kResponseWindow waiting characters, ending before the first NUL.
QByteArray ResponseWindowText(const QByteArray& waiting);
ResponseProgress ResponseProgressOf(const QByteArray& windowText);

// What was wrong with a complete response.
enum class ResponseFault { None, Checksum, MissingColon, BadStatus };

// Checks a complete response text (checksum, colon, status digit) and takes its value.
// On failure `failure` holds the reason and the value is empty; `fault`, when given, what kind
// of failure it was.
bool DecodeResponse(const QByteArray& text, QByteArray& value, QString& failure,
                    ResponseFault* fault = nullptr);

} // namespace pollara
