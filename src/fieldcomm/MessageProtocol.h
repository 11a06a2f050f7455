#pragma once
// The message display protocol: one W400 frame per message, made of an escape-sequence
// header addressed to the display, the top line, the bottom line and a CR. Text sections are
// copied; variable sections show a live value of an acquisition display, today's date, the
// current time or the user-defined value. The display sends nothing back.
#include "model/AcqDisplay.h"
#include "model/DistDisplay.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace pollara {

// Receives the text of one error log line.
using ErrorLineSink = std::function<void(const QString& errorText)>;

// What building a line needs besides the message display itself.
struct MessageBuildContext {
    const TAcqDisplayLists* AcqDisplayLists = nullptr; // searched for variable sections
    TDateTime Now = 0;                                 // the date and time variables show this
    ErrorLineSink LogError;                            // may be empty
};

// Puts spaces in front of the text until it is `width` characters long.
QString PadLeft(const QString& text, int width);

// Removes leading and trailing characters of code 32 or below.
QString TrimControls(const QString& text);

// The text a variable code shows for an acquisition display (none for "G" and "H").
// A failure gives an empty text and one error log line.
QString GetVariableValue(const TTarsaSeriesDisplay* acqDisplay, const QString& code,
                         const MessageBuildContext& context);

// The first display of the list whose address, read as a decimal integer, equals `address`
// read the same way ("7" finds "007"); none when nothing matches (an empty list matches
// nothing, whatever the address). Throws std::runtime_error when an address compared is not a
// number.
const TTarsaSeriesDisplay* FindAcqDisplayByAddress(const TAcqDisplayList& list,
                                                   const QString& address);

// Line 0 (top) or 1 (bottom) of the display's current message, at least 20 characters.
// Brings an out-of-range CurrentMessage back to 0. A failure gives an empty text (not padded)
// and one error log line. The caller holds DisplayLock.
QString BuildMessageLine(TDistributionDisplay& display, int line,
                         const MessageBuildContext& context);

// One frame for a W400 display, as built and as sent.
struct W400Frame {
    QString Address;
    QString TopLine;
    QString BottomLine;

    QByteArray Bytes() const;
    // "W400 001 | top line | bottom line"
    QString Readable() const;
};

// The frame of the display's current message (both lines built as above).
W400Frame BuildW400Frame(TDistributionDisplay& display, const MessageBuildContext& context);

} // namespace pollara
