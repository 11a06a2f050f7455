#pragma once
// Numbers as the user reads and types them: the general number form.
#include <QString>

namespace pollara {

// Shortest text that shows the value with up to 15 significant digits, "." as the decimal
// point, no thousands separator, no trailing zeros (1 -> "1", 2.5 -> "2.5").
QString FormatGeneralNumber(double value);

// Reads a decimal number ("." point, optional sign and exponent, surrounding blanks
// allowed). False for an empty text or anything that is not a number.
bool ParseNumber(const QString& text, double& value);

} // namespace pollara
