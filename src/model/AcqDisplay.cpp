/*
 * Converts between display type indexes, model names and labels, checks address texts and renders
 * firmware versions. The type index is the position in both name tables, so their order has to
 * follow AcqDisplayType.
 */
#include "model/AcqDisplay.h"

namespace pollara {

namespace {
const std::array<const char*, kAcqTypeCount> kModelNames = {"140", "260", "330", "375",
                                                            "380", "385", "490"};
const std::array<const char*, kAcqTypeCount> kTypeBoxLabels = {
    "140 (Count)",    "260 (Rate)",   "330 (Timer)",     "375 (Clock)",
    "380 (Parallel)", "385 (Analog)", "490 (Production)"};
} // namespace

void TTarsaSeriesDisplayFields::ResetLiveValues() {
    for (QString& value : LiveValues)
        value.clear();
}

bool IsAcqAddressText(const QString& text) {
    bool isNumber = false;
    // Base 10 is fixed, so "0x10" is refused; " 07 " passes as 7, while "256" and an empty text
    // fail.
    const long long number = text.trimmed().toLongLong(&isNumber, 10);
    return isNumber && number >= 0 && number <= 255;
}

QString AcqModelName(int displayType) {
    // An index out of range falls back to the first model, so a caller cannot tell a bad index
    // from type 0 by the result.
    if (displayType < 0 || displayType >= kAcqTypeCount) return QStringLiteral("140");
    return QString::fromLatin1(kModelNames[displayType]);
}

int AcqTypeFromModelName(const QString& modelName) {
    // The match is exact, including case and blanks: "330" gives 2, "330 " gives -1.
    for (int i = 0; i < kAcqTypeCount; ++i)
        if (modelName == QLatin1String(kModelNames[i])) return i;
    return -1;
}

QString AcqTypeBoxLabel(int displayType) {
    if (displayType < 0 || displayType >= kAcqTypeCount) return {};
    return QString::fromLatin1(kTypeBoxLabels[displayType]);
}

int FirmwareNumber(uint8_t major, uint8_t minor, uint8_t release) {
    // The parts are joined without padding, and leading zeros vanish in the conversion: 0.1.2
    // becomes "012" and then 12.
    const QString digits =
        QString::number(major) + QString::number(minor) + QString::number(release);
    return digits.toInt(); // at most nine digits: always fits
}

int FirmwareNumber(const TTarsaSeriesDisplayFields& display) {
    return FirmwareNumber(display.MajorVersion, display.MinorRevision, display.RevisionRelease);
}

QString FirmwareText(uint8_t major, uint8_t minor, uint8_t release) {
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(release);
}

QString FirmwareText(const TTarsaSeriesDisplayFields& display) {
    return FirmwareText(display.MajorVersion, display.MinorRevision, display.RevisionRelease);
}

} // namespace pollara
