#pragma once
// The settings of the single display page by the names pollara-cli write gives them: what
// each field shows for a display (every field, greyed ones included) and the page's check of
// a text typed into it. pollara-cli read, write and the fleet operations share them.
#include "lines/ParamOperations.h"
#include "model/AcqDisplay.h"
#include "workspace/SettingsEditor.h"

#include <QString>

#include <optional>
#include <vector>

namespace pollara {

// The pacing time has no SettingField of its own: the page shows it in three views and Write
// sends the record's PacingTime.
struct TPageFieldName {
    const char* Name; // "preset1"
    const QString* Label;
    std::optional<SettingField> Field;            // empty for the pacing time
    std::optional<QString> TSettingsTexts::*Text; // null for the pacing time
};
// preset1, preset2, initial, factor1, factor2, clock-offset, pacing: in the page's order.
const std::vector<TPageFieldName>& PageFieldNames();
const TPageFieldName* FindPageField(const QString& name);
// "preset1, preset2, initial, factor1, factor2, clock-offset, pacing"
QString PageFieldNameList();

struct TShownField {
    const TPageFieldName* Name = nullptr;
    QString Text;          // as the page shows it
    QString Value;         // the record's value in the unit's form ("1500" for 150.0)
    bool Editable = false; // white on the page
};

// Every field of the page for the display; the pacing time only on a production display.
std::vector<TShownField> ShownSettings(const TTarsaSeriesDisplayFields& display);

// The pacing time of a production display in seconds per piece, as pollara-cli write takes
// it ("45", "0.5"); empty when the record has none.
QString PacingSecondsText(const TTarsaSeriesDisplayFields& display);

// Checks a text for a field as the page does when the field is left (pacing: as seconds per
// piece). Empty on success, with `text` replaced by what the page would put in the field;
// else the page's refusal: "preset1=0: The value 0 is ..." or "clock-offset cannot be
// changed on this display".
QString CheckPageText(const TTarsaSeriesDisplayFields& display, const TPageFieldName& field,
                      QString& text);

// Puts a checked text where Write takes it: into `edited`, or, for the pacing time (seconds
// per piece), into `display`'s pacing fields. False with the page's message when the pacing
// text is refused.
bool PutPageText(TTarsaSeriesDisplayFields& display, const TPageFieldName& field,
                 const QString& text, TSettingsTexts& edited, QString& failure);

} // namespace pollara
