/*
 * Builds default message content, compares displays by value and translates model names and
 * variable codes. Displays own messages, messages own lines and lines own sections, all through
 * unique_ptr, so equality walks down that tree comparing the objects instead of their addresses.
 * The code lookups are linear searches of one table, while the live value index is computed from
 * the code's character.
 */
#include "model/DistDisplay.h"

#include <algorithm>

namespace pollara {

// The first 16 entries stand in the order of their live value index, but LiveValueIndex does not
// read this table: a new live code has to be added in both places.
const std::array<VariableCodeName, 20> kVariableCodes = {{
    {"", "Display Value"},   {"1", "Down Time"},      {"2", "Unit Count"},
    {"3", "Unit Rate"},      {"4", "Minimum Rate"},   {"5", "Maximum Rate"},
    {"6", "Efficiency"},     {"7", "Analog Value"},   {"8", "Minimum Analog"},
    {"9", "Maximum Analog"}, {"A", "Parallel Value"}, {"B", "Pace Count"},
    {"C", "Average Rate"},   {"D", "Lap Timer"},      {"E", "Difference"},
    {"F", "Clock Time"},     {"G", "Current Date"},   {"H", "Current Time"},
    {"I", "None"},           {"J", "User Defined"},
}};

namespace {
// Comparing the vectors directly would compare pointers, and two equal copies would differ. The
// four-iterator form also returns false for lists of different length. Entries must not be null,
// as each compared pair is dereferenced.
template <typename T>
bool OwnedListsEqual(const std::vector<std::unique_ptr<T>>& a,
                     const std::vector<std::unique_ptr<T>>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return *x == *y; });
}
} // namespace

// Number is 1 whatever the line already holds. The returned reference points to the heap object,
// so it survives growth of the vector and lasts until the section is removed.
TDistMsgLineSection& TDistMsgLine::AddDefaultSection() {
    auto section = std::make_unique<TDistMsgLineSection>();
    section->Number = 1;
    section->Type = stText;
    section->NumberOfChars = kMessageLineWidth;
    section->DisplayVariable.DisplayVariable = QStringLiteral("I");
    Sections.push_back(std::move(section));
    return *Sections.back();
}

bool TDistMsgLine::operator==(const TDistMsgLine& other) const {
    return OwnedListsEqual(Sections, other.Sections);
}

// Appends without looking at what is there, so call it on a message with no lines; otherwise the
// new pair does not land at indexes 0 and 1.
void TDistributionMessage::AddDefaultLines() {
    for (int i = 0; i < 2; ++i) {
        auto line = std::make_unique<TDistMsgLine>();
        line->AddDefaultSection();
        Lines.push_back(std::move(line));
    }
}

bool TDistributionMessage::operator==(const TDistributionMessage& other) const {
    return NumberText == other.NumberText && PreviewText == other.PreviewText &&
           PlayDuration == other.PlayDuration && PlayStart == other.PlayStart &&
           OwnedListsEqual(Lines, other.Lines);
}

// The running state, CurrentMessage and CommStatus, counts too: two displays set up alike but
// showing different messages are unequal. A new field must be added here by hand.
bool TDistributionDisplay::operator==(const TDistributionDisplay& other) const {
    return DisplayType == other.DisplayType && DisplayAddress == other.DisplayAddress &&
           DisplayName == other.DisplayName && CurrentMessage == other.CurrentMessage &&
           CommStatus == other.CommStatus && Active == other.Active &&
           OwnedListsEqual(Messages, other.Messages);
}

QString DistModelName(int displayType) {
    return displayType == 1 ? QStringLiteral("90417") : QStringLiteral("W400");
}

int DistTypeFromModelName(const QString& modelName) {
    if (modelName == QLatin1String("W400")) return 0;
    if (modelName == QLatin1String("90417")) return 1;
    return -1;
}

QString VariableName(const QString& code) {
    for (const auto& entry : kVariableCodes)
        if (code == QLatin1String(entry.Code)) return QString::fromLatin1(entry.Name);
    return {};
}

// Rely on the result, not on an empty code: "Display Value" succeeds with the code "". On failure
// the caller's code is left untouched.
bool VariableCodeOfName(const QString& name, QString& code) {
    for (const auto& entry : kVariableCodes) {
        if (name == QLatin1String(entry.Name)) {
            code = QString::fromLatin1(entry.Code);
            return true;
        }
    }
    return false;
}

int LiveValueIndex(const QString& code) {
    if (code.isEmpty()) return 0;
    if (code.size() != 1) return -1;
    const QChar c = code.at(0);
    if (c >= u'1' && c <= u'9') return c.unicode() - u'0';
    // Upper case only: "F" gives 5 + 10 = 15, while "f" and "0" fall through to -1.
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}

} // namespace pollara
