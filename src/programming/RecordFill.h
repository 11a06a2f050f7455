#pragma once
// Carries a unit's SYSTEM and USERSETUP images into its acquisition display record: the user
// settings, their limits, the number formats of the value fields, timer and rate options and
// the layout of the sub-displays. What is read depends on the display type and the firmware
// number (FirmwareNumber: 1.3.3 is 133):
//   119 and later  analog displays have precision, field size and range parameters
//   124 and later  parallel displays have precision and field size parameters
//   130 and later  the display list exists; production displays have formats
//   133 and later  clock offset and its limits exist; production displays have a process
//                  variable
#include "model/AcqDisplay.h"
#include "programming/ParamCodec.h"

#include <QStringList>

#include <optional>

namespace pollara {

inline const QString kFillFailurePrefix =
    QStringLiteral("An error occurred while trying to fill in the current displays parameters: ");
inline const QString kDropOffFailurePrefix = QStringLiteral(
    "An error occurred while trying to obtain the dropoff from the precision parameter: ");

// What the fill has to show the user, in order, and whether it ran to its end.
struct TFillOutcome {
    QStringList Warnings;
    bool Completed = true;
};

// Fills the record from the codec's images. A value that is not what its field needs (a
// first digit that is not a digit, a text that is not an integer) ends the fill at that step:
// the fields set before keep their new values, the rest their old ones, and the last warning
// says why. A parameter the loaded definitions lack leaves its field (and what derives from
// it) as it was.
TFillOutcome FillDisplayFromParameters(TTarsaSeriesDisplayFields& display, TParamCodec& codec);

// The upper hexadecimal digit of the integer text (two digits at least), read as a decimal
// digit: 52 (34h) gives 3, 5 gives 0, an empty text 0. A digit A..F or a text that is not an
// integer gives 0 and the warning in `warning`.
uint8_t HighNibbleDigit(const QString& text, QString* warning = nullptr);
// The width of a timer value by TimerType: 3 for 3, 4 for 4 and 6, 6 for 5, 2 otherwise.
uint8_t DefaultTimerDisplaySize(uint8_t timerType);
// 0..9 for "0".."9", 10..15 for "a".."f" (lower case only, as NibblesToText writes them).
std::optional<uint8_t> HexDigitValue(QChar c);

// Puts the fields learnt from a unit into the shared record, under its lock. The fields the
// poll thread owns (live values, status, time of the last poll) stay as the thread left them.
void StoreDeviceFields(TTarsaSeriesDisplay& display, const TTarsaSeriesDisplayFields& fields);

} // namespace pollara
