/*
 * Copies the live displays into plain values and turns those into JSON or numbers. ShowAllDisplays
 * goes through ShowDisplay for each display, so the later steps work on the copies and never touch
 * the display again. Value texts stay strings in the JSON; ValueAsNumber is the separate step for
 * a caller that needs numbers.
 */
#include "publishing/ShownDisplay.h"

#include "fieldcomm/PollProtocol.h"
#include "model/DistDisplay.h"

#include <optional>

namespace pollara {

TShownDisplay ShowDisplay(const TTarsaSeriesDisplay& display) {
    const TTarsaSeriesDisplayFields fields = display.Snapshot();
    TShownDisplay shown{AcqTypeBoxLabel(fields.DisplayType),
                        fields.DisplayType,
                        fields.DisplayAddress,
                        fields.DisplayName,
                        fields.CommStatus,
                        fields.StatusDetail,
                        {}};
    // The codes asked depend on the firmware number, so Values stays empty until the version info
    // is there, and also for an inactive display.
    if (fields.Active && fields.VersionInfoObtained) {
        for (const int code :
             PollQueryCodes(fields.DisplayType, FirmwareNumber(fields), fields.AvgRateDisabled))
            shown.Values.append({VariableName(PollCode(code)), fields.LiveValues[code]});
    }
    return shown;
}

std::vector<TShownDisplay> ShowAllDisplays(const TAcqDisplayLists& lists) {
    std::vector<TShownDisplay> shown;
    for (const TAcqDisplayList& list : lists)
        for (const auto& display : list)
            shown.push_back(ShowDisplay(*display));
    return shown;
}

QJsonObject ShownDisplayJson(const TShownDisplay& display) {
    QJsonObject values;
    for (const auto& [name, value] : display.Values)
        values.insert(name, value);
    return QJsonObject{{"type", display.Type},     {"address", display.Address},
                       {"name", display.Name},     {"status", display.Status},
                       {"detail", display.Detail}, {"values", values}};
}

std::optional<double> ValueAsNumber(const QString& text) {
    bool ok = false;
    // The whole trimmed text must parse, in the C locale whatever the system's: " 12.5 " gives
    // 12.5, while "12,5" gives nothing.
    const double value = text.trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

} // namespace pollara
