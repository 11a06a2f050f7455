#pragma once
// The fleet operations on one display, each the work of one job on the acquisition line's
// owner (so a running poll goes on between two displays): the read of a display's snapshot
// (Scan for Version: its version, the definitions of that version, its settings), the restore
// of a snapshot's editable fields through the page's Write, and one change applied through the
// same Write. Both writes read the display back and compare the bytes it holds with the bytes
// written. pollara-cli settings and the Fleet Settings window call the same functions.
//
//     TFleetOutcome outcome = RestoreDisplay(operations, session, *display, saved);   // a job
#include "fleet/PageFields.h"
#include "fleet/SettingsSnapshot.h"
#include "fleet/SnapshotDiff.h"
#include "lines/ParamOperations.h"
#include "programming/ProgrammingSession.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace pollara {

namespace fleettext {
inline const QString RestoreQuestion =
    QStringLiteral("Write the snapshot's settings to %1 display(s)?");
inline const QString ApplyQuestion = QStringLiteral("Write %1 to %2 display(s)?");
inline const QString Cancelled = QStringLiteral("cancelled before this display");
} // namespace fleettext

// A hash of the definitions' records (names, offsets, sizes, flags): two files that lay the
// settings out alike give the same text.
QString DefinitionsDigest(const TParamDefinitions& definitions);

// Reads the display (its version, then its settings) and gives its snapshot; a display that
// does not answer gives a snapshot that says so (Read false, Reason the operation's message).
TDisplaySnapshot ReadDisplaySnapshot(TParamOperations& operations, TProgrammingSession& session,
                                     TTarsaSeriesDisplay& display);

enum class TFleetResult { Verified, Unchanged, Refused, Failed, Cancelled };
// "written and verified", "unchanged", "refused", "failed", "cancelled"
QString FleetResultText(TFleetResult result);

struct TFleetOutcome {
    QString Address;
    TFleetResult Result = TFleetResult::Failed;
    QString Reason;
    std::vector<TSettingsDifference> Written; // the fields written, from the old text to the new
};

// Why `now` (read just now) cannot take `saved`'s settings, empty when it can: another type,
// another firmware version, other definitions, or a field that differs and is read-only on it.
QString RestoreRefusal(const TDisplaySnapshot& saved, const TDisplaySnapshot& now,
                       const TTarsaSeriesDisplayFields& record);

// Reads the display, writes the editable fields whose text differs from `saved` (nothing when
// it is refused), reads it back and compares.
TFleetOutcome RestoreDisplay(TParamOperations& operations, TProgrammingSession& session,
                             TTarsaSeriesDisplay& display, const TDisplaySnapshot& saved);

struct TFieldText {
    const TPageFieldName* Field = nullptr;
    QString Text;
};
// "preset1=150 pacing=30"
QString FieldTextsText(const std::vector<TFieldText>& texts);

// The page's refusals of the texts on a display whose settings were read (every text is
// checked; empty when all pass).
QStringList CheckFieldTexts(const TTarsaSeriesDisplayFields& display,
                            const std::vector<TFieldText>& texts);

// Writes the texts to a display checked with CheckFieldTexts, reads it back and compares.
TFleetOutcome ApplyToDisplay(TParamOperations& operations, TProgrammingSession& session,
                             TTarsaSeriesDisplay& display, const std::vector<TFieldText>& texts);

} // namespace pollara
