// Reading the environment file: every section and key into the environment's data.
#include "storage/Environment.h"
#include "storage/EnvironmentKeys.h"

#include "model/NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

using namespace Qt::StringLiterals;

namespace pollara {

namespace {

using namespace envkeys;

// ---- Reading ----

void ReadChannel(const TIniSection& general, const QString& prefix, const ChannelSettings& defaults,
                 ChannelSettings& channel) {
    // Both channels live in the general section and are told apart by the prefix alone:
    // "DataAcquisition" gives "DataAcquisitionComPort", "DataDistribution" gives
    // "DataDistributionComPort". Each missing key falls back to that channel's own default.
    channel.ComPort = general.ReadInteger(prefix + u"ComPort"_s, defaults.ComPort);
    channel.BaudRate = general.ReadInteger(prefix + u"BaudRate"_s, defaults.BaudRate);
    channel.HostAddress = general.ReadString(prefix + u"HostAddress"_s, defaults.HostAddress);
    channel.HostPort = general.ReadString(prefix + u"HostPort"_s, defaults.HostPort);
    channel.TransLog = general.ReadBool(prefix + u"TransLog"_s, defaults.TransLog);
    channel.SerialDevice = general.ReadString(prefix + u"SerialDevice"_s, defaults.SerialDevice);
}

void ReadAcqDisplay(const TIniSection& section, Fields& display) {
    // The caller sets DisplayType from its loop and checks the address afterwards; this function
    // only fills fields and cannot fail.
    display.DisplayAddress =
        section.ReadString(QStringLiteral("DisplayAddress"), QStringLiteral("000"));
    display.DisplayName =
        section.ReadString(QStringLiteral("DisplayName"), QStringLiteral("Display"));
    // Exactly "YES" counts; "yes" does not.
    display.VersionInfoObtained = section.ReadString(QStringLiteral("VersionInfoObtained"),
                                                     QStringLiteral("NO")) == QLatin1String("YES");
    // The status is derived from the flag just read, not taken from the file, so this must follow
    // the VersionInfoObtained line.
    display.StatusDetail =
        display.VersionInfoObtained ? status::UnitNotPolled : status::NoVersionInfo;
    // The type of each table entry's member pointer selects the lambda, and so the read method.
    // Defaults are held as doubles and converted to the field's type; for a boolean, any default
    // other than zero means true. A key added to the table with one of these five types needs no
    // change here.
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
    // Keeps references to both arguments, so they must outlive the reader.
    EnvironmentReader(const TIniFile& ini, TEnvironmentData& data)
        : m_ini(ini), m_general(ini.Section(kGeneral)), m_data(data) {}

    // The steps run in a fixed order, and a failure keeps the results of those before it while
    // later members stay as they were in data. A bad export interval, for example, stops the load
    // before the window bounds, the column widths, the publishing and web settings and all the
    // displays.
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
        // Parsed as a double first so that the range can be checked before narrowing: "1e39" is a
        // valid double but exceeds the largest float, about 3.4e38, and is refused. By then
        // ExportEveryIncrement already holds the refused text.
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
        // ColumnKey counts from one while the arrays count from zero: t = 0 and c = 11 read
        // "Type1Col12", whose default is 80. A missing key affects only its own column.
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
        // Read ahead of the displays, so a damaged display does not cost these settings.
        ReadPublishSettings(m_ini, m_data.Publishing);
        ReadWebSettings(m_ini, m_data.Web);
        // 7. Acquisition displays
        for (int type = 0; type < kAcqTypeCount; ++type) {
            int count = 0;
            // ReadCount has already recorded the message when it returns false, so it is passed
            // straight up.
            if (!ReadCount(m_general, AcqCountKey(type), count)) return false;
            const QString model = AcqModelName(type);
            for (int n = 0; n < count; ++n) {
                auto display = std::make_unique<TTarsaSeriesDisplay>();
                // The type comes from the loop, that is from which count key and section name were
                // used, not from a key inside the section.
                display->DisplayType = uint8_t(type);
                // Display sections are numbered from zero without gaps: a count of 3 reads the
                // sections ending in "Display0", "Display1" and "Display2". A section numbered 3
                // or higher would not be visited.
                const TIniSection& section = m_ini.Section(ChildName(model, "Display", n));
                ReadAcqDisplay(section, *display);
                // An address the settings page would refuse is never polled nor published.
                if (!IsAcqAddressText(display->DisplayAddress))
                    return Fail(NotANumber(section, QStringLiteral("DisplayAddress"),
                                           QStringLiteral("an address from 0 to 255")));
                // A display joins the list only after its address has passed, so a failed load
                // keeps the earlier displays but not the refused one.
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
                // The display is still owned by the local pointer, so a failure anywhere among its
                // messages drops it whole, along with the messages already read.
                if (!ReadDistDisplay(ChildName(DistModelName(type), "Display", n), *display))
                    return false;
                m_data.DistDisplays[type].push_back(std::move(display));
            }
        }
        // A number that could not be read was given its default: saved, the file's own
        // value would be lost.
        for (const auto& section : m_ini.Sections())
            if (!section->UnreadableKey().isEmpty())
                return Fail(
                    NotANumber(*section, section->UnreadableKey(), QStringLiteral("a number")));
        // The scan above runs last so that it covers the reads of all the steps. If it fails, data
        // is already completely filled although the result is false.
        return true;
    }

    const QString& Failure() const { return m_failure; }

  private:
    // Returns false so that a step can record its message and stop in one statement. Callers
    // return at once, so the message kept is that of the first failure.
    bool Fail(const QString& message) {
        m_failure = message;
        return false;
    }

    // Counts the codes 0 to 31 and 127, so a tab or a line break is a control character while a
    // space is not.
    static bool HasControlCharacter(const QString& text) {
        return std::any_of(text.begin(), text.end(),
                           [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    }

    static QString NotANumber(const TIniSection& section, const QString& key, const QString& what) {
        // The text as it stands, its control characters shown as \xNN.
        QString shown;
        // Characters are tested singly so that only the offending ones are escaped: a line feed,
        // code 10, becomes "\x0A", padded to two digits.
        for (const QChar c : section.ReadString(key, QString()))
            shown += HasControlCharacter(QString(c))
                         ? QStringLiteral("\\x") +
                               QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0')
                         : QString(c);
        // All the texts go into one arg call, which substitutes in a single pass; with chained
        // calls, a "%1" inside the stored value could be taken for a placeholder.
        return QStringLiteral("%1 in [%2] of %3 is \"%4\", which is not %5. Nothing was loaded "
                              "from it, and it is kept as it is.")
            .arg(key, section.Name(), QStringLiteral("Pollara.ini"), shown, what);
    }

    // A count key; a missing one gives no items. One that is not a count from 0 up stops the
    // load: read as none, the items would be lost at the next save.
    bool ReadCount(const TIniSection& section, const QString& key, int& count) {
        // Cleared first so that a missing key or a refused value gives zero. With a key present,
        // "-1" is refused as not a count, 1000 is accepted, and 1001 gets a message of its own
        // naming the limit.
        count = 0;
        if (!section.ValueExists(key)) return true;
        int32_t value = 0;
        if (!ParseIniInteger(section.ReadString(key, QString()), value) || value < 0)
            return Fail(NotANumber(section, key, QStringLiteral("a count")));
        count = value;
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
        // The total runs over all message displays, because the limit on each count is not enough:
        // 1000 messages of 1000 lines of 1000 sections would pass every single check. Callers ask
        // before allocating, so record 500000 is accepted and the next is refused before it takes
        // memory.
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
        // This address is held to a looser rule than an acquisition display's: it need not be a
        // number from 0 to 255, only free of control characters.
        if (HasControlCharacter(display.DisplayAddress))
            return Fail(NotANumber(section, QStringLiteral("DisplayAddress"),
                                   QStringLiteral("an address without control characters")));
        int messageCount = 0;
        if (!ReadCount(section, QStringLiteral("MessageCount"), messageCount)) return false;
        // The parent's name is extended at each level, so a display section ending in "Display0"
        // has its first message in "Display0Msg0". Each message is attached only once it has been
        // read completely.
        for (int k = 0; k < messageCount; ++k) {
            if (!TakeRecord()) return false;
            auto message = std::make_unique<TDistributionMessage>();
            if (!ReadMessage(ChildName(name, "Msg", k), *message)) return false;
            display.Messages.push_back(std::move(message));
        }
        display.Active = section.ReadBool(QStringLiteral("Active"), true);
        return true;
    }

    // For a message section ending in "Msg3", the second line is in "Msg3Line1" and that line's
    // first section in "Msg3Line1Section0". Any failure returns through all the levels, and the
    // unique pointers free the unfinished line, message and display.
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
                // Lines and their sections draw on the same total as messages, so a message with
                // two lines of four sections uses 1 + 2 + 8 = 11 records.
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

    // Reads every field whatever Type holds and has no failure of its own. A number that cannot be
    // read gets its default here and is reported by the closing scan in Read.
    static void ReadLineSection(const TIniSection& section, TDistMsgLineSection& record) {
        record.Number = section.ReadByte(QStringLiteral("Number"), 0);
        record.Type = section.ReadByte(QStringLiteral("Type"), 0);
        record.NumberOfChars = section.ReadByte(QStringLiteral("NumberOfChars"), 0);
        record.TextValue = section.ReadString(QStringLiteral("TextValue"), QString());
        // The variable has no section of its own; its three keys stand beside Number and TextValue
        // in the same one.
        TDisplayVariable& variable = record.DisplayVariable;
        variable.DisplayType = section.ReadByte(QStringLiteral("DisplayType"), 0);
        variable.DisplayAddress =
            section.ReadString(QStringLiteral("DisplayAddress"), QStringLiteral("000"));
        variable.DisplayVariable = section.ReadString(QStringLiteral("DisplayVariable"), QString());
    }

    const TIniFile& m_ini;
    const TIniSection& m_general;
    TEnvironmentData& m_data;
    // Shared by all message displays and not reset between them, so one reader serves one load.
    int m_distRecords = 0;
    QString m_failure;
};

void ReadHistorySettings(const TIniFile& ini, THistorySettings& history) {
    const int days = ini.ReadInteger(kHistory, QStringLiteral("RetentionDays"),
                                     THistorySettings::DefaultRetentionDays);
    // A stored 0 or -5 becomes 1, so at least a day of polls is kept; there is no upper limit. The
    // value is corrected silently and does not fail the load.
    history.RetentionDays = std::max(1, days);
    const int megabytes =
        ini.ReadInteger(kHistory, QStringLiteral("MaxSizeMB"), THistorySettings::DefaultMaxSizeMB);
    history.MaxSizeMB = std::max(1, megabytes);
}

void ReadExportJournalSettings(const TIniFile& ini, TExportJournalSettings& journal) {
    const int days = ini.ReadInteger(kExport, QStringLiteral("JournalDays"),
                                     TExportJournalSettings::DefaultJournalDays);
    // Raised to at least one day in the same way. The key shares the "Export" section with
    // "Rollover", which the reader class handles separately.
    journal.JournalDays = std::max(1, days);
}

} // namespace

bool ReadEnvironment(const TIniFile& ini, TEnvironmentData& data, QString& failure) {
    // These two run before the reader, so their values are loaded even when Read stops early, and
    // its closing scan of the sections comes after their reads as well.
    ReadHistorySettings(ini, data.History);
    ReadExportJournalSettings(ini, data.ExportJournal);
    EnvironmentReader reader(ini, data);
    if (reader.Read()) return true;
    // Set only on failure; on success the caller's text is left as it was.
    // LoadEnvironmentFromBytes puts the leading sentence in front of it.
    failure = reader.Failure();
    return false;
}

} // namespace pollara
