#pragma once
// Two-line message displays, their messages, lines, sections and variables.
#include "model/DateTime.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace pollara {

constexpr int kDistTypeCount = 2;
constexpr int kMaxSectionsPerLine = 4;
constexpr int kMessageLineWidth = 20;

enum DistSectionType : uint8_t { stVariable = 0, stText = 1 };

struct TDisplayVariable {
    uint8_t DisplayType = 0;
    QString DisplayAddress;
    QString DisplayVariable;
    QString Caption; // editor text, not saved

    bool operator==(const TDisplayVariable&) const = default;
};

struct TDistMsgLineSection {
    uint8_t Number = 1;
    uint8_t Type = stText;
    uint8_t NumberOfChars = kMessageLineWidth;
    QString TextValue;
    TDisplayVariable DisplayVariable;

    bool operator==(const TDistMsgLineSection&) const = default;
};

struct TDistMsgLine {
    std::vector<std::unique_ptr<TDistMsgLineSection>> Sections;

    // Appends a 20-character empty text section whose variable is "I" (none).
    TDistMsgLineSection& AddDefaultSection();
    bool operator==(const TDistMsgLine& other) const;
};

struct TDistributionMessage {
    QString NumberText;                               // at most 2 characters
    std::vector<std::unique_ptr<TDistMsgLine>> Lines; // 0 top, 1 bottom
    QString PreviewText;                              // at most 41 characters
    uint8_t PlayDuration = 2;
    TDateTime PlayStart = 0;

    // Appends the top and bottom line, each with one default section.
    void AddDefaultLines();
    bool operator==(const TDistributionMessage& other) const;
};

struct TDistributionDisplay {
    uint8_t DisplayType = 0;
    QString DisplayAddress = QStringLiteral("001");
    QString DisplayName = QStringLiteral("Display1");
    std::vector<std::unique_ptr<TDistributionMessage>> Messages;
    int32_t CurrentMessage = 0;
    QString CommStatus;
    bool Active = true;

    bool operator==(const TDistributionDisplay& other) const;
};

using TDistDisplayList = std::vector<std::unique_ptr<TDistributionDisplay>>;
using TDistDisplayLists = std::array<TDistDisplayList, kDistTypeCount>;

// "90417" for index 1, "W400" for every other index.
QString DistModelName(int displayType);
// 0 for "W400", 1 for "90417", -1 otherwise.
int DistTypeFromModelName(const QString& modelName);

// Variable codes: "" and "1".."F" select a live value; "G" date, "H" time, "I" none,
// "J" the user-defined value.
struct VariableCodeName {
    const char* Code;
    const char* Name;
};
extern const std::array<VariableCodeName, 20> kVariableCodes;

// Name of a variable code ("Display Value" for ""); empty for an unknown code.
QString VariableName(const QString& code);
// Code of a variable name; false when the name is unknown.
bool VariableCodeOfName(const QString& name, QString& code);
// Live value index of a code ("" is 0, "A" is 10); -1 for "G".."J" and unknown codes.
int LiveValueIndex(const QString& code);

} // namespace pollara
