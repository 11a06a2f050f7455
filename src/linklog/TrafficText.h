#pragma once
// The traffic monitor's text: one line per frame, the same in the window, in a saved file and
// on pollara-cli's terminal.
//
//   19:04:38.123  Poll  TX  01   01 54 30 31 3A 58 0D 41 39   <SOH>T01:X<CR>A9
//   19:04:38.125  Poll  RX  01   30 31 3A 30 31 32 0D 45 42   01:012<CR>EB   2.1 ms
//
// Time of day in milliseconds, the line ("Poll" the acquisition line, "Msg" the message line),
// the direction (TX sent, RX received), the display's address, the bytes in hexadecimal and as
// text. In the text, SOH, STX, ETX, ACK, DLE, NAK, CR and ESC are named in angle brackets and
// any other byte outside printable ASCII is a dot. An answer ends with the time since its query
// was written; a query left without a whole answer ends with what became of it.
#include "linklog/TrafficRing.h"

#include <QString>

namespace pollara {

QString TrafficLineName(TrafficLine line);   // "Poll", "Msg"
QString TrafficHex(const QByteArray& bytes); // "01 54 30"
QString TrafficPrintable(const QByteArray& bytes);
QString FormatTrafficLine(const TTrafficFrame& frame);

// Which frames a monitor shows: one line or both, one display address or all.
struct TTrafficFilter {
    bool Poll = true;
    bool Message = true;
    QString Address; // empty: every display

    bool Passes(const TTrafficFrame& frame) const;
};

} // namespace pollara
