/*
 * Finds free addresses across the lists of all types and maps 1-based grid columns to headings,
 * alignment, widths and texts. Addresses are compared as integers when a new one is searched for,
 * but as exact texts when a typed one is checked. No lock is taken here.
 */
#include "workspace/DistDisplayList.h"

#include "workspace/AcqDisplayList.h"

#include <set>

namespace pollara {

QString disttext::DeleteQuestion(const QString& displayName) {
    return QStringLiteral("Are you sure you want to delete the ") + displayName +
           QStringLiteral(" display?");
}

bool NextFreeDistAddress(const TDistDisplayLists& lists, QString& address, QString& error) {
    std::set<long long> used;
    for (const TDistDisplayList& list : lists) {
        for (const auto& display : list) {
            bool ok = false;
            const long long number = display->DisplayAddress.trimmed().toLongLong(&ok, 10);
            // One address that is not a number ends the whole search and leaves `address`
            // untouched.
            if (!ok) {
                error = QStringLiteral("'%1' is not a valid integer value")
                            .arg(display->DisplayAddress);
                return false;
            }
            used.insert(number);
        }
    }
    // Gaps are filled: with "001", "2" and "4" in use the result is "3", without leading zeros.
    long long candidate = 1;
    while (used.count(candidate) != 0)
        ++candidate;
    address = QString::number(candidate);
    return true;
}

// With "001" in a list, "1" is free here, although NextFreeDistAddress would pass over it.
bool IsDistAddressFree(const TDistDisplayLists& lists, const QString& text) {
    for (const TDistDisplayList& list : lists)
        for (const auto& display : list)
            if (display->DisplayAddress == text) return false;
    return true;
}

QString DistColumnHeading(int column) {
    switch (column) {
    case 1:
        return QStringLiteral("Addr");
    case 2:
        return QStringLiteral("Name");
    case 3:
        return QStringLiteral("Messages");
    case 4:
        return QStringLiteral("Last Msg");
    case 5:
        return QStringLiteral("Comm. Status");
    default:
        return {};
    }
}

Qt::Alignment DistColumnAlignment(int column) {
    if (column == 3 || column == 4) return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

int DistColumnWidth(const TDistColumnWidths& widths, int type, int column) {
    if (column == kDistLampColumn) return kDistLampColumnWidth;
    // Out of range, the first type's default widths serve, with the column clamped: column 0 takes
    // the first entry, a column past the end the last.
    if (type < 0 || type >= kDistTypeCount || column < 1 || column > kDistColumnCount)
        return DefaultDistColumnWidths[0][qBound(0, column - 1, kDistColumnCount - 1)];
    return widths[type][column - 1];
}

QString TDistRowTexts::Cell(int column) const {
    switch (column) {
    case 1:
        return Address;
    case 2:
        return Name;
    case 3:
        return MessageCount;
    case 4:
        return LastMessage;
    case 5:
        return CommStatus;
    default:
        return {};
    }
}

} // namespace pollara
