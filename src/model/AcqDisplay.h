#pragma once
// One addressed acquisition display on the poll channel, and the seven per-type lists.
#include "model/DateTime.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pollara {

constexpr int kAcqTypeCount = 7;
constexpr int kLiveValueCount = 16;

enum AcqDisplayType : uint8_t {
    dtCounting = 0,
    dtRate = 1,
    dtTimer = 2,
    dtClock = 3,
    dtParallel = 4,
    dtAnalog = 5,
    dtProduction = 6,
};

// Communication status texts shared by the poll thread, run control and the grid.
namespace status {
inline const QString NoVersionInfo = QStringLiteral("No Version Info");
inline const QString UnitNotPolled = QStringLiteral("Unit not polled");
inline const QString Inactive = QStringLiteral("Inactive");
inline const QString DisplayIsInactive = QStringLiteral("Display is Inactive");
inline const QString Polling = QStringLiteral("Polling");
inline const QString Waiting = QStringLiteral("Waiting");
inline const QString CommFailed = QStringLiteral("Comm. Failed");
inline const QString CommunicationFailure = QStringLiteral("Communication Failure");
inline const QString Paused = QStringLiteral("Paused");
inline const QString ThreadPaused = QStringLiteral("Thread Paused");
inline const QString Stopped = QStringLiteral("Stopped");
inline const QString ThreadStopped = QStringLiteral("Thread Stopped");
} // namespace status

// The plain fields of a display. Copyable, so that a snapshot can be taken under the lock.
struct TTarsaSeriesDisplayFields {
    // Identity and state
    uint8_t DisplayType = 0;
    QString DisplayAddress;
    QString DisplayName;
    bool SettingsLoaded = false;
    bool VersionInfoObtained = false;
    uint8_t MajorVersion = 0;
    uint8_t MinorRevision = 0;
    uint8_t RevisionRelease = 0;
    TDateTime LastPollTime = 0;
    QString StatusDetail = status::NoVersionInfo;
    QString CommStatus;
    bool Active = true;
    QString ExportComment;
    int32_t ExportRow = 8;

    // User-defined sub-display
    bool HasUserDefinedDisplay = false;
    uint8_t UserDefinedDispIndex = 0;
    uint8_t UserDefinedDispSize = 0;
    QString UserDefinedValue;
    bool IncludeUserDefinedInExport = false;

    // Device settings, in the device's own notation
    QString Preset1;
    QString Preset2;
    QString InitialValue;
    QString Input1Factor;
    QString Input2Factor;
    QString PacingTime;
    QString ClockOffset;
    QString DisplayList;

    // Display format of the device
    QString Precision0;
    QString Precision1;
    uint8_t DropOff0 = 0;
    uint8_t DropOff1 = 0;
    QString FieldSize0;
    QString FieldSize1;
    uint8_t Decimal0 = 0;
    uint8_t Decimal1 = 0;
    uint8_t TimerType = 0;
    uint8_t TimerDisplaySize = 0;
    QString VirtualDisplaySize;
    QString ProcessVariable;
    uint8_t RateType = 0;
    uint8_t PresetMode = 0;
    QString EfficiencyPrecision;
    uint8_t EfficiencyDropOff = 0;
    QString EfficiencyFieldSize;
    uint8_t EfficiencyDecimal = 0;
    bool ProdMonIsEfficiency = false;
    uint8_t AnalogType = 0;
    int32_t AnalogTop = 0;
    int32_t AnalogBottom = 0;

    // Setting limits learnt from the device
    QString LLReload;
    QString HLReload;
    QString ENLowPreset;
    QString LLLowPreset;
    QString HLLowPreset;
    QString ENHighPreset;
    QString LLHighPreset;
    QString HLHighPreset;
    QString ENProductionReload;
    QString LLProductionReload;
    QString HLProductionReload;
    QString ENCounterScale1;
    QString LLCounterScale1;
    QString HLCounterScale1;
    QString ENCounterScale2;
    QString LLCounterScale2;
    QString HLCounterScale2;
    QString ENClockOffset;
    QString LLClockOffset;
    QString HLClockOffset;

    // Live values, indexed by variable code 0..F
    std::array<QString, kLiveValueCount> LiveValues;

    // Pacing and production options
    uint8_t PacingTimeMinSec = 0;
    double PacingTimeNumHours = 1.0;
    uint8_t PacingTimeType = 0;
    bool AvgRateDisabled = false;
    bool RateShowDownTime = false;

    // Empties all sixteen live values; configuration and status stay as they are.
    void ResetLiveValues();

    bool operator==(const TTarsaSeriesDisplayFields&) const = default;
};

// The record itself. The poll thread writes live values and status while the user interface
// reads them, so every field that crosses threads is read and written under FieldLock
// (held only for a few field copies, never across I/O).
struct TTarsaSeriesDisplay : TTarsaSeriesDisplayFields {
    mutable std::mutex FieldLock;

    TTarsaSeriesDisplay() = default;
    explicit TTarsaSeriesDisplay(const TTarsaSeriesDisplayFields& fields)
        : TTarsaSeriesDisplayFields(fields) {}
    TTarsaSeriesDisplay(const TTarsaSeriesDisplay&) = delete;
    TTarsaSeriesDisplay& operator=(const TTarsaSeriesDisplay&) = delete;

    // A consistent copy of every field.
    TTarsaSeriesDisplayFields Snapshot() const {
        std::lock_guard lock(FieldLock);
        return static_cast<const TTarsaSeriesDisplayFields&>(*this);
    }
};

using TAcqDisplayList = std::vector<std::unique_ptr<TTarsaSeriesDisplay>>;
// Seven owning lists; the index is the display type.
using TAcqDisplayLists = std::array<TAcqDisplayList, kAcqTypeCount>;

// Model name of a type index ("140" .. "490"); "140" outside 0..6.
QString AcqModelName(int displayType);
// An acquisition display's address as the settings page takes it: a decimal number from 0 to
// 255, blanks around it allowed.
bool IsAcqAddressText(const QString& text);
// Type index of a model name, or -1 when the name is not one of the seven.
int AcqTypeFromModelName(const QString& modelName);
// Label in the type box ("140 (Count)" ...); empty outside 0..6.
QString AcqTypeBoxLabel(int displayType);

// The decimal texts of the three version numbers written one after the other and read as one
// integer: 1.2.4 gives 124, 1.10.0 gives 1100.
int FirmwareNumber(uint8_t major, uint8_t minor, uint8_t release);
int FirmwareNumber(const TTarsaSeriesDisplayFields& display);
// The version as the user reads it everywhere: "1.3.0".
QString FirmwareText(uint8_t major, uint8_t minor, uint8_t release);
QString FirmwareText(const TTarsaSeriesDisplayFields& display);

} // namespace pollara
