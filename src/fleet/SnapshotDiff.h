#pragma once
// What differs between two snapshots of the same displays: per display, each page field
// whose text differs, and the displays that one side could not read or does not have.
#include "fleet/SettingsSnapshot.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace pollara {

struct TSettingsDifference {
    QString Address;
    QString Field; // "preset1"; "firmware", "type", "display" for a display's own differences
    QString Label; // "Preset 1"
    QString Was;   // the first snapshot's text
    QString Now;   // the second's
    bool operator==(const TSettingsDifference&) const = default;
};

// Differences of `now` from `was`, in the order of `was`'s displays (then those only in
// `now`). `addresses`, when not empty, limits the comparison to those displays. A display
// that one side could not read shows as the field "display" with "not read: REASON".
std::vector<TSettingsDifference> CompareSnapshots(const TSettingsSnapshot& was,
                                                  const TSettingsSnapshot& now,
                                                  const QStringList& addresses = {});

// The page fields of one display that differ (both sides read).
std::vector<TSettingsDifference> CompareDisplay(const TDisplaySnapshot& was,
                                                const TDisplaySnapshot& now);

} // namespace pollara
