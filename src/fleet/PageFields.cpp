/*
 * Maps short field names to the page's labels, setting fields and edit texts, and uses that one
 * table to list what a display shows and to check and place typed texts. The pacing time is the
 * exception throughout: its entry has neither setting field nor text member, so it branches off to
 * CheckPacing, which is given a copy of the record to work on. A caller checks with CheckPageText,
 * which may rewrite the text, and then passes the result to PutPageText.
 */
#include "fleet/PageFields.h"

#include "model/NumberText.h"
#include "model/ValueFormat.h"

namespace pollara {

const std::vector<TPageFieldName>& PageFieldNames() {
    static const std::vector<TPageFieldName> names = {
        {"preset1", &fieldlabel::Preset1, SettingField::Preset1, &TSettingsTexts::Preset1},
        {"preset2", &fieldlabel::Preset2, SettingField::Preset2, &TSettingsTexts::Preset2},
        {"initial", &fieldlabel::InitialValue, SettingField::InitialValue,
         &TSettingsTexts::InitialValue},
        {"factor1", &fieldlabel::Input1Factor, SettingField::Input1Factor,
         &TSettingsTexts::Input1Factor},
        {"factor2", &fieldlabel::Input2Factor, SettingField::Input2Factor,
         &TSettingsTexts::Input2Factor},
        {"clock-offset", &fieldlabel::ClockOffset, SettingField::ClockOffset,
         &TSettingsTexts::ClockOffset},
        {"pacing", &fieldlabel::PacingTime, std::nullopt, nullptr},
    };
    return names;
}

// Matches exactly, case included. The pointer goes into the static table and stays good for the
// whole run; null means an unknown name.
const TPageFieldName* FindPageField(const QString& name) {
    for (const TPageFieldName& field : PageFieldNames())
        if (name == QLatin1String(field.Name)) return &field;
    return nullptr;
}

QString PageFieldNameList() {
    QStringList names;
    for (const TPageFieldName& field : PageFieldNames())
        names << QLatin1String(field.Name);
    return names.join(QStringLiteral(", "));
}

std::vector<TShownField> ShownSettings(const TTarsaSeriesDisplayFields& display) {
    const TSettingsPage page = SettingsPageFor(display);
    // In the order of the table's entries that have a setting field: `i` moves on only for those,
    // so a field added or moved there has to be added or moved here too.
    const QString values[] = {display.Preset1,      display.Preset2,      display.InitialValue,
                              display.Input1Factor, display.Input2Factor, display.ClockOffset};
    std::vector<TShownField> shown;
    int i = 0;
    for (const TPageFieldName& name : PageFieldNames()) {
        if (!name.Field) continue;
        TSettingsPage copy = page;
        const TSettingFieldState& state = copy.Field(*name.Field);
        shown.push_back({&name, state.Text, values[i++], state.Enabled});
    }
    if (page.Pacing)
        shown.push_back({FindPageField(QStringLiteral("pacing")), PacingTimeText(display),
                         display.PacingTime, page.PacingEnabled});
    return shown;
}

QString PacingSecondsText(const TTarsaSeriesDisplayFields& display) {
    double hundredths = 0;
    if (!ParseNumber(display.PacingTime, hundredths)) return {};
    // The record counts in hundredths of a second: 4500 gives "45" and 50 gives "0.5".
    return FormatGeneralNumber(hundredths / 100);
}

namespace {

// The pacing text as the page's seconds-per-piece edit takes it, on a copy of the record.
QString CheckPacing(TTarsaSeriesDisplayFields& fields, const QString& text) {
    if (fields.DisplayType != dtProduction)
        return QStringLiteral("pacing can only be written to a production display");
    // Both start at 0 whatever the record held, and PutPageText later copies them back together
    // with PacingTime.
    fields.PacingTimeType = 0;
    fields.PacingTimeMinSec = 0;
    const TPacingChange change = LeaveSecondsPerPiece(fields, text);
    if (change.Result == TPacingChange::Outcome::Refused ||
        change.Result == TPacingChange::Outcome::Failed)
        return QStringLiteral("pacing=") + text + QStringLiteral(": ") + change.Message;
    if (change.Result == TPacingChange::Outcome::Skipped)
        return QStringLiteral("pacing=") + text + QStringLiteral(": ") + settingtext::TimeMissing;
    return {};
}

} // namespace

QString CheckPageText(const TTarsaSeriesDisplayFields& display, const TPageFieldName& field,
                      QString& text) {
    if (!field.Field) {
        TTarsaSeriesDisplayFields copy = display;
        return CheckPacing(copy, text);
    }
    if (!SettingFieldEditable(display, *field.Field))
        return QStringLiteral("%1 cannot be changed on this display").arg(field.Name);
    const TFieldCheck check = CheckSettingField(display, *field.Field, text);
    if (!check.Ok) {
        QStringList messages = check.Information;
        if (!check.Warning.isEmpty()) messages << check.Warning;
        // An empty return means success, so a refusal without a message gets one here.
        if (messages.isEmpty()) messages << QStringLiteral("the value is refused");
        return QString::fromLatin1(field.Name) + u'=' + text + QStringLiteral(": ") +
               messages.join(QStringLiteral("  "));
    }
    if (check.Text) text = *check.Text;
    return {};
}

bool PutPageText(TTarsaSeriesDisplayFields& display, const TPageFieldName& field,
                 const QString& text, TSettingsTexts& edited, QString& failure) {
    // No check here: the text is taken as given and `failure` is left alone.
    if (field.Text) {
        edited.*(field.Text) = text;
        return true;
    }
    TTarsaSeriesDisplayFields copy = display;
    failure = CheckPacing(copy, text);
    if (!failure.isEmpty()) return false;
    // `display` is changed only after the text has passed, so a refusal leaves it as it was.
    display.PacingTime = copy.PacingTime;
    display.PacingTimeType = copy.PacingTimeType;
    display.PacingTimeMinSec = copy.PacingTimeMinSec;
    return true;
}

} // namespace pollara
