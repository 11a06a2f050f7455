/*
 * Builds a filled environment in memory from plain arithmetic, so two fills of fresh data give
 * equal content and a test can compare what it stored with what it loaded. FillLargeEnvironment is
 * the entry point: it sets the connection and window fields, then calls the two makers and moves
 * what they return into the list of the matching type. The makers share no state and derive their
 * values from the type and the number passed in. Displays are appended to the lists, so the counts
 * hold for data whose lists start out empty.
 */
#pragma once
// A large working environment for round trips and benchmarks: all seven acquisition types
// with 256 displays between them, and 32 message displays of 16 messages whose two lines hold
// four sections each. Every stored field takes a value that depends on its display, so a key
// read into the wrong field shows.
#include "storage/Environment.h"

namespace pollara::sample {

using namespace Qt::StringLiterals;

// Returns a new display owned by the caller. The remainders keep the byte fields small for
// addresses 0 to 255, and the text fields carry the address as a suffix, which tells two displays
// apart.
inline std::unique_ptr<TTarsaSeriesDisplay> MakeSampleAcqDisplay(int type, int address) {
    auto d = std::make_unique<TTarsaSeriesDisplay>();
    const QString n = QString::number(address);
    d->DisplayType = uint8_t(type);
    // Zero-filled to three digits: 7 is stored as "007" and 255 as "255".
    d->DisplayAddress = QStringLiteral("%1").arg(address, 3, 10, QLatin1Char('0'));
    d->DisplayName = u"Station \u00e9"_s + n; // a character of the code page above ASCII
    d->VersionInfoObtained = address % 3 != 0;
    // The status has to agree with the version flag set just above: address 3 has no version info
    // and gets NoVersionInfo, address 4 gets UnitNotPolled.
    d->StatusDetail = d->VersionInfoObtained ? status::UnitNotPolled : status::NoVersionInfo;
    d->MajorVersion = uint8_t(1 + address % 2);
    d->MinorRevision = uint8_t(address % 40);
    d->RevisionRelease = uint8_t(address % 10);
    d->Active = address % 5 != 0;
    d->HasUserDefinedDisplay = address % 2 == 0;
    d->UserDefinedDispIndex = uint8_t(address % 4);
    d->UserDefinedDispSize = uint8_t(4 + address % 5);
    d->UserDefinedValue = u"U"_s + n;
    d->IncludeUserDefinedInExport = address % 4 == 0;
    // The leading digit separates the three texts of one display: address 12 gives "112", "212"
    // and "312".
    d->Preset1 = u"1"_s + n;
    d->Preset2 = u"2"_s + n;
    d->InitialValue = u"3"_s + n;
    d->Input1Factor = u"1.000"_s + n;
    d->Input2Factor = u"2.000"_s + n;
    d->PacingTime = u"0036"_s + n;
    d->ClockOffset = u"-"_s + n;
    d->DisplayList = u"0 1 "_s + n;
    d->Precision0 = u"P0"_s + n;
    d->Precision1 = u"P1"_s + n;
    d->DropOff0 = uint8_t(address % 16);
    d->DropOff1 = uint8_t(address % 7);
    d->FieldSize0 = u"F0"_s + n;
    d->FieldSize1 = u"F1"_s + n;
    d->Decimal0 = uint8_t(address % 6);
    d->Decimal1 = uint8_t(address % 3);
    d->TimerType = uint8_t(address % 7);
    d->TimerDisplaySize = uint8_t(address % 9);
    d->VirtualDisplaySize = u"V"_s + n;
    d->ProcessVariable = u"PV"_s + n;
    d->RateType = uint8_t(address % 3);
    d->PresetMode = uint8_t(address % 4);
    d->EfficiencyPrecision = u"EP"_s + n;
    d->EfficiencyDropOff = uint8_t(address % 5);
    d->EfficiencyFieldSize = u"EF"_s + n;
    d->EfficiencyDecimal = uint8_t(address % 2);
    d->ProdMonIsEfficiency = address % 6 == 0;
    d->AnalogType = uint8_t(address % 7);
    // Address 255 gives 255000, which needs more than 16 bits, and the bottom value of -1785
    // covers the sign.
    d->AnalogTop = 1000 * address;
    d->AnalogBottom = -7 * address;
    // Pointers to the twenty limit texts, so that one loop can number them. A new entry here also
    // needs the loop bound below raised.
    QString* limits[] = {
        &d->LLReload,           &d->HLReload,           &d->ENLowPreset,        &d->LLLowPreset,
        &d->HLLowPreset,        &d->ENHighPreset,       &d->LLHighPreset,       &d->HLHighPreset,
        &d->ENProductionReload, &d->LLProductionReload, &d->HLProductionReload, &d->ENCounterScale1,
        &d->LLCounterScale1,    &d->HLCounterScale1,    &d->ENCounterScale2,    &d->LLCounterScale2,
        &d->HLCounterScale2,    &d->ENClockOffset,      &d->LLClockOffset,      &d->HLClockOffset};
    // The index in front marks the field and the address behind it the display: for address 12,
    // LLReload becomes "0:12" and HLReload "1:12".
    for (int i = 0; i < 20; ++i)
        *limits[i] = QString::number(i) + u':' + n;
    d->PacingTimeMinSec = uint8_t(address % 2);
    // Quarter hours from 0.25 to 2.25 are exact in binary.
    d->PacingTimeNumHours = 0.25 * (1 + address % 9);
    d->PacingTimeType = uint8_t(address % 2);
    d->AvgRateDisabled = address % 7 == 0;
    d->RateShowDownTime = address % 8 == 0;
    return d;
}

inline std::unique_ptr<TDistributionDisplay> MakeSampleDistDisplay(int type, int index) {
    auto display = std::make_unique<TDistributionDisplay>();
    display->DisplayType = uint8_t(type);
    // Two digits here, against three for the acquisition addresses.
    display->DisplayAddress = QStringLiteral("%1").arg(index, 2, 10, QLatin1Char('0'));
    display->DisplayName = u"Board \u20ac"_s + QString::number(index);
    display->Active = index % 4 != 0;
    for (int k = 0; k < 16; ++k) {
        auto message = std::make_unique<TDistributionMessage>();
        // The added 1 keeps the duration between 1 and 30: index 20 with message 15 gives 35 % 30
        // + 1 = 6.
        message->PlayDuration = uint8_t(1 + (index + k) % 30);
        for (int l = 0; l < 2; ++l) {
            auto line = std::make_unique<TDistMsgLine>();
            for (int s = 0; s < 4; ++s) {
                auto section = std::make_unique<TDistMsgLineSection>();
                section->Number = uint8_t(s + 1);
                section->Type = uint8_t((k + s) % 2);
                // Five characters fit the longest text made below, "T15.3".
                section->NumberOfChars = uint8_t(5);
                section->TextValue = QStringLiteral("T%1.%2").arg(k).arg(s);
                section->DisplayVariable.DisplayType = uint8_t((index + s) % kAcqTypeCount);
                // Differs between the eight sections of a message: section index 2 on the second
                // line gives "21".
                section->DisplayVariable.DisplayAddress = QString::number(s * 10 + l);
                // The remainder keeps the index inside the code table whatever its size.
                section->DisplayVariable.DisplayVariable =
                    QString::fromLatin1(kVariableCodes[(k + s) % kVariableCodes.size()].Code);
                line->Sections.push_back(std::move(section));
            }
            message->Lines.push_back(std::move(line));
        }
        display->Messages.push_back(std::move(message));
    }
    return display;
}

inline void FillLargeEnvironment(TEnvironmentData& data) {
    // The two connections fill opposite fields: this one has the host and port texts, the next one
    // leaves them empty and names a device path.
    data.Acquisition = {0, 19200, QStringLiteral("10.0.0.7"), QStringLiteral("4001"), true, {}};
    data.Distribution = {3, 9600, {}, {}, false, QStringLiteral("/dev/ttyUSB1")};
    data.Window.LastDisplayTypeIndex = 4;
    data.Window.ExportStartTime = QStringLiteral("06:00AM");
    data.Window.ExportEveryIncrement = QStringLiteral("30");
    data.Window.ExportInterval = 30;
    data.Window.AcqColumnWidths[3][7] = 99;
    for (int address = 0; address < 256; ++address) {
        // Dealing the addresses out in turn leaves no type empty: 256 is 36 times 7 plus 4, so
        // types 0 to 3 get 37 displays and types 4 to 6 get 36.
        const int type = address % kAcqTypeCount;
        data.AcqDisplays[type].push_back(MakeSampleAcqDisplay(type, address));
    }
    for (int index = 0; index < 32; ++index) {
        // Indexes 30 and 31 go to the second list.
        const int type = index < 30 ? 0 : 1; // both lists
        data.DistDisplays[type].push_back(MakeSampleDistDisplay(type, index));
    }
}

} // namespace pollara::sample
