#pragma once
// Which displays a fleet operation works on, and the texts of its report: the differences as a
// table or as JSON lines, and one line per display's outcome.
#include "fleet/FleetOperations.h"
#include "fleet/SnapshotDiff.h"
#include "model/AcqDisplay.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace pollara {

struct TFleetChoice {
    QStringList Addresses; // these displays, in this order
    bool All = false;      // every display
    int Type = -1;         // every display of this type
};

// The displays chosen, in the lists' order (type by type) or in the order of the addresses;
// with nothing given, every active display. False with the reason when an address names no
// display.
bool ChooseDisplays(const TAcqDisplayLists& lists, const TFleetChoice& choice,
                    std::vector<TTarsaSeriesDisplay*>& chosen, QString& error);

// "ADDRESS  FIELD  SNAPSHOT  NOW" and one row per difference, columns padded.
QString DifferenceTable(const std::vector<TSettingsDifference>& differences);
// {"address":"01","field":"preset1","label":"Preset 1","snapshot":"150","now":"200"}
QString DifferenceJsonLine(const TSettingsDifference& difference);

// "01 written and verified: Preset 1 200 -> 150", "02 refused: the display has firmware ..."
QString OutcomeLine(const TFleetOutcome& outcome);

} // namespace pollara
