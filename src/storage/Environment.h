#pragma once
// The working environment kept in "Pollara.ini": both channels, the window settings, every
// acquisition display and every message display with its messages.
#include "fieldcomm/ChannelSettings.h"
#include "model/AcqDisplay.h"
#include "model/DistDisplay.h"
#include "storage/IniFile.h"
#include "storage/PublishSettings.h"
#include "storage/WebAccessSettings.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace pollara {

constexpr int kAcqColumnCount = 12;
constexpr int kDistColumnCount = 6;
using TAcqColumnWidths = std::array<std::array<int, kAcqColumnCount>, kAcqTypeCount>;
using TDistColumnWidths = std::array<std::array<int, kDistColumnCount>, kDistTypeCount>;

// Built-in column widths of the acquisition grid, per display type.
inline constexpr TAcqColumnWidths DefaultAcqColumnWidths = {{
    {40, 64, 80, 120, 120, 120, 50, 20, 80, 80, 80, 80},
    {40, 64, 80, 120, 120, 120, 120, 50, 20, 80, 80, 80},
    {40, 64, 120, 120, 120, 50, 20, 80, 80, 80, 80, 80},
    {40, 64, 80, 120, 120, 50, 20, 80, 80, 80, 80, 80},
    {40, 64, 80, 120, 120, 50, 20, 80, 80, 80, 80, 80},
    {40, 64, 70, 70, 70, 70, 70, 70, 80, 80, 50, 20},
    {40, 64, 70, 70, 70, 70, 70, 70, 80, 80, 50, 20},
}};
// Built-in column widths of the distribution grid, the same for both types.
inline constexpr TDistColumnWidths DefaultDistColumnWidths = {{
    {40, 120, 80, 120, 120, 20},
    {40, 120, 80, 120, 120, 20},
}};

// What the windows keep in the file; the windows fill it before a save and apply it after
// a load.
struct TWindowSettings {
    int LastDisplayTypeIndex = 0;     // acquisition type box
    int LastDistDisplayTypeIndex = 0; // distribution type box
    bool ScreenTips = true;
    bool ShowTutorial = false;
    QString ExportStartTime = QStringLiteral("12:00AM");
    QString ExportEveryIncrement = QStringLiteral("60"); // text of the export interval box
    float ExportInterval = 60;                           // its number, in minutes
    // The export workbook's rollover ("", "daily", "weekly", "shift=HH:MM,..."); kept in a
    // section of its own that is written only when it is set.
    QString ExportRollover;
    int MainFormLeft = 0;
    int MainFormTop = 0;
    int MainFormWidth = 799;
    int MainFormHeight = 599;
    TAcqColumnWidths AcqColumnWidths = DefaultAcqColumnWidths;
    TDistColumnWidths DistColumnWidths = DefaultDistColumnWidths;
    // Read, never written: a hand-added "ConstantRead=1" shows the constant-read button.
    bool ConstantReadEnabled = false;

    bool operator==(const TWindowSettings&) const = default;
};

// The poll history's settings, in a section of their own ("History") that is written only
// when it differs from the defaults.
struct THistorySettings {
    static constexpr int DefaultRetentionDays = 90;
    int RetentionDays = DefaultRetentionDays; // polls older than this many days are deleted
    // The oldest polls are deleted while the history takes more of the database than this.
    static constexpr int DefaultMaxSizeMB = 4096;
    int MaxSizeMB = DefaultMaxSizeMB;

    bool operator==(const THistorySettings&) const = default;
};

// The export journal's settings ("Export", written only when not default): the rows of a
// workbook that is closed and saved are kept this many days.
struct TExportJournalSettings {
    static constexpr int DefaultJournalDays = 30;
    int JournalDays = DefaultJournalDays;

    bool operator==(const TExportJournalSettings&) const = default;
};

struct TEnvironmentData {
    ChannelSettings Acquisition = DefaultAcquisitionChannel();
    ChannelSettings Distribution = DefaultDistributionChannel();
    TWindowSettings Window;
    THistorySettings History;
    TExportJournalSettings ExportJournal;
    TAcqDisplayLists AcqDisplays;
    TDistDisplayLists DistDisplays;
    TPublishSettings Publishing;
    TWebSettings Web;

    // Set by a load that stopped part-way: the stored file still holds what was not read,
    // so it must be copied to its backup before a save replaces it. The load makes the copy
    // at once; if that fails, every save tries again and refuses to write until it succeeds.
    bool StoredFileNeedsBackup = false;
    // Tells the user where the stored file was kept (or that it could not be); set by the
    // load or the save that dealt with the backup. The caller shows it and clears it.
    QString BackupNotice;
};

// "Pollara.ini" in the program's directory.
QString EnvironmentFilePath();
// The backup beside an environment file: "Pollara.ini.bak".
QString EnvironmentBackupPath(const QString& environmentPath);

// Reads the file into fresh data (a missing file gives the defaults). On failure returns
// false with the whole message for the user ("An error occurred while trying to read the
// application settings from the ini file: ..."); what was read before the failing step
// stays in data and the stored file is kept as the backup.
bool LoadEnvironment(const QString& path, TEnvironmentData& data, QString& errorMessage);

// Rewrites the file: a temporary file renamed over the old one, so a failed save leaves the
// previous file. On failure returns false with the whole message for the user ("An error
// occurred while trying to save the application settings to the ini file: ...").
bool SaveEnvironment(const QString& path, TEnvironmentData& data, QString& errorMessage);

// The same reading and writing without a disk (no backup bookkeeping).
bool LoadEnvironmentFromBytes(const QByteArray& bytes, TEnvironmentData& data,
                              QString& errorMessage);
QByteArray SaveEnvironmentToBytes(const TEnvironmentData& data);

// The steps themselves, on an INI text in memory. ReadEnvironment gives the failure's own
// message (without the leading sentence).
bool ReadEnvironment(const TIniFile& ini, TEnvironmentData& data, QString& failure);
void WriteEnvironment(const TEnvironmentData& data, TIniFile& ini);

} // namespace pollara
