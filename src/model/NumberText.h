#pragma once
// Numbers as the user reads and types them: the general number form.
#include <QString>

namespace pollara {

// Shortest text that shows the value with up to 15 significant digits, "." as the decimal
// point, no thousands separator, no trailing zeros (1 -> "1", 2.5 -> "2.5"). Values of
// 1E15 and more, or below 0.0001, are written with an exponent ("1E15", "1.5E-7").
QString FormatGeneralNumber(double value);

// Reads a decimal number ("." point, optional sign and exponent, surrounding blanks
// allowed). False for an empty text or anything that is not a number; a thousands
// separator is refused, so "1,500" is never read as fifteen hundred.
bool ParseNumber(const QString& text, double& value);

// Rounds to the nearest integer, halves going to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);

// Multiplied by 100, rounded half to even, divided by 100 (0.125 -> 0.12, 0.375 -> 0.38).
double RoundToTwoDecimals(double value);

// The message shown when a text is not a number: "The value " + text + " is not a valid number."
QString NotANumberMessage(const QString& text);

} // namespace pollara
