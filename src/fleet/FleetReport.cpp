/*
 * Turns a fleet choice into the list of displays to work on, and turns what came of the work into
 * text for a reader or a program. ChooseDisplays comes first and hands out pointers into the
 * caller's lists; the text functions take finished differences and outcomes, touch no display and
 * keep no state. Their texts end without a line break, so the caller adds its own.
 */
#include "fleet/FleetReport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace pollara {

// Addresses win over Type, and Type over All. The pointers still belong to the lists, which have
// to outlive `chosen`. After a false return `chosen` may hold the displays found before the
// unknown address. A type without displays gives true and an empty `chosen`.
bool ChooseDisplays(const TAcqDisplayLists& lists, const TFleetChoice& choice,
                    std::vector<TTarsaSeriesDisplay*>& chosen, QString& error) {
    chosen.clear();
    if (!choice.Addresses.isEmpty()) {
        for (const QString& address : choice.Addresses) {
            TTarsaSeriesDisplay* found = nullptr;
            for (const TAcqDisplayList& list : lists)
                for (const auto& display : list)
                    if (!found && display->Snapshot().DisplayAddress == address)
                        found = display.get();
            if (!found) {
                error = QStringLiteral("no acquisition display has the address ") + address;
                return false;
            }
            // An address given twice is worked on once, at its first place: 02, 01, 02 gives 02,
            // 01.
            if (std::find(chosen.begin(), chosen.end(), found) == chosen.end())
                chosen.push_back(found);
        }
        return true;
    }
    for (const TAcqDisplayList& list : lists) {
        for (const auto& display : list) {
            const TTarsaSeriesDisplayFields fields = display->Snapshot();
            const bool wanted =
                choice.Type >= 0 ? fields.DisplayType == choice.Type : choice.All || fields.Active;
            if (wanted) chosen.push_back(display.get());
        }
    }
    return true;
}

QString DifferenceTable(const std::vector<TSettingsDifference>& differences) {
    QStringList header = {QStringLiteral("ADDRESS"), QStringLiteral("FIELD"),
                          QStringLiteral("SNAPSHOT"), QStringLiteral("NOW")};
    // The header is a row like the others, so a column is at least as wide as its title: "01"
    // under ADDRESS is padded to 7, then two spaces follow.
    std::vector<QStringList> rows = {header};
    for (const TSettingsDifference& difference : differences)
        rows.push_back({difference.Address, difference.Label, difference.Was, difference.Now});
    std::vector<qsizetype> widths(4, 0);
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < 4; ++i)
            widths[size_t(i)] = std::max(widths[size_t(i)], row[i].size());
    QStringList lines;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < 3; ++i)
            line += row[i].leftJustified(widths[size_t(i)]) + QStringLiteral("  ");
        lines << line + row[3];
    }
    return lines.join(u'\n');
}

QString DifferenceJsonLine(const TSettingsDifference& difference) {
    const QJsonObject object{{"address", difference.Address},
                             {"field", difference.Field},
                             {"label", difference.Label},
                             {"snapshot", difference.Was},
                             {"now", difference.Now}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString OutcomeLine(const TFleetOutcome& outcome) {
    QString line = outcome.Address + u' ' + FleetResultText(outcome.Result);
    // A reason takes the place of the written fields.
    if (!outcome.Reason.isEmpty()) return line + QStringLiteral(": ") + outcome.Reason;
    QStringList written;
    for (const TSettingsDifference& field : outcome.Written)
        written << field.Label + u' ' + field.Was + QStringLiteral(" -> ") + field.Now;
    if (!written.isEmpty()) line += QStringLiteral(": ") + written.join(QStringLiteral(", "));
    return line;
}

} // namespace pollara
