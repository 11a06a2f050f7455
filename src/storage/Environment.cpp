#include "storage/Environment.h"

#include "model/NumberText.h"
#include "storage/ProgramHome.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <variant>

using namespace Qt::StringLiterals;

namespace pollara {

namespace {

const QString kLoadFailure =
    QStringLiteral("An error occurred while trying to read the application settings from the "
                   "ini file: ");
const QString kSaveFailure =
    QStringLiteral("An error occurred while trying to save the application settings to the "
                   "ini file: ");
const QString kGeneral = QStringLiteral("General");
const QString kExportSection = QStringLiteral("Export");
const QString kHistory = QStringLiteral("History");

// A count beyond these is not a real environment (addresses allow 256 acquisition displays,
// the editor two lines of four sections); refusing it keeps a damaged file from exhausting
// memory.
constexpr int kMaxCount = 1000;
constexpr int kMaxDistRecords = 500000; // messages, lines and sections together

using Fields = TTarsaSeriesDisplayFields;
using FieldRef = std::variant<QString Fields::*, uint8_t Fields::*, bool Fields::*,
                              int32_t Fields::*, double Fields::*>;

// One key of an acquisition display section; the member's type gives the value form
// (QString text, uint8_t byte, bool boolean, int32_t integer, double real).
struct AcqKey {
    QString Name;
    FieldRef Field;
    double Default = 0; // texts default to empty
};

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// The keys in file order, after "DisplayType", "DisplayAddress", "DisplayName" and
// "VersionInfoObtained", which have rules of their own.
const AcqKey kAcqKeys[] = {
    {u"MajorVersion"_s, &Fields::MajorVersion},
    {u"MinorRevision"_s, &Fields::MinorRevision},
    {u"RevisionRelease"_s, &Fields::RevisionRelease},
    {u"Preset1"_s, &Fields::Preset1},
    {u"Preset2"_s, &Fields::Preset2},
    {u"InitialValue"_s, &Fields::InitialValue},
    {u"Input1Factor"_s, &Fields::Input1Factor},
    {u"Input2Factor"_s, &Fields::Input2Factor},
    {u"PacingTime"_s, &Fields::PacingTime},
    {u"ClockOffset"_s, &Fields::ClockOffset},
    {u"Precision0"_s, &Fields::Precision0},
    {u"Precision1"_s, &Fields::Precision1},
    {u"DropOff0"_s, &Fields::DropOff0},
    {u"DropOff1"_s, &Fields::DropOff1},
    {u"FieldSize0"_s, &Fields::FieldSize0},
    {u"FieldSize1"_s, &Fields::FieldSize1},
    {u"Decimal0"_s, &Fields::Decimal0},
    {u"Decimal1"_s, &Fields::Decimal1},
    {u"TimerDisplaySize"_s, &Fields::TimerDisplaySize},
    {u"VirtualDisplaySize"_s, &Fields::VirtualDisplaySize},
    {u"ProcessVariable"_s, &Fields::ProcessVariable},
    {u"LLReload"_s, &Fields::LLReload},
    {u"HLReload"_s, &Fields::HLReload},
    {u"ENLowPreset"_s, &Fields::ENLowPreset},
    {u"LLLowPreset"_s, &Fields::LLLowPreset},
    {u"HLLowPreset"_s, &Fields::HLLowPreset},
    {u"ENHighPreset"_s, &Fields::ENHighPreset},
    {u"LLHighPreset"_s, &Fields::LLHighPreset},
    {u"HLHighPreset"_s, &Fields::HLHighPreset},
    {u"ENProductionReload"_s, &Fields::ENProductionReload},
    {u"LLProductionReload"_s, &Fields::LLProductionReload},
    {u"HLProductionReload"_s, &Fields::HLProductionReload},
    {u"ENCounterScale1"_s, &Fields::ENCounterScale1},
    {u"LLCounterScale1"_s, &Fields::LLCounterScale1},
    {u"HLCounterScale1"_s, &Fields::HLCounterScale1},
    {u"ENCounterScale2"_s, &Fields::ENCounterScale2},
    {u"LLCounterScale2"_s, &Fields::LLCounterScale2},
    {u"HLCounterScale2"_s, &Fields::HLCounterScale2},
    {u"ENClockOffset"_s, &Fields::ENClockOffset},
    {u"LLClockOffset"_s, &Fields::LLClockOffset},
    {u"HLClockOffset"_s, &Fields::HLClockOffset},
    {u"DisplayList"_s, &Fields::DisplayList},
    {u"PacingTimeMinSec"_s, &Fields::PacingTimeMinSec},
    {u"PacingTimeNumHours"_s, &Fields::PacingTimeNumHours, 1.0},
    {u"PacingTimeType"_s, &Fields::PacingTimeType},
    {u"TimerType"_s, &Fields::TimerType},
    {u"RateType"_s, &Fields::RateType},
    {u"AvgRateDisabled"_s, &Fields::AvgRateDisabled},
    {u"Active"_s, &Fields::Active, 1},
    {u"PresetMode"_s, &Fields::PresetMode},
    {u"RateShowDownTime"_s, &Fields::RateShowDownTime},
    {u"EfficiencyPrecision"_s, &Fields::EfficiencyPrecision},
    {u"EfficiencyDropOff"_s, &Fields::EfficiencyDropOff, 2},
    {u"EfficiencyFieldSize"_s, &Fields::EfficiencyFieldSize},
    {u"EfficiencyDecimal"_s, &Fields::EfficiencyDecimal},
    {u"ProdMonIsEfficiency"_s, &Fields::ProdMonIsEfficiency},
    {u"AnalogType"_s, &Fields::AnalogType},
    {u"AnalogTop"_s, &Fields::AnalogTop},
    {u"AnalogBottom"_s, &Fields::AnalogBottom},
    {u"HasUserDefinedDisplay"_s, &Fields::HasUserDefinedDisplay},
    {u"UserDefinedDispIndex"_s, &Fields::UserDefinedDispIndex},
    {u"UserDefinedDispSize"_s, &Fields::UserDefinedDispSize},
    {u"UserDefinedValue"_s, &Fields::UserDefinedValue},
    {u"IncludeUserDefinedInExport"_s, &Fields::IncludeUserDefinedInExport},
};

// parent + word + n with one allocation, e.g. "W400Display0" + "Msg" + 3.
QString ChildName(QStringView parent, const char* word, size_t n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    const QLatin1String wordText(word);
    QString name;
    name.reserve(parent.size() + wordText.size() + (end - digits));
    name.append(parent).append(wordText).append(QLatin1String(digits, end - digits));
    return name;
}

QString ColumnKey(int type, int column) {
    return u"Type"_s + QString::number(type + 1) + u"Col"_s + QString::number(column + 1);
}

QString AcqCountKey(int type) {
    return u"NumberOf"_s + AcqModelName(type) + u"Displays"_s;
}
QString DistCountKey(int type) {
    return u"NumberOf"_s + DistModelName(type) + u"Displays"_s;
}

// ---- Reading ----

void ReadChannel(const TIniSection& general, const QString& prefix, const ChannelSettings& defaults,
                 ChannelSettings& channel) {
    channel.ComPort = general.ReadInteger(prefix + u"ComPort"_s, defaults.ComPort);
    channel.BaudRate = general.ReadInteger(prefix + u"BaudRate"_s, defaults.BaudRate);
    channel.HostAddress = general.ReadString(prefix + u"HostAddress"_s, defaults.HostAddress);
    channel.HostPort = general.ReadString(prefix + u"HostPort"_s, defaults.HostPort);
    channel.TransLog = general.ReadBool(prefix + u"TransLog"_s, defaults.TransLog);
    channel.SerialDevice = general.ReadString(prefix + u"SerialDevice"_s, defaults.SerialDevice);
}

void ReadAcqDisplay(const TIniSection& section, Fields& display) {
    display.DisplayAddress =
        section.ReadString(QStringLiteral("DisplayAddress"), QStringLiteral("000"));
    display.DisplayName =
        section.ReadString(QStringLiteral("DisplayName"), QStringLiteral("Display"));
    // Exactly "YES" counts; "yes" does not.
    display.VersionInfoObtained = section.ReadString(QStringLiteral("VersionInfoObtained"),
                                                     QStringLiteral("NO")) == QLatin1String("YES");
    display.StatusDetail =
        display.VersionInfoObtained ? status::UnitNotPolled : status::NoVersionInfo;
    for (const AcqKey& key : kAcqKeys) {
        const QString& name = key.Name;
        std::visit(
            Overloaded{
                [&](QString Fields::*m) { display.*m = section.ReadString(name, QString()); },
                [&](uint8_t Fields::*m) {
                    display.*m = section.ReadByte(name, uint8_t(key.Default));
                },
                [&](bool Fields::*m) { display.*m = section.ReadBool(name, key.Default != 0); },
                [&](int32_t Fields::*m) {
                    display.*m = section.ReadInteger(name, int32_t(key.Default));
                },
                [&](double Fields::*m) { display.*m = section.ReadFloat(name, key.Default); },
            },
            key.Field);
    }
}

// Walks the file step by step; stops at the first failure, leaving what was read in data.
class EnvironmentReader {
  public:
    EnvironmentReader(const TIniFile& ini, TEnvironmentData& data)
        : m_ini(ini), m_general(ini.Section(kGeneral)), m_data(data) {}

    bool Read() {
        TWindowSettings& window = m_data.Window;
        // Start-up reads the two type box indexes itself, whatever the steps below do.
        window.LastDisplayTypeIndex =
            m_general.ReadInteger(QStringLiteral("LastDisplayTypeIndex"), 0);
        window.LastDistDisplayTypeIndex =
            m_general.ReadInteger(QStringLiteral("LastDistDisplayTypeIndex"), 0);

        // 1. Channels
        ReadChannel(m_general, QStringLiteral("DataAcquisition"), DefaultAcquisitionChannel(),
                    m_data.Acquisition);
        ReadChannel(m_general, QStringLiteral("DataDistribution"), DefaultDistributionChannel(),
                    m_data.Distribution);
        // 2. Check marks
        window.ScreenTips = m_general.ReadBool(QStringLiteral("ScreenTips"), true);
        window.ShowTutorial = m_general.ReadBool(QStringLiteral("ShowTutorial"), false);
        // 3. Export schedule; the interval text must be a number.
        window.ExportStartTime =
            m_general.ReadString(QStringLiteral("ExportStartTime"), QStringLiteral("12:00AM"));
        window.ExportEveryIncrement =
            m_general.ReadString(QStringLiteral("ExportEveryIncrement"), QStringLiteral("60"));
        double interval = 0;
        if (!ParseNumber(window.ExportEveryIncrement, interval) ||
            std::fabs(interval) > std::numeric_limits<float>::max())
            return Fail(u'\'' + window.ExportEveryIncrement +
                        u"' is not a valid floating point value"_s);
        window.ExportInterval = float(interval);
        window.ExportRollover =
            m_ini.Section(kExportSection).ReadString(QStringLiteral("Rollover"), {});
        // 4. Main window bounds
        window.MainFormLeft = m_general.ReadInteger(QStringLiteral("MainFormLeft"), 0);
        window.MainFormTop = m_general.ReadInteger(QStringLiteral("MainFormTop"), 0);
        window.MainFormWidth = m_general.ReadInteger(QStringLiteral("MainFormWidth"), 799);
        window.MainFormHeight = m_general.ReadInteger(QStringLiteral("MainFormHeight"), 599);
        // 5. Column widths
        const TIniSection& acqWidths = m_ini.Section(QStringLiteral("AcqDispColWidths"));
        for (int t = 0; t < kAcqTypeCount; ++t)
            for (int c = 0; c < kAcqColumnCount; ++c)
                window.AcqColumnWidths[t][c] =
                    acqWidths.ReadInteger(ColumnKey(t, c), DefaultAcqColumnWidths[t][c]);
        const TIniSection& distWidths = m_ini.Section(QStringLiteral("DistDispColWidths"));
        for (int t = 0; t < kDistTypeCount; ++t)
            for (int c = 0; c < kDistColumnCount; ++c)
                window.DistColumnWidths[t][c] =
                    distWidths.ReadInteger(ColumnKey(t, c), DefaultDistColumnWidths[t][c]);
        // 6. Hidden constant-read button
        window.ConstantReadEnabled = m_general.ReadBool(QStringLiteral("ConstantRead"), false);
        ReadPublishSettings(m_ini, m_data.Publishing);
        // 7. Acquisition displays
        for (int type = 0; type < kAcqTypeCount; ++type) {
            int count = 0;
            if (!ReadCount(m_general, AcqCountKey(type), count)) return false;
            const QString model = AcqModelName(type);
            for (int n = 0; n < count; ++n) {
                auto display = std::make_unique<TTarsaSeriesDisplay>();
                display->DisplayType = uint8_t(type);
                ReadAcqDisplay(m_ini.Section(ChildName(model, "Display", n)), *display);
                m_data.AcqDisplays[type].push_back(std::move(display));
            }
        }
        // 8. Message displays
        for (int type = 0; type < kDistTypeCount; ++type) {
            int count = 0;
            if (!ReadCount(m_general, DistCountKey(type), count)) return false;
            for (int n = 0; n < count; ++n) {
                auto display = std::make_unique<TDistributionDisplay>();
                display->DisplayType = uint8_t(type);
                if (!ReadDistDisplay(ChildName(DistModelName(type), "Display", n), *display))
                    return false;
                m_data.DistDisplays[type].push_back(std::move(display));
            }
        }
        return true;
    }

    const QString& Failure() const { return m_failure; }

  private:
    bool Fail(const QString& message) {
        m_failure = message;
        return false;
    }

    // A count key; missing, malformed or negative gives no items.
    bool ReadCount(const TIniSection& section, const QString& key, int& count) {
        count = section.ReadInteger(key, 0);
        if (count > kMaxCount) {
            return Fail(QStringLiteral("%1 in [%2] is %3; at most %4 can be loaded.")
                            .arg(key, section.Name())
                            .arg(count)
                            .arg(kMaxCount));
        }
        return true;
    }

    // One more message, line or section.
    bool TakeRecord() {
        if (++m_distRecords <= kMaxDistRecords) return true;
        return Fail(QStringLiteral("The file holds more than %1 messages, lines and sections; "
                                   "no more can be loaded.")
                        .arg(kMaxDistRecords));
    }

    bool ReadDistDisplay(const QString& name, TDistributionDisplay& display) {
        const TIniSection& section = m_ini.Section(name);
        display.DisplayAddress =
            section.ReadString(QStringLiteral("DisplayAddress"), QStringLiteral("000"));
        display.DisplayName =
            section.ReadString(QStringLiteral("DisplayName"), QStringLiteral("Display"));
        int messageCount = 0;
        if (!ReadCount(section, QStringLiteral("MessageCount"), messageCount)) return false;
        for (int k = 0; k < messageCount; ++k) {
            if (!TakeRecord()) return false;
            auto message = std::make_unique<TDistributionMessage>();
            if (!ReadMessage(ChildName(name, "Msg", k), *message)) return false;
            display.Messages.push_back(std::move(message));
        }
        display.Active = section.ReadBool(QStringLiteral("Active"), true);
        return true;
    }

    bool ReadMessage(const QString& name, TDistributionMessage& message) {
        const TIniSection& section = m_ini.Section(name);
        int lineCount = 0;
        if (!ReadCount(section, QStringLiteral("LineCount"), lineCount)) return false;
        for (int l = 0; l < lineCount; ++l) {
            if (!TakeRecord()) return false;
            const QString lineName = ChildName(name, "Line", l);
            const TIniSection& lineSection = m_ini.Section(lineName);
            auto line = std::make_unique<TDistMsgLine>();
            int sectionCount = 0;
            if (!ReadCount(lineSection, QStringLiteral("SectionCount"), sectionCount)) return false;
            for (int s = 0; s < sectionCount; ++s) {
                if (!TakeRecord()) return false;
                auto lineSectionRecord = std::make_unique<TDistMsgLineSection>();
                ReadLineSection(m_ini.Section(ChildName(lineName, "Section", s)),
                                *lineSectionRecord);
                line->Sections.push_back(std::move(lineSectionRecord));
            }
            message.Lines.push_back(std::move(line));
        }
        message.PlayDuration = section.ReadByte(QStringLiteral("PlayDuration"), 2);
        return true;
    }

    static void ReadLineSection(const TIniSection& section, TDistMsgLineSection& record) {
        record.Number = section.ReadByte(QStringLiteral("Number"), 0);
        record.Type = section.ReadByte(QStringLiteral("Type"), 0);
        record.NumberOfChars = section.ReadByte(QStringLiteral("NumberOfChars"), 0);
        record.TextValue = section.ReadString(QStringLiteral("TextValue"), QString());
        TDisplayVariable& variable = record.DisplayVariable;
        variable.DisplayType = section.ReadByte(QStringLiteral("DisplayType"), 0);
        variable.DisplayAddress =
            section.ReadString(QStringLiteral("DisplayAddress"), QStringLiteral("000"));
        variable.DisplayVariable = section.ReadString(QStringLiteral("DisplayVariable"), QString());
    }

    const TIniFile& m_ini;
    const TIniSection& m_general;
    TEnvironmentData& m_data;
    int m_distRecords = 0;
    QString m_failure;
};

// ---- Writing ----

void WriteChannel(TIniSection& general, const QString& prefix, const ChannelSettings& channel) {
    general.WriteInteger(prefix + u"ComPort"_s, channel.ComPort);
    general.WriteInteger(prefix + u"BaudRate"_s, channel.BaudRate);
    general.WriteString(prefix + u"HostAddress"_s, channel.HostAddress);
    general.WriteString(prefix + u"HostPort"_s, channel.HostPort);
    general.WriteBool(prefix + u"TransLog"_s, channel.TransLog);
    // Only files that name a device get the key, so the others stay as they were.
    if (!channel.SerialDevice.isEmpty())
        general.WriteString(prefix + u"SerialDevice"_s, channel.SerialDevice);
}

void WriteAcqDisplay(const Fields& display, int type, TIniSection& section) {
    section.WriteString(QStringLiteral("DisplayType"), AcqModelName(type));
    section.WriteString(QStringLiteral("DisplayAddress"), display.DisplayAddress);
    section.WriteString(QStringLiteral("DisplayName"), display.DisplayName);
    section.WriteString(QStringLiteral("VersionInfoObtained"),
                        display.VersionInfoObtained ? QStringLiteral("YES") : QStringLiteral("NO"));
    for (const AcqKey& key : kAcqKeys) {
        const QString& name = key.Name;
        std::visit(Overloaded{
                       [&](QString Fields::*m) { section.WriteString(name, display.*m); },
                       [&](uint8_t Fields::*m) { section.WriteInteger(name, display.*m); },
                       [&](bool Fields::*m) { section.WriteBool(name, display.*m); },
                       [&](int32_t Fields::*m) { section.WriteInteger(name, display.*m); },
                       [&](double Fields::*m) { section.WriteFloat(name, display.*m); },
                   },
                   key.Field);
    }
}

void WriteDistDisplay(const TDistributionDisplay& display, const QString& name, TIniFile& ini) {
    TIniSection& section = ini.AddSection(name);
    section.WriteString(QStringLiteral("DisplayAddress"), display.DisplayAddress);
    section.WriteString(QStringLiteral("DisplayName"), display.DisplayName);
    section.WriteInteger(QStringLiteral("MessageCount"), int32_t(display.Messages.size()));
    for (size_t k = 0; k < display.Messages.size(); ++k) {
        const TDistributionMessage& message = *display.Messages[k];
        const QString messageName = ChildName(name, "Msg", k);
        TIniSection& messageSection = ini.AddSection(messageName);
        messageSection.WriteInteger(QStringLiteral("LineCount"), int32_t(message.Lines.size()));
        messageSection.WriteInteger(QStringLiteral("PlayDuration"), message.PlayDuration);
        for (size_t l = 0; l < message.Lines.size(); ++l) {
            const TDistMsgLine& line = *message.Lines[l];
            const QString lineName = ChildName(messageName, "Line", l);
            ini.AddSection(lineName).WriteInteger(QStringLiteral("SectionCount"),
                                                  int32_t(line.Sections.size()));
            for (size_t s = 0; s < line.Sections.size(); ++s) {
                const TDistMsgLineSection& record = *line.Sections[s];
                TIniSection& out = ini.AddSection(ChildName(lineName, "Section", s));
                out.WriteInteger(QStringLiteral("Number"), record.Number);
                out.WriteInteger(QStringLiteral("Type"), record.Type);
                out.WriteInteger(QStringLiteral("NumberOfChars"), record.NumberOfChars);
                out.WriteString(QStringLiteral("TextValue"), record.TextValue);
                out.WriteInteger(QStringLiteral("DisplayType"), record.DisplayVariable.DisplayType);
                out.WriteString(QStringLiteral("DisplayAddress"),
                                record.DisplayVariable.DisplayAddress);
                out.WriteString(QStringLiteral("DisplayVariable"),
                                record.DisplayVariable.DisplayVariable);
            }
        }
    }
    // Stands last in the display's own section.
    section.WriteBool(QStringLiteral("Active"), display.Active);
}

// ---- Files ----

bool ReadWholeFile(const QString& path, QByteArray& bytes, QString& failure) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = u"Cannot open file \""_s + path + u"\". "_s + file.errorString();
        return false;
    }
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        failure = u"Cannot read file \""_s + path + u"\". "_s + file.errorString();
        return false;
    }
    return true;
}

// A temporary file beside the target, renamed over it once completely written.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString& failure) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        failure = u"Cannot create file \""_s + path + u"\". "_s + file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        failure = u"Cannot write file \""_s + path + u"\". "_s + file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

// Copies the stored file, as it is on disk, to its backup.
bool BackUpStoredFile(const QString& path, TEnvironmentData& data, QString& failure) {
    const QString backup = EnvironmentBackupPath(path);
    data.BackupNotice.clear();
    if (!QFileInfo::exists(path)) { // nothing left to lose
        data.StoredFileNeedsBackup = false;
        return true;
    }
    QByteArray bytes;
    if (!ReadWholeFile(path, bytes, failure) || !WriteFileAtomically(backup, bytes, failure))
        return false;
    data.StoredFileNeedsBackup = false;
    data.BackupNotice = u"The settings file could not be read completely. Its contents were "_s
                        u"kept unchanged in \""_s +
                        backup + u"\"."_s;
    return true;
}

} // namespace

QString EnvironmentFilePath() {
    return ProgramFilePath(QStringLiteral("Pollara.ini"));
}

QString EnvironmentBackupPath(const QString& environmentPath) {
    return environmentPath + u".bak"_s;
}

namespace {

void ReadHistorySettings(const TIniFile& ini, THistorySettings& history) {
    const int days = ini.ReadInteger(kHistory, QStringLiteral("RetentionDays"),
                                     THistorySettings::DefaultRetentionDays);
    history.RetentionDays = std::max(1, days);
}

void WriteHistorySettings(const THistorySettings& history, TIniFile& ini) {
    if (history == THistorySettings{}) return; // a default file stays as it always was
    ini.WriteInteger(kHistory, QStringLiteral("RetentionDays"), history.RetentionDays);
}

} // namespace

bool ReadEnvironment(const TIniFile& ini, TEnvironmentData& data, QString& failure) {
    ReadHistorySettings(ini, data.History);
    EnvironmentReader reader(ini, data);
    if (reader.Read()) return true;
    failure = reader.Failure();
    return false;
}

void WriteEnvironment(const TEnvironmentData& data, TIniFile& ini) {
    ini.Clear();
    TIniSection& general = ini.AddSection(kGeneral);
    WriteChannel(general, QStringLiteral("DataAcquisition"), data.Acquisition);
    WriteChannel(general, QStringLiteral("DataDistribution"), data.Distribution);
    const TWindowSettings& window = data.Window;
    general.WriteInteger(QStringLiteral("LastDisplayTypeIndex"), window.LastDisplayTypeIndex);
    general.WriteInteger(QStringLiteral("LastDistDisplayTypeIndex"),
                         window.LastDistDisplayTypeIndex);
    general.WriteBool(QStringLiteral("ScreenTips"), window.ScreenTips);
    general.WriteBool(QStringLiteral("ShowTutorial"), window.ShowTutorial);
    general.WriteString(QStringLiteral("ExportStartTime"), window.ExportStartTime);
    general.WriteString(QStringLiteral("ExportEveryIncrement"), window.ExportEveryIncrement);
    general.WriteInteger(QStringLiteral("MainFormLeft"), window.MainFormLeft);
    general.WriteInteger(QStringLiteral("MainFormTop"), window.MainFormTop);
    general.WriteInteger(QStringLiteral("MainFormWidth"), window.MainFormWidth);
    general.WriteInteger(QStringLiteral("MainFormHeight"), window.MainFormHeight);

    TIniSection& acqWidths = ini.AddSection(QStringLiteral("AcqDispColWidths"));
    for (int t = 0; t < kAcqTypeCount; ++t)
        for (int c = 0; c < kAcqColumnCount; ++c)
            acqWidths.WriteInteger(ColumnKey(t, c), window.AcqColumnWidths[t][c]);
    TIniSection& distWidths = ini.AddSection(QStringLiteral("DistDispColWidths"));
    for (int t = 0; t < kDistTypeCount; ++t)
        for (int c = 0; c < kDistColumnCount; ++c)
            distWidths.WriteInteger(ColumnKey(t, c), window.DistColumnWidths[t][c]);

    for (int type = 0; type < kAcqTypeCount; ++type) {
        const TAcqDisplayList& list = data.AcqDisplays[type];
        general.WriteInteger(AcqCountKey(type), int32_t(list.size()));
        const QString model = AcqModelName(type);
        for (size_t n = 0; n < list.size(); ++n)
            WriteAcqDisplay(list[n]->Snapshot(), type,
                            ini.AddSection(ChildName(model, "Display", n)));
    }
    for (int type = 0; type < kDistTypeCount; ++type) {
        const TDistDisplayList& list = data.DistDisplays[type];
        general.WriteInteger(DistCountKey(type), int32_t(list.size()));
        for (size_t n = 0; n < list.size(); ++n)
            WriteDistDisplay(*list[n], ChildName(DistModelName(type), "Display", n), ini);
    }
    // Only a setting that differs from its default: a default file stays as it always was.
    if (!window.ExportRollover.isEmpty())
        ini.AddSection(kExportSection)
            .WriteString(QStringLiteral("Rollover"), window.ExportRollover);
    WriteHistorySettings(data.History, ini);
    WritePublishSettings(data.Publishing, ini);
}

bool LoadEnvironmentFromBytes(const QByteArray& bytes, TEnvironmentData& data,
                              QString& errorMessage) {
    data = TEnvironmentData();
    TIniFile ini;
    ini.LoadFromBytes(bytes);
    QString failure;
    if (ReadEnvironment(ini, data, failure)) return true;
    errorMessage = kLoadFailure + failure;
    return false;
}

QByteArray SaveEnvironmentToBytes(const TEnvironmentData& data) {
    TIniFile ini;
    WriteEnvironment(data, ini);
    return ini.SaveToBytes();
}

bool LoadEnvironment(const QString& path, TEnvironmentData& data, QString& errorMessage) {
    data = TEnvironmentData();
    if (!QFileInfo::exists(path)) return true; // a first start: every default
    QByteArray bytes;
    QString failure;
    if (ReadWholeFile(path, bytes, failure) && LoadEnvironmentFromBytes(bytes, data, errorMessage))
        return true;
    if (!failure.isEmpty()) errorMessage = kLoadFailure + failure;

    // What was not read is still in the file: keep it before any save replaces it.
    data.StoredFileNeedsBackup = true;
    QString backupFailure;
    if (!BackUpStoredFile(path, data, backupFailure))
        data.BackupNotice = u"The settings file could not be read completely, and it could not "_s
                            u"be copied to \""_s +
                            EnvironmentBackupPath(path) + u"\": "_s + backupFailure +
                            u" It will not be overwritten until it can be."_s;
    return false;
}

bool SaveEnvironment(const QString& path, TEnvironmentData& data, QString& errorMessage) {
    QString failure;
    if (data.StoredFileNeedsBackup && !BackUpStoredFile(path, data, failure)) {
        errorMessage = kSaveFailure +
                       u"The settings file was not read completely and could "_s
                       u"not be kept in \""_s +
                       EnvironmentBackupPath(path) + u"\", so it was left unchanged. "_s + failure;
        return false;
    }
    if (WriteFileAtomically(path, SaveEnvironmentToBytes(data), failure)) return true;
    errorMessage = kSaveFailure + failure;
    return false;
}

} // namespace pollara
