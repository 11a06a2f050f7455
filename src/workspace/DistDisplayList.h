#pragma once
// Rules of the message display list that need no window: addresses compared as texts, the
// next free address, the grid's columns and the text of every cell.
#include "model/DistDisplay.h"
#include "storage/Environment.h"

#include <QString>
#include <Qt>

namespace pollara {

namespace disttext {
inline const QString AddressUsed =
    QStringLiteral("The address you have entered is already used by another distribution display.");
inline const QString TypeChangeFailed =
    QStringLiteral("An error occurred while trying to change the display type viewed: ");
inline const QString AddFailed = QStringLiteral(
    "An error occurred while trying to Add a distribution display to the current list: ");
inline const QString NextAddressFailed = QStringLiteral(
    "An error occurred while trying to find the next available distribution display address: ");
inline const QString RowChangeFailed =
    QStringLiteral("An error occurred while changing rows in the distribution displays grid: ");
inline const QString PageRefreshFailed =
    QStringLiteral("An error occurred while refreshing the distribution display property page: ");
inline const QString DeleteFailed = QStringLiteral(
    "An error occurred while trying to delete the display from the current display list: ");
inline const QString ApplyFailed =
    QStringLiteral("An error occurred while trying to apply the address and name properties to "
                   "the distribution display: ");
inline const QString CellTextFailed = QStringLiteral(
    "An error occurred while trying to refresh the distribution displays grid with data: ");
inline const QString ActiveToggleFailed = QStringLiteral(
    "An error occurred while trying to change the Active state of the distribution display: ");
inline const QString DoubleClickFailed =
    QStringLiteral("An error occurred while trying to switch to the single display page: ");
inline const QString ColumnResizeFailed =
    QStringLiteral("An error occurred while trying to resize the column.");
inline const QString AddDisplayHint = QStringLiteral("Add an W400 display to the current list");
inline const QString DeleteDisplayHint =
    QStringLiteral("Delete the currently selected W400 display from the list");
inline const QString ApplyHint =
    QStringLiteral("Apply the changes made to display address or display name");
QString DeleteQuestion(const QString& displayName);
} // namespace disttext

// W400 addresses such as "001" are sent as they stand: the field holds three characters.
constexpr int kDistAddressMaxLength = 3;
constexpr int kDistNameMaxLength = 32;
constexpr int kDistLampColumn = 6;
constexpr int kDistLampColumnWidth = 20;

// The decimal text of the lowest integer >= 1 that no display of either list has as the
// integer value of its address. False with an error text when an address is not a number.
bool NextFreeDistAddress(const TDistDisplayLists& lists, QString& address, QString& error);

// True when no display of either list has exactly this address text ("1" and "01" differ:
// the text is what the display is sent).
bool IsDistAddressFree(const TDistDisplayLists& lists, const QString& text);

// Grid columns 1..6: "Addr", "Name", "Messages", "Last Msg", "Comm. Status" and the lamp.
QString DistColumnHeading(int column);
Qt::Alignment DistColumnAlignment(int column);
// Width of 1-based column `column` of `type` from the width table; the lamp column always 20.
int DistColumnWidth(const TDistColumnWidths& widths, int type, int column);

// What one grid row shows, read from a display record.
struct TDistRowTexts {
    QString Address; // PadAddress of the trimmed address
    QString Name;
    QString MessageCount; // number of messages
    QString LastMessage;  // CurrentMessage + 1
    QString CommStatus;
    bool Active = true;

    bool operator==(const TDistRowTexts&) const = default;
    // Text of 1-based column 1..5; empty for the lamp column.
    QString Cell(int column) const;
};

} // namespace pollara
