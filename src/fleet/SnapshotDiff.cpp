/*
 * Compares by key rather than by position: displays are paired by address and fields by their
 * Field name, so a changed order alone gives no difference. CompareSnapshots first settles whether
 * a display is present and read on both sides, and passes only such pairs to CompareDisplay. Both
 * make two passes, one over `was` for what changed or vanished and one over `now` for what is new.
 */
#include "fleet/SnapshotDiff.h"

#include "model/AcqDisplay.h"

namespace pollara {

namespace {

const QString kAbsent = QStringLiteral("(absent)");

// The pacing time is compared as the unit holds it: its text also says how the page shows it.
bool SameSetting(const TSnapshotField& a, const TSnapshotField& b) {
    // The entry reported for a differing pacing time still carries the two texts, not the values
    // compared here.
    if (a.Field == QLatin1String("pacing")) return a.Value == b.Value;
    return a.Text == b.Text;
}

QString Shown(const TDisplaySnapshot& display) {
    return display.Read ? QStringLiteral("read") : QStringLiteral("not read: ") + display.Reason;
}

} // namespace

std::vector<TSettingsDifference> CompareDisplay(const TDisplaySnapshot& was,
                                                const TDisplaySnapshot& now) {
    std::vector<TSettingsDifference> differences;
    // The entries take their address from `was`; that of `now` is not compared, so the caller must
    // pair the displays.
    const QString& address = was.Address;
    if (was.Type != now.Type)
        differences.push_back({address, QStringLiteral("type"), QStringLiteral("Type"),
                               DisplayTypeKey(was.Type), DisplayTypeKey(now.Type)});
    if (was.Firmware != now.Firmware)
        differences.push_back({address, QStringLiteral("firmware"), QStringLiteral("Firmware"),
                               was.Firmware, now.Firmware});
    for (const TSnapshotField& field : was.Fields) {
        const TSnapshotField* other = now.FindField(field.Field);
        if (!other || !SameSetting(field, *other))
            differences.push_back(
                {address, field.Field, field.Label, field.Text, other ? other->Text : kAbsent});
    }
    // Presence alone is tested here, since the pass above has already compared the fields both
    // sides have.
    for (const TSnapshotField& field : now.Fields)
        if (!was.FindField(field.Field))
            differences.push_back({address, field.Field, field.Label, kAbsent, field.Text});
    return differences;
}

std::vector<TSettingsDifference> CompareSnapshots(const TSettingsSnapshot& was,
                                                  const TSettingsSnapshot& now,
                                                  const QStringList& addresses) {
    std::vector<TSettingsDifference> differences;
    const auto chosen = [&](const QString& address) {
        return addresses.isEmpty() || addresses.contains(address);
    };
    const QString label = QStringLiteral("Display");
    const QString display = QStringLiteral("display");
    for (const TDisplaySnapshot& before : was.Displays) {
        if (!chosen(before.Address)) continue;
        const TDisplaySnapshot* after = now.FindDisplay(before.Address);
        if (!after) {
            differences.push_back({before.Address, display, label, Shown(before), kAbsent});
        } else if (!before.Read || !after->Read) {
            // Two unread sides give no entry, even when their reasons differ.
            if (before.Read != after->Read)
                differences.push_back(
                    {before.Address, display, label, Shown(before), Shown(*after)});
        } else {
            const auto own = CompareDisplay(before, *after);
            differences.insert(differences.end(), own.begin(), own.end());
        }
    }
    // A new display gives one entry, "(absent)" against "read" or its reason, and none for its
    // fields.
    for (const TDisplaySnapshot& after : now.Displays)
        if (chosen(after.Address) && !was.FindDisplay(after.Address))
            differences.push_back({after.Address, display, label, kAbsent, Shown(after)});
    return differences;
}

} // namespace pollara
