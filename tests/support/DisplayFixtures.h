#pragma once
// Display records and messages of the tests and benchmarks.
#include "model/AcqDisplay.h"
#include "model/DistDisplay.h"

#include <QString>

#include <memory>

namespace pollara::test {

// A display record with the given configuration, ready for a list.
inline std::unique_ptr<TTarsaSeriesDisplay> MakeDisplay(int type, const QString& address,
                                                        uint8_t major = 1, uint8_t minor = 3,
                                                        uint8_t release = 3) {
    auto display = std::make_unique<TTarsaSeriesDisplay>();
    display->DisplayType = uint8_t(type);
    display->DisplayAddress = address;
    display->DisplayName = QStringLiteral("Display ") + address;
    display->VersionInfoObtained = true;
    display->MajorVersion = major;
    display->MinorRevision = minor;
    display->RevisionRelease = release;
    return display;
}

// A message whose top line shows `label` in `labelChars` characters, followed by the plain
// value of the acquisition display at `address` in `valueChars` characters. The bottom line
// keeps its default section.
inline std::unique_ptr<TDistributionMessage>
LabelAndValueMessage(const QString& label, int labelChars, const QString& address, int valueChars) {
    auto message = std::make_unique<TDistributionMessage>();
    message->AddDefaultLines();
    TDistMsgLineSection& labelSection = *message->Lines[0]->Sections[0];
    labelSection.TextValue = label;
    labelSection.NumberOfChars = labelChars;
    TDistMsgLineSection& value = message->Lines[0]->AddDefaultSection();
    value.Number = 2;
    value.Type = stVariable;
    value.NumberOfChars = valueChars;
    value.DisplayVariable.DisplayAddress = address;
    value.DisplayVariable.DisplayVariable = "";
    return message;
}

} // namespace pollara::test
