/*
 * Holds the wording of the export controls in one place: status lines, button captions, hints,
 * messages and the choices offered in lists. The constants are inline, so every source file that
 * includes them shares one object for each. Some texts describe input that the parsers of start
 * times and rollovers check, so their wording has to change along with those rules.
 */
#pragma once
// The texts of the "Data Exporting" group and of its questions and refusals.
#include <QString>
#include <QStringList>

namespace pollara {

namespace exporttext {
inline const QString DENoFileOpen = QStringLiteral("DE: No File Open");
inline const QString DEOpeningFile = QStringLiteral("DE: Opening File");
inline const QString DEWaiting = QStringLiteral("DE: Waiting");
inline const QString DEExporting = QStringLiteral("DE: Exporting");
inline const QString DESaveFailed = QStringLiteral("DE: Save failed, retrying");
inline const QString OpenFile = QStringLiteral("Open File for Export");
inline const QString CloseFile = QStringLiteral("Close File");
inline const QString Start = QStringLiteral("Start");
inline const QString Stop = QStringLiteral("Stop");
inline const QString StartHint = QStringLiteral("Click here to turn the automatic export on");
inline const QString StopHint = QStringLiteral("Click here to turn the automatic export off");
inline const QString ExportNowHint = QStringLiteral("Export the current data values immediately");
inline const QString FolderName = QStringLiteral("Excel Export Files");
// The dot is part of the text, so it is appended to a name as it stands.
inline const QString FileExtension = QStringLiteral(".xlsx");
inline const QString NoFileName =
    QStringLiteral("You must enter a name for the Excel spreadsheet.");
inline const QString CloseQuestion =
    QStringLiteral("Are you sure you want to close the export file?");
inline const QString NoFileForExport =
    QStringLiteral("You must open a file for export before you can actually export the data.");
// ParseStartTime sets the form described here.
inline const QString BadStartTime = QStringLiteral(
    "The start time you entered is not valid.  Please enter a time in 12 hour format ending with "
    "either AM or PM.");
inline const QString NoExportInterval =
    QStringLiteral("You have to type a valid Export every [] minutes value.");
// "daily" and "weekly" are spelled as ParseRollover reads them and RolloverText writes them;
// "never" is not, since both use empty text for no rollover.
inline const QStringList RolloverItems = {"never", "daily", "weekly"};
inline const QString RolloverHint = QStringLiteral(
    "When a new export file starts: never, daily, weekly, or at the starts of shifts typed as "
    "shift=06:00,14:00,22:00");
// The sample is text ParseRollover accepts as typed, so it must stay valid if the syntax changes.
inline const QString BadRollover = QStringLiteral(
    "A new export file starts never, daily, weekly, or at the starts of shifts typed as "
    "shift=06:00,14:00,22:00 (24-hour times).");
// Minutes as text, since the first is a fraction: 0.5 is 30 seconds, 240 is four hours.
inline const QStringList ExportEveryItems = {"0.5", "1",  "5",  "10",  "15",
                                             "20",  "30", "60", "120", "240"};
} // namespace exporttext

} // namespace pollara
