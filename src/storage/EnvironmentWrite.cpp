// Writing the environment's data as the environment file's sections and keys.
#include "storage/Environment.h"
#include "storage/EnvironmentKeys.h"

#include "model/NumberText.h"

#include <variant>

using namespace Qt::StringLiterals;

namespace pollara {

namespace {

using namespace envkeys;

// ---- Writing ----

void WriteChannel(TIniSection& general, const QString& prefix, const ChannelSettings& channel) {
    // The prefix is joined straight onto each key, so two channels can share one section:
    // "DataAcquisition" gives "DataAcquisitionComPort" and "DataDistribution" gives
    // "DataDistributionComPort".
    general.WriteInteger(prefix + u"ComPort"_s, channel.ComPort);
    general.WriteInteger(prefix + u"BaudRate"_s, channel.BaudRate);
    general.WriteString(prefix + u"HostAddress"_s, channel.HostAddress);
    general.WriteString(prefix + u"HostPort"_s, channel.HostPort);
    general.WriteBool(prefix + u"TransLog"_s, channel.TransLog);
    // Only files that name a device get the key, so the others stay as they were.
    if (!channel.SerialDevice.isEmpty())
        general.WriteString(prefix + u"SerialDevice"_s, channel.SerialDevice);
}

// Fixed keys come first, then one key for each row of kAcqKeys. A section keeps its keys in the
// order they were first written, so the table's order is also the order in the file.
void WriteAcqDisplay(const Fields& display, int type, TIniSection& section) {
    section.WriteString(QStringLiteral("DisplayType"), AcqModelName(type));
    section.WriteString(QStringLiteral("DisplayAddress"), display.DisplayAddress);
    section.WriteString(QStringLiteral("DisplayName"), display.DisplayName);
    // Stored as a word, not as the 1 or 0 that WriteBool gives. ReadBool would not take "YES" as a
    // number and would return its default, so this key has to be read as text.
    section.WriteString(QStringLiteral("VersionInfoObtained"),
                        display.VersionInfoObtained ? QStringLiteral("YES") : QStringLiteral("NO"));
    // Each row holds a pointer to a member, and std::visit picks the lambda that matches the
    // member's type. A new row of a type listed here needs no change; a new type needs its own
    // lambda, or the call does not compile.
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

// Flattens the tree of messages, lines and line sections into INI sections. Each level stores the
// count of its children, and each child's section name is built from its parent's name, so a
// reader can rebuild the names from the counts.
void WriteDistDisplay(const TDistributionDisplay& display, const QString& name, TIniFile& ini) {
    // This reference is used again after many more sections have been added. That works because
    // TIniFile holds each section through a unique_ptr, so growth of its vector does not move the
    // section itself.
    TIniSection& section = ini.AddSection(name);
    section.WriteString(QStringLiteral("DisplayAddress"), display.DisplayAddress);
    section.WriteString(QStringLiteral("DisplayName"), display.DisplayName);
    section.WriteInteger(QStringLiteral("MessageCount"), int32_t(display.Messages.size()));
    for (size_t k = 0; k < display.Messages.size(); ++k) {
        const TDistributionMessage& message = *display.Messages[k];
        const QString messageName = ChildName(name, "Msg", k);
        // AddSection returns the existing section when the name is already taken, so child names
        // must be unique in the whole file; otherwise a later message would overwrite the values
        // of an earlier one.
        TIniSection& messageSection = ini.AddSection(messageName);
        messageSection.WriteInteger(QStringLiteral("LineCount"), int32_t(message.Lines.size()));
        messageSection.WriteInteger(QStringLiteral("PlayDuration"), message.PlayDuration);
        for (size_t l = 0; l < message.Lines.size(); ++l) {
            const TDistMsgLine& line = *message.Lines[l];
            const QString lineName = ChildName(messageName, "Line", l);
            // A line has no values of its own beyond this count. A line without sections still
            // gets its entry, with SectionCount 0.
            ini.AddSection(lineName).WriteInteger(QStringLiteral("SectionCount"),
                                                  int32_t(line.Sections.size()));
            for (size_t s = 0; s < line.Sections.size(); ++s) {
                const TDistMsgLineSection& record = *line.Sections[s];
                TIniSection& out = ini.AddSection(ChildName(lineName, "Section", s));
                out.WriteInteger(QStringLiteral("Number"), record.Number);
                out.WriteInteger(QStringLiteral("Type"), record.Type);
                out.WriteInteger(QStringLiteral("NumberOfChars"), record.NumberOfChars);
                out.WriteString(QStringLiteral("TextValue"), record.TextValue);
                // The nested DisplayVariable record is spread over the same section as its owner.
                // DisplayType is a number here, while WriteAcqDisplay stores a model name under
                // the same key.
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

// A missing key stands for the default, so the default a reader passes must agree with these
// constants. If only MaxSizeMB was changed, RetentionDays is left out.
void WriteHistorySettings(const THistorySettings& history, TIniFile& ini) {
    if (history == THistorySettings{}) return; // a default file stays as it always was
    if (history.RetentionDays != THistorySettings::DefaultRetentionDays)
        ini.WriteInteger(kHistory, QStringLiteral("RetentionDays"), history.RetentionDays);
    if (history.MaxSizeMB != THistorySettings::DefaultMaxSizeMB)
        ini.WriteInteger(kHistory, QStringLiteral("MaxSizeMB"), history.MaxSizeMB);
}

void WriteExportJournalSettings(const TExportJournalSettings& journal, TIniFile& ini) {
    // With default settings nothing is written, and so the section is not created on this account.
    if (journal == TExportJournalSettings{}) return;
    ini.WriteInteger(kExport, QStringLiteral("JournalDays"), journal.JournalDays);
}

} // namespace

void WriteEnvironment(const TEnvironmentData& data, TIniFile& ini) {
    // Everything held before is dropped, including keys this writer does not know, and references
    // to earlier sections become invalid. From here on, the order of the calls sets the order of
    // the sections in the file.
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

    // One key for each pair of type and column. The loop limits must match the dimensions of the
    // width arrays.
    TIniSection& acqWidths = ini.AddSection(QStringLiteral("AcqDispColWidths"));
    for (int t = 0; t < kAcqTypeCount; ++t)
        for (int c = 0; c < kAcqColumnCount; ++c)
            acqWidths.WriteInteger(ColumnKey(t, c), window.AcqColumnWidths[t][c]);
    TIniSection& distWidths = ini.AddSection(QStringLiteral("DistDispColWidths"));
    for (int t = 0; t < kDistTypeCount; ++t)
        for (int c = 0; c < kDistColumnCount; ++c)
            distWidths.WriteInteger(ColumnKey(t, c), window.DistColumnWidths[t][c]);

    // The count goes to the general section, opened earlier, while each display gets a section of
    // its own. Three displays give a count of 3 and the indexes 0 to 2; an empty list still writes
    // its 0.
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
        // Unlike the acquisition loop, this passes the file and a name instead of a finished
        // section, because a distribution display adds further sections beneath its own.
        for (size_t n = 0; n < list.size(); ++n)
            WriteDistDisplay(*list[n], ChildName(DistModelName(type), "Display", n), ini);
    }
    // Only a setting that differs from its default: a default file stays as it always was.
    if (!window.ExportRollover.isEmpty())
        ini.AddSection(kExportSection)
            .WriteString(QStringLiteral("Rollover"), window.ExportRollover);
    WriteHistorySettings(data.History, ini);
    WriteExportJournalSettings(data.ExportJournal, ini);
    WritePublishSettings(data.Publishing, ini);
    WriteWebSettings(data.Web, ini);
}

} // namespace pollara
