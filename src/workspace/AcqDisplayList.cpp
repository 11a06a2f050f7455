/*
 * Finds, adds, changes and deletes acquisition displays while keeping their addresses unique over
 * all type lists. Addresses are stored as text but compared by their integer value, so "5", "05"
 * and "005" are the same address. Questions and refusals go through TPrompts, and each change is
 * made only after its checks have passed. Adding and deleting go through the record edits with the
 * display lock, while ApplyAddressAndName changes an existing display under that display's own
 * FieldLock.
 */
#include "workspace/AcqDisplayList.h"

#include "model/Cp1252.h"
#include "model/RecordEdits.h"
#include "storage/Prompts.h"

#include <set>

namespace pollara {

QString acqtext::DeleteQuestion(const QString& displayName) {
    return QStringLiteral("Are you sure you want to delete the ") + displayName +
           QStringLiteral(" display?");
}

QString PadAddress(const QString& text) {
    QString padded = text;
    while (padded.size() < 2)
        padded.prepend(QLatin1Char('0'));
    return padded;
}

namespace {

bool AddressNumber(const QString& address, long long& number) {
    bool ok = false;
    // Empty text and numbers too large for the type fail here as well as letters do.
    number = address.trimmed().toLongLong(&ok, 10);
    return ok;
}

} // namespace

bool NextFreeAddress(const TAcqDisplayLists& lists, QString& address, QString& error) {
    std::set<long long> used;
    for (const TAcqDisplayList& list : lists) {
        for (const auto& display : list) {
            long long number = 0;
            // One unreadable address stops the whole search, because without its number no
            // candidate could be known to be free.
            if (!AddressNumber(display->DisplayAddress, number)) {
                error = QStringLiteral("'%1' is not a valid integer value")
                            .arg(display->DisplayAddress);
                return false;
            }
            used.insert(number);
        }
    }
    // Finds the first gap rather than the number after the highest: with 0, 1 and 3 in use the
    // result is 2. The upper limit is left to the caller.
    long long candidate = 0;
    while (used.count(candidate) != 0)
        ++candidate;
    address = QString::number(candidate);
    return true;
}

bool IsAddressFree(const TAcqDisplayLists& lists, const QString& address) {
    long long wanted = 0;
    // An address without a number equals no other, so it counts as free. Callers have to check the
    // form themselves.
    if (!AddressNumber(address, wanted)) return true;
    for (const TAcqDisplayList& list : lists) {
        for (const auto& display : list) {
            long long number = 0;
            if (AddressNumber(display->DisplayAddress, number) && number == wanted) return false;
        }
    }
    return true;
}

TTarsaSeriesDisplay* AddDisplay(TAcqDisplayLists& lists, std::mutex& displayLock, int type,
                                TPrompts& prompts) {
    if (type < 0 || type >= kAcqTypeCount) return nullptr;
    QString address;
    QString error;
    if (!NextFreeAddress(lists, address, error)) {
        ReportFailure(prompts,
                      QStringLiteral("An error occurred while trying to find the next available "
                                     "Tarsa display address: "),
                      error, true);
        // The display is still added after a failed search: the cleared address is padded to "00",
        // which may repeat an address already in use.
        address.clear();
    } else if (address.toLongLong() > kMaxDisplayAddress) {
        // Such a display could never be polled or re-addressed: refuse instead.
        prompts.Information(acqtext::NoFreeAddress);
        return nullptr;
    }
    auto display = std::make_unique<TTarsaSeriesDisplay>();
    display->DisplayAddress = PadAddress(address);
    display->DisplayName = QStringLiteral("Display") + display->DisplayAddress;
    display->DisplayType = static_cast<uint8_t>(type);
    return &AddAcqDisplay(displayLock, lists[type], std::move(display));
}

QString DisplayNameProblem(const QString& name) {
    return Cp1252Refusal(QStringLiteral("display name"), name);
}

ApplyOutcome ApplyAddressAndName(const TAcqDisplayLists& lists, TTarsaSeriesDisplay& display,
                                 const QString& addressText, const QString& nameText,
                                 TPrompts& prompts) {
    // The name is checked as it will be stored, cut to 32 characters, so a character beyond the
    // cut does not cause a refusal.
    if (const QString problem = DisplayNameProblem(nameText.left(kMaxDisplayNameLength));
        !problem.isEmpty()) {
        prompts.Information(problem);
        return ApplyOutcome::NameRefused;
    }
    const QString trimmed = addressText.trimmed();
    if (!IsAcqAddressText(trimmed)) {
        prompts.Information(acqtext::AddressRange);
        return ApplyOutcome::AddressOutOfRange;
    }
    ApplyOutcome outcome = ApplyOutcome::Applied;
    const QString address = PadAddress(trimmed);
    // Starts as the old address, so that a refused new one still lets the name be applied below.
    QString newAddress = display.DisplayAddress;
    // Only a changed text is checked; otherwise the display would find its own address taken
    // whenever just the name is edited.
    if (address != display.DisplayAddress) {
        // The check includes the display itself: "005" for "05" counts as taken.
        if (IsAddressFree(lists, address)) {
            newAddress = address;
        } else {
            prompts.Information(acqtext::AddressUsed);
            outcome = ApplyOutcome::AddressInUse;
        }
    }
    // The lock is taken only after the message boxes, so no one waits for FieldLock while the user
    // reads. Both fields change under one lock, so a reader that takes it never sees the new
    // address with the old name.
    std::lock_guard lock(display.FieldLock);
    display.DisplayAddress = newAddress;
    display.DisplayName = nameText.left(kMaxDisplayNameLength);
    return outcome;
}

bool DeleteDisplay(TAcqDisplayLists& lists, std::mutex& displayLock, int type, int index,
                   TPrompts& prompts) {
    if (type < 0 || type >= kAcqTypeCount || index < 0 ||
        index >= static_cast<int>(lists[type].size()))
        return false;
    TAcqDisplayList& list = lists[type];
    // The question is asked before the lock is handed on, so an open dialog does not hold it.
    // `index` must still mean the same display once the user has answered.
    if (!prompts.ConfirmYes(acqtext::DeleteQuestion(list[index]->DisplayName))) return false;
    return DeleteAcqDisplay(displayLock, list, index);
}

TFoundDisplay FindAcqDisplay(const TAcqDisplayLists& lists, const QString& address) {
    const QString given = address.trimmed();
    bool givenIsNumber = false;
    const int givenNumber = given.toInt(&givenIsNumber);
    // The first pass over all lists compares text, the second compares numbers. With "5" and "05"
    // both stored, typing "05" finds that one even if "5" comes first. Typing "005" matches no
    // text and gets the first display with the number 5.
    for (const bool exact : {true, false}) {
        if (!exact && !givenIsNumber) break;
        for (int type = 0; type < kAcqTypeCount; ++type)
            for (int index = 0; index < int(lists[type].size()); ++index) {
                TTarsaSeriesDisplay* display = lists[type][size_t(index)].get();
                const QString own = display->Snapshot().DisplayAddress.trimmed();
                bool ownIsNumber = false;
                const int ownNumber = own.toInt(&ownIsNumber);
                if (exact ? own == given : ownIsNumber && ownNumber == givenNumber)
                    return {type, index, display};
            }
    }
    return {};
}

} // namespace pollara
