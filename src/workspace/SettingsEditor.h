#pragma once
// The rules of the "Operation Parameters" group of the single display page, without widgets:
// what each field shows and whether it can be edited, the typing filter, the caret rules of
// the masked fields, the checks made when a field is left, and the pacing time model of a
// production display with its three views. The page applies the results to its edits;
// pollara-cli write checks its texts with the same functions.
#include "model/AcqDisplay.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pollara {

// The fields of the group.
enum class SettingField {
    Preset1,
    Preset2,
    InitialValue,
    Input1Factor,
    Input2Factor,
    ClockOffset,
    SecondsPerPiece,
    PiecesPerHours1,
    PiecesPerHours2,
};

// Fixed properties of a field as the page is built.
struct TSettingFieldInfo {
    SettingField Field;
    QString Label;          // "Preset 1:"; empty for the pacing edits
    QString FixedMask;      // mask of the fields whose mask never changes; empty otherwise
    int FixedMaxLength = 0; // 0: set at fill time
};
const std::vector<TSettingFieldInfo>& SettingFieldInfos();
const TSettingFieldInfo& SettingFieldInfo(SettingField field);

namespace settingtext {
inline const QString TimerFormatPrefix = QStringLiteral("Timer Format: ");
inline const QString PacingNote = QStringLiteral(
    "NOTE: After making changes to any of the pacing time fields,  press either the enter key or "
    "the tab key to re-calculate and update all of the fields.");
inline const QString FillFailure = QStringLiteral(
    "An error occurred while trying to fill the edit controls with the current displays data: ");
inline const QString PacingFillFailure =
    QStringLiteral("An error occurred while trying to fill the pacing time controls : ");
inline const QString ValueZero = QStringLiteral("You cannot enter the value 0 here.");
inline const QString ValueNegative = QStringLiteral("You cannot enter a negative value here.");
inline const QString TooLarge = QStringLiteral("The number you entered was too large.");
inline const QString TooSmall = QStringLiteral("The number you entered was too small.");
inline const QString SecondsFailure =
    QStringLiteral("An error occurred while trying to update the pacing time number of hours: ");
inline const QString UnitFailure =
    QStringLiteral("An error occurred while trying to change the pieces per second/minute: ");
inline const QString PiecesFailure =
    QStringLiteral("An error occurred while trying to update the pacing time pieces per hours: ");
inline const QString HoursFailure =
    QStringLiteral("An error occurred while trying to update the pacing time number of hours: ");
inline const QString PacingTypeFailure =
    QStringLiteral("An error occurred while trying to change the pacing time type: ");
inline const QString FactorNotPositive =
    QStringLiteral("The input factor must be greater than zero.");
inline const QString ClockOffsetRange =
    QStringLiteral("The clock offset value must be between -12 and 12.");
inline const QString ClockOffsetFailure =
    QStringLiteral("An error occurred while trying check the clock offset: ");
inline const QString TimeMissing = QStringLiteral("You must enter a time value.");
inline const QString TimeInvalid = QStringLiteral("The value you entered was invalid.");
} // namespace settingtext

// --- What the fields show ----------------------------------------------------------------------

struct TSettingFieldState {
    bool Enabled = false; // white and editable; disabled fields are grey
    QString Text;
    QString EditMask;  // in the stored mask syntax (EditMask.h); empty: a free field
    int MaxLength = 0; // 0: no limit of its own
};

// The three views of the pacing time and which of them can be edited.
struct TPacingView {
    int UnitIndex = 0;           // the list: 0 "Seconds", 1 "Minutes"
    bool PiecesPerHours = false; // which radio button is checked
    QString SecondsPerPiece;
    QString PiecesPerHours1; // pieces
    QString PiecesPerHours2; // hours
    bool operator==(const TPacingView&) const = default;
};

struct TSettingsPage {
    TSettingFieldState Preset1, Preset2, InitialValue, Input1Factor, Input2Factor, ClockOffset;
    bool WriteEnabled = false;
    bool TimerFormatVisible = false;
    QString TimerFormatLabel;   // "Timer Format: (MM:SS)"
    bool PacingEnabled = false; // the group, both radio buttons, the list and the three edits
    std::optional<TPacingView> Pacing; // empty: the pacing edits keep what they show
    QString Failure;                   // why the fill stopped where it did (shown after the fill
                                       // failure text, with the advice)
    QString PacingFailure; // why the pacing views could not be shown (after its own text)

    TSettingFieldState& Field(SettingField field);
};

// The page for a display: everything cleared and disabled, then, with its version known, the
// fill, and, with its settings loaded, the editable fields made white.
TSettingsPage SettingsPageFor(const TTarsaSeriesDisplayFields& display);

// The fill alone: texts, masks and lengths from the record, in the fixed order; a failure
// stops it and sets Failure.
void FillSettingsControls(const TTarsaSeriesDisplayFields& display, TSettingsPage& page);

// The pacing views of a production display; empty when PacingTime is empty. A failure gives
// an empty view and its reason in `failure`.
std::optional<TPacingView> FillPacingControls(const TTarsaSeriesDisplayFields& display,
                                              QString* failure = nullptr);

// The clock offset as the page shows it: the stored byte read as a signed number.
QString ShownClockOffset(const QString& stored);

// "Timer Format: " followed by the timer format label.
QString TimerFormatLabel(const TTarsaSeriesDisplayFields& display);

// Whether a field can be edited for this display (the page's rules for a display whose
// version and settings are known).
bool SettingFieldEditable(const TTarsaSeriesDisplayFields& display, SettingField field);

// --- Typing -------------------------------------------------------------------------------------

// What the typing filter of a field works with.
struct TNumericKeyFilter {
    QString LimitText;
    int DropOffDigits = 0; // d1
    int DecimalDigits = 0; // d2
    QString FailurePrefix; // warning text when the filter itself fails
};
// The filter of a field on this display, or none when typing there is not filtered.
std::optional<TNumericKeyFilter> NumericKeyFilterFor(const TTarsaSeriesDisplayFields& display,
                                                     SettingField field);

// The key as typed, or 0 when it is refused. `text` is the field's trimmed text, `pointPos`
// the one-based place of its first "." (0 when none), `caretPos` the selection start + 1.
constexpr char16_t kBackspaceKey = 8;
constexpr char16_t kDeleteKey = 127;
char16_t FilterNumericKey(const QString& text, int pointPos, const QString& limitText,
                          int dropOffDigits, int decimalDigits, char16_t key, int caretPos);
// The same, taking the text and caret of a field.
char16_t FilterNumericKey(const TNumericKeyFilter& filter, const QString& fieldText, char16_t key,
                          int selectionStart);

// --- Caret rules of the five setting fields (positions are zero-based) ---------------------

// Entering or clicking a field: caret at the start with the first character selected.
struct TCaretPlace {
    int Position = 0;
    int SelectionLength = 0;
    bool operator==(const TCaretPlace&) const = default;
};
TCaretPlace CaretOnEnter();
// Right arrow is swallowed when the character just right of `position` is a blank.
bool SwallowRightArrow(const QString& shownText, int position, QChar blank = u' ');
// End without Shift: before the first blank, else before the last character; 0 when empty.
int CaretForEndKey(const QString& shownText, QChar blank = u' ');
// Delete, on release: unless the caret is at the end, everything right of it moves one place
// left and the freed last place becomes a blank; the caret stays and selects one character.
struct TDeleteShift {
    QString Text;
    TCaretPlace Caret;
};
TDeleteShift ShiftAfterDelete(const QString& shownText, int caret, QChar blank = u' ');

// --- Checks on leaving a field ------------------------------------------------------------------

struct TFieldCheck {
    bool Ok = true;
    bool KeepFocus = false;      // the focus goes back to the field
    std::optional<QString> Text; // the field's new text, when the check replaces it
    QStringList Information;     // refusals, in the order they are shown
    QString Warning;             // an unexpected failure
};

// The check made when a setting field is left (Preset 1, Preset 2, Initial Value, the two
// input factors, the clock offset), by the page and by pollara-cli write.
TFieldCheck CheckSettingField(const TTarsaSeriesDisplayFields& display, SettingField field,
                              const QString& text);

// The check of a timer setting; `name` is "Preset 1", "Preset 2" or "Initial Value".
struct TTimerCheck {
    bool Ok = true;
    QStringList Information;
};
TTimerCheck ValidateTimerText(int timerType, const QString& text, const QString& name);

// The name a setting has in messages ("Preset 1"), empty for the others.
QString SettingName(SettingField field);

// --- Pacing time model -----------------------------------------------------------------------

constexpr double kPacingTimeLimit = 999999900; // hundredths of a second per piece

struct TPacingChange {
    enum class Outcome { Skipped, Stored, Refused, Failed };
    Outcome Result = Outcome::Skipped;
    QString Message; // the refusal (information) or the warning
    SettingField FocusField = SettingField::SecondsPerPiece; // where the focus goes after a refusal
    bool Changed() const { return Result == Outcome::Stored; }
};

// Each writes into the record at once on success and leaves it untouched otherwise; the page
// then shows FillPacingControls again.
TPacingChange LeaveSecondsPerPiece(TTarsaSeriesDisplayFields& display, const QString& text);
// `unitIndex` is the list's new selection; `secondsText` the number the seconds edit shows.
TPacingChange ChangePacingUnit(TTarsaSeriesDisplayFields& display, int unitIndex,
                               const QString& secondsText);
TPacingChange LeavePiecesPerHours1(TTarsaSeriesDisplayFields& display, const QString& text);
TPacingChange LeavePiecesPerHours2(TTarsaSeriesDisplayFields& display, const QString& text,
                                   const QString& piecesText);
// The radio buttons: 0 time per piece, 1 pieces per hours.
void SetPacingTimeType(TTarsaSeriesDisplayFields& display, int pacingType);

} // namespace pollara
