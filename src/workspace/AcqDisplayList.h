#pragma once
// Rules of the acquisition display list that do not need a window: addresses are unique over
// all seven type lists, new displays take the lowest free address, and the refusals of Apply.
#include "model/AcqDisplay.h"

#include <QString>

#include <mutex>

namespace pollara {

class TPrompts;

namespace acqtext {
inline const QString AddressRange =
    QStringLiteral("You must enter an address between the values of 0 and 255.");
inline const QString AddressUsed =
    QStringLiteral("The address you have entered is already used by another display.");
inline const QString NoFreeAddress =
    QStringLiteral("Every display address from 0 to 255 is already in use.");
inline const QString ExportCommentWhilePolling =
    QStringLiteral("You must pause the data poll thread in order to enter an export comment.");
inline const QString DefaultWidthsQuestion =
    QStringLiteral("Are you sure you want to set all of your columns to their default widths?");
inline const QString NoDisplaysOfType = QStringLiteral(
    "There are no Tarsa Series displays of the current type defined.  You cannot run the data "
    "poll task unless you switch to a type where you have displays defined.");
QString DeleteQuestion(const QString& displayName);
} // namespace acqtext

constexpr int kMaxDisplayAddress = 255;
constexpr int kMaxDisplayNameLength = 32;

// "" gives "00", "5" gives "05", "123" stays.
QString PadAddress(const QString& text);

// The decimal text of the lowest integer >= 0 that no display of any list uses as its
// address. False with an error text when an existing address is not a number.
bool NextFreeAddress(const TAcqDisplayLists& lists, QString& address, QString& error);

// True when no display of any list has an address of the same integer value ("005" is taken
// by "05"). Addresses that are not numbers match nothing.
bool IsAddressFree(const TAcqDisplayLists& lists, const QString& address);

// A display found by the address a user typed: the text as stored first ("05"), else the same
// number ("5" finds "05"). Display is null when no display of any list has it.
struct TFoundDisplay {
    int Type = -1;
    int Index = -1;
    TTarsaSeriesDisplay* Display = nullptr;
};
TFoundDisplay FindAcqDisplay(const TAcqDisplayLists& lists, const QString& address);

// Adds a display of `type` with the next free address and the name "Display" + address.
// A failed address search is reported as a warning and the display gets "00"; when every
// address up to 255 is taken the add is refused with an information box and nullptr returned.
// The list changes through the record edits, under DisplayLock.
TTarsaSeriesDisplay* AddDisplay(TAcqDisplayLists& lists, std::mutex& displayLock, int type,
                                TPrompts& prompts);

enum class ApplyOutcome { Applied, AddressOutOfRange, AddressInUse, NameRefused };

// The refusal of a display name the environment file cannot keep (a character outside
// Windows-1252, which would be saved as "?"); empty when the name can be kept.
QString DisplayNameProblem(const QString& name);

// Applies the address and name fields' texts to `display`. Out of range (or empty) changes
// nothing, nor does a name with a character the environment file cannot keep; an address
// already used keeps the old address but still applies the name. The refusal texts are shown
// through `prompts`.
ApplyOutcome ApplyAddressAndName(const TAcqDisplayLists& lists, TTarsaSeriesDisplay& display,
                                 const QString& addressText, const QString& nameText,
                                 TPrompts& prompts);

// Asks whether to delete entry `index` of list `type` and removes it on Yes.
bool DeleteDisplay(TAcqDisplayLists& lists, std::mutex& displayLock, int type, int index,
                   TPrompts& prompts);

} // namespace pollara
