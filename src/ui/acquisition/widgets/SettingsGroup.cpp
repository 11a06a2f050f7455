/*
 * Shows a display's operation parameters in edit fields and checks what the user types.
 * ShowDisplay clears the group, remembers the display and fills the fields from a snapshot of it;
 * without a display the handlers do nothing. One event filter serves the edits: it screens keys,
 * steers the caret and calls FieldLeft on Enter or loss of focus. Pacing fields are written to the
 * record at once under its FieldLock, while for the other fields this code only checks and
 * corrects the text shown.
 */
#include "ui/acquisition/widgets/SettingsGroup.h"

#include "model/AcqDisplay.h"
#include "ui/main/UiSupport.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include <mutex>

namespace pollara {

namespace {

// The fields' object names, by SettingField.
const char* const kFieldObjectNames[] = {
    "m_edtPreset1",         "m_edtPreset2",         "m_edtInitialValue",
    "m_edtInput1Factor",    "m_edtInput2Factor",    "m_edtClockOffset",
    "m_edtSecondsPerPiece", "m_edtPiecesPerHours1", "m_edtPiecesPerHours2",
};

// The enum value is the index into the table, so the names must stay in the order of SettingField,
// and a new field needs its name at the same place.
QString FieldObjectName(SettingField field) {
    return QString::fromLatin1(kFieldObjectNames[size_t(field)]);
}

QLineEdit* NewEdit(QWidget* parent, SettingField field) {
    auto edit = new QLineEdit(parent);
    edit->setObjectName(FieldObjectName(field));
    return edit;
}

// These three differ from the rest: leaving one changes the display's record, and they are enabled
// together with the pacing group.
bool IsPacingField(SettingField field) {
    return field == SettingField::SecondsPerPiece || field == SettingField::PiecesPerHours1 ||
           field == SettingField::PiecesPerHours2;
}

// The five fields that share the caret rules.
bool HasCaretRules(SettingField field) {
    return !IsPacingField(field) && field != SettingField::ClockOffset;
}

} // namespace

TSettingsGroup::TSettingsGroup(TPrompts& prompts, QWidget* parent)
    : QGroupBox(QStringLiteral("Operation Parameters"), parent), m_prompts(prompts) {
    setObjectName(QStringLiteral("GroupBox2"));
    // Build must come first: Clear walks m_edits, which Build fills.
    Build();
    Clear();
}

void TSettingsGroup::Build() {
    m_edtPreset1 = NewEdit(this, SettingField::Preset1);
    m_edtPreset2 = NewEdit(this, SettingField::Preset2);
    m_edtInitialValue = NewEdit(this, SettingField::InitialValue);
    m_edtInput1Factor = NewEdit(this, SettingField::Input1Factor);
    m_edtInput2Factor = NewEdit(this, SettingField::Input2Factor);
    m_edtClockOffset = NewEdit(this, SettingField::ClockOffset);
    m_lblTimerType = new QLabel(this);
    m_lblTimerType->setObjectName(QStringLiteral("m_lblTimerType"));

    auto form = new QFormLayout;
    for (SettingField field :
         {SettingField::Preset1, SettingField::Preset2, SettingField::InitialValue,
          SettingField::Input1Factor, SettingField::Input2Factor}) {
        // Found by the object name that NewEdit gave it, so the five edits must exist before this
        // loop runs.
        QLineEdit* edit = findChild<QLineEdit*>(FieldObjectName(field));
        form->addRow(SettingFieldInfo(field).Label, edit);
    }
    auto clockRow = new QHBoxLayout;
    clockRow->addWidget(m_edtClockOffset);
    clockRow->addWidget(new QLabel(QStringLiteral("Hours"), this));
    clockRow->addStretch();
    form->addRow(SettingFieldInfo(SettingField::ClockOffset).Label, clockRow);

    m_grpPacingTime = new QGroupBox(QStringLiteral("Pacing Time"), this);
    m_grpPacingTime->setObjectName(QStringLiteral("m_grpPacingTime"));
    // Both radio buttons have the group box as parent, which makes Qt treat them as mutually
    // exclusive.
    m_rdoSecondsPerPiece = new QRadioButton(m_grpPacingTime);
    m_rdoSecondsPerPiece->setObjectName(QStringLiteral("m_rdoSecondsPerPiece"));
    m_rdoSecondsPerPiece->setChecked(true);
    m_rdoPiecesPerHours = new QRadioButton(m_grpPacingTime);
    m_rdoPiecesPerHours->setObjectName(QStringLiteral("m_rdoPiecesPerHours"));
    m_edtSecondsPerPiece = NewEdit(m_grpPacingTime, SettingField::SecondsPerPiece);
    m_cboSecondsPerPiece = new QComboBox(m_grpPacingTime);
    m_cboSecondsPerPiece->setObjectName(QStringLiteral("m_cboSecondsPerPiece"));
    // The order matters: the position in the list is the unit's number, 0 for seconds and 1 for
    // minutes, and is compared with nothing but the record's PacingTimeMinSec.
    m_cboSecondsPerPiece->addItems({QStringLiteral("Seconds"), QStringLiteral("Minutes")});
    m_edtPiecesPerHours1 = NewEdit(m_grpPacingTime, SettingField::PiecesPerHours1);
    m_edtPiecesPerHours2 = NewEdit(m_grpPacingTime, SettingField::PiecesPerHours2);
    auto pacing = new QGridLayout;
    pacing->addWidget(m_rdoSecondsPerPiece, 0, 0);
    pacing->addWidget(m_edtSecondsPerPiece, 0, 1);
    pacing->addWidget(m_cboSecondsPerPiece, 0, 2);
    pacing->addWidget(new QLabel(QStringLiteral("Per Piece"), m_grpPacingTime), 0, 3);
    pacing->addWidget(m_rdoPiecesPerHours, 1, 0);
    pacing->addWidget(m_edtPiecesPerHours1, 1, 1);
    pacing->addWidget(new QLabel(QStringLiteral("Pieces Per "), m_grpPacingTime), 1, 2);
    pacing->addWidget(m_edtPiecesPerHours2, 1, 3);
    pacing->addWidget(new QLabel(QStringLiteral("Hours"), m_grpPacingTime), 1, 4);
    // The empty column 5 takes the spare width, so the controls stay together on the left.
    pacing->setColumnStretch(5, 1);
    auto note = new QLabel(settingtext::PacingNote, m_grpPacingTime);
    note->setWordWrap(true);
    auto pacingLayout = new QVBoxLayout(m_grpPacingTime);
    pacingLayout->addLayout(pacing);
    pacingLayout->addWidget(note);

    m_btnReadParameters = new QPushButton(QStringLiteral("Read"), this);
    m_btnReadParameters->setObjectName(QStringLiteral("m_btnReadParameters"));
    m_btnWriteParameters = new QPushButton(QStringLiteral("Write"), this);
    m_btnWriteParameters->setObjectName(QStringLiteral("m_btnWriteParameters"));
    auto buttons = new QHBoxLayout;
    buttons->addWidget(m_btnReadParameters);
    buttons->addWidget(m_btnWriteParameters);
    buttons->addStretch();

    // Two columns, so that the page fits the window's smallest size: the settings on the
    // left; the timer format, the pacing time, Read and Write on the right.
    for (QLineEdit* edit :
         {m_edtPreset1, m_edtPreset2, m_edtInitialValue, m_edtInput1Factor, m_edtInput2Factor})
        edit->setMaximumWidth(edit->fontMetrics().averageCharWidth() * 24);
    form->setVerticalSpacing(4);
    auto left = new QVBoxLayout;
    left->addLayout(form);
    left->addStretch();
    auto right = new QVBoxLayout;
    right->addWidget(m_lblTimerType);
    right->addWidget(m_grpPacingTime);
    right->addStretch();
    right->addLayout(buttons);
    auto layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);

    // Each field needs an entry: Edit looks fields up here with at(), which throws for a missing
    // one, and the event filter is installed from this table.
    m_edits = {{SettingField::Preset1, m_edtPreset1},
               {SettingField::Preset2, m_edtPreset2},
               {SettingField::InitialValue, m_edtInitialValue},
               {SettingField::Input1Factor, m_edtInput1Factor},
               {SettingField::Input2Factor, m_edtInput2Factor},
               {SettingField::ClockOffset, m_edtClockOffset},
               {SettingField::SecondsPerPiece, m_edtSecondsPerPiece},
               {SettingField::PiecesPerHours1, m_edtPiecesPerHours1},
               {SettingField::PiecesPerHours2, m_edtPiecesPerHours2}};
    for (const auto& [field, edit] : m_edits)
        edit->installEventFilter(this);
    // activated and clicked are sent for the user's actions only. Filling the controls with
    // setCurrentIndex or setChecked therefore does not come back here as a change.
    connect(m_cboSecondsPerPiece, &QComboBox::activated, this, &TSettingsGroup::PacingUnitChosen);
    connect(m_rdoSecondsPerPiece, &QRadioButton::clicked, this, &TSettingsGroup::PacingTypeClicked);
    connect(m_rdoPiecesPerHours, &QRadioButton::clicked, this, &TSettingsGroup::PacingTypeClicked);
}

QLineEdit* TSettingsGroup::Edit(SettingField field) const {
    return m_edits.at(field);
}

// Gives no value for an object that is not one of the edits; the event filter uses that to pass
// foreign events on.
std::optional<SettingField> TSettingsGroup::FieldOf(QObject* object) const {
    for (const auto& [field, edit] : m_edits)
        if (edit == object) return field;
    return std::nullopt;
}

// Keeps the parsed mask for FieldText and gives Qt its own form of it. Without a mask the length
// is set again each time, to the field's fixed length or to Qt's default of 32767, so a limit from
// the display shown before does not linger.
void TSettingsGroup::SetMask(SettingField field, const QString& mask) {
    m_masks[field] = ParseEditMask(mask);
    QLineEdit* edit = Edit(field);
    edit->setInputMask(m_masks[field].QtInputMask);
    const int fixedLength = SettingFieldInfo(field).FixedMaxLength;
    if (mask.isEmpty()) edit->setMaxLength(fixedLength > 0 ? fixedLength : 32767);
}

// With a mask, displayText() is read because it keeps blanks in their places, whereas text() drops
// them and the remaining characters would lose their positions.
QString TSettingsGroup::FieldText(SettingField field) const {
    QLineEdit* edit = Edit(field);
    const auto mask = m_masks.find(field);
    if (mask == m_masks.end() || mask->second.IsEmpty()) return edit->text().trimmed();
    return mask->second.FieldText(edit->displayText()).trimmed();
}

void TSettingsGroup::Clear() {
    // Forgotten first: disabling an edit that has the focus makes it lose the focus, and FieldLeft
    // must then find no display to check against.
    m_display = nullptr;
    for (const auto& [field, edit] : m_edits) {
        edit->clear();
        SetMask(field, SettingFieldInfo(field).FixedMask);
        SetFieldEnabled(edit, false);
    }
    EnablePacingControls(false);
    m_btnWriteParameters->setEnabled(false);
    m_lblTimerType->setVisible(false);
}

// The mask is set before the text so that Qt fits the text to it. The display's own mask wins over
// the field's fixed one, and its length limit is used only when it brings no mask. With no mask at
// all, no fixed length and MaxLength 6, SetMask first sets 32767 and the limit then becomes 6.
void TSettingsGroup::ApplyField(SettingField field, const TSettingFieldState& state) {
    QLineEdit* edit = Edit(field);
    SetMask(field, state.EditMask.isEmpty() ? SettingFieldInfo(field).FixedMask : state.EditMask);
    if (state.EditMask.isEmpty() && state.MaxLength > 0) edit->setMaxLength(state.MaxLength);
    edit->setText(state.Text);
    SetFieldEnabled(edit, state.Enabled);
}

// A null display leaves the group empty and disabled, as Clear made it.
void TSettingsGroup::ShowDisplay(TTarsaSeriesDisplay* display) {
    Clear();
    if (!display) return;
    m_display = display;
    const TSettingsPage page = SettingsPageFor(display->Snapshot());
    // The three pacing fields are not in this list; they are filled from page.Pacing below.
    for (SettingField field :
         {SettingField::Preset1, SettingField::Preset2, SettingField::InitialValue,
          SettingField::Input1Factor, SettingField::Input2Factor, SettingField::ClockOffset})
        ApplyField(field, const_cast<TSettingsPage&>(page).Field(field));
    m_btnWriteParameters->setEnabled(page.WriteEnabled);
    m_lblTimerType->setVisible(page.TimerFormatVisible);
    m_lblTimerType->setText(page.TimerFormatLabel);
    // Must come before ApplyPacingView, which disables the side not in use. The other way round,
    // both ways of entering the pacing time would end up enabled.
    EnablePacingControls(page.PacingEnabled);
    if (page.Pacing) ApplyPacingView(*page.Pacing);
    // The warnings come last, so the fields are already filled when a box opens.
    if (!page.Failure.isEmpty())
        m_prompts.Warning(FailureText(settingtext::FillFailure, page.Failure, true));
    if (!page.PacingFailure.isEmpty())
        m_prompts.Warning(settingtext::PacingFillFailure + page.PacingFailure);
}

// --- Pacing -------------------------------------------------------------------------------

void TSettingsGroup::EnablePacingControls(bool enabled) {
    m_grpPacingTime->setEnabled(enabled);
    m_rdoSecondsPerPiece->setEnabled(enabled);
    m_rdoPiecesPerHours->setEnabled(enabled);
    m_cboSecondsPerPiece->setEnabled(enabled);
    for (QLineEdit* edit : {m_edtSecondsPerPiece, m_edtPiecesPerHours1, m_edtPiecesPerHours2})
        SetFieldEnabled(edit, enabled);
}

// Only the chosen way of entering the time stays enabled. With PiecesPerHours true, the two
// pieces-per-hours edits are enabled, and the seconds edit and its unit list are disabled; the
// texts of both sides are filled either way.
void TSettingsGroup::ApplyPacingView(const TPacingView& view) {
    m_cboSecondsPerPiece->setCurrentIndex(view.UnitIndex);
    (view.PiecesPerHours ? m_rdoPiecesPerHours : m_rdoSecondsPerPiece)->setChecked(true);
    m_cboSecondsPerPiece->setEnabled(!view.PiecesPerHours);
    SetFieldEnabled(m_edtSecondsPerPiece, !view.PiecesPerHours);
    SetFieldEnabled(m_edtPiecesPerHours1, view.PiecesPerHours);
    SetFieldEnabled(m_edtPiecesPerHours2, view.PiecesPerHours);
    m_edtSecondsPerPiece->setText(view.SecondsPerPiece);
    m_edtPiecesPerHours1->setText(view.PiecesPerHours1);
    m_edtPiecesPerHours2->setText(view.PiecesPerHours2);
}

// Shows the pacing time again from a fresh snapshot, after a change or a click on the type. When
// there is neither a view nor a failure text, the controls stay as they are.
void TSettingsGroup::FillPacingControls() {
    if (!m_display) return;
    QString failure;
    // The pollara:: prefix is needed: inside the class the plain name finds this member function,
    // not the free one.
    const std::optional<TPacingView> view =
        pollara::FillPacingControls(m_display->Snapshot(), &failure);
    if (view)
        ApplyPacingView(*view);
    else if (!failure.isEmpty())
        m_prompts.Warning(settingtext::PacingFillFailure + failure);
}

// Carries out what a pacing change calls for: a stored one is read back into the controls and
// announced, a refused one puts the user back into the field concerned, and a failed one only
// warns. It may open a box, so callers release FieldLock before they call it.
void TSettingsGroup::ShowPacingChange(const TPacingChange& change) {
    switch (change.Result) {
    case TPacingChange::Outcome::Skipped:
        break;
    case TPacingChange::Outcome::Stored:
        FillPacingControls();
        emit PacingChanged();
        break;
    case TPacingChange::Outcome::Refused: {
        m_prompts.Information(change.Message);
        QLineEdit* edit = Edit(change.FocusField);
        // Deferred to the event loop because this can run inside the focus-out event, where the
        // focus is still on its way to another widget. With the edit as context, the call is
        // dropped if the edit is destroyed first.
        QTimer::singleShot(0, edit, [edit] { edit->setFocus(); });
        break;
    }
    case TPacingChange::Outcome::Failed:
        m_prompts.Warning(change.Message);
        break;
    }
}

// Hands the typed text to the function for that field, which works on the live record rather than
// on a snapshot, hence the lock.
void TSettingsGroup::PacingFieldLeft(SettingField field) {
    if (!m_display) return;
    TPacingChange change;
    {
        std::lock_guard lock(m_display->FieldLock);
        if (field == SettingField::SecondsPerPiece)
            change = LeaveSecondsPerPiece(*m_display, FieldText(field));
        else if (field == SettingField::PiecesPerHours1)
            change = LeavePiecesPerHours1(*m_display, FieldText(field));
        else
            change = LeavePiecesPerHours2(*m_display, FieldText(field),
                                          FieldText(SettingField::PiecesPerHours1));
    }
    ShowPacingChange(change);
}

void TSettingsGroup::PacingUnitChosen(int index) {
    if (!m_display) return;
    TPacingChange change;
    uint8_t unit = 0;
    {
        std::lock_guard lock(m_display->FieldLock);
        change = ChangePacingUnit(*m_display, index, FieldText(SettingField::SecondsPerPiece));
        // Read under the same lock as the change, so it is the unit the record held right after
        // it. If the record keeps 1 and the user's choice of 0 is refused, the list goes back to
        // 1.
        unit = m_display->PacingTimeMinSec;
    }
    // A refused unit is not taken: the list shows the one the record keeps.
    if (change.Result == TPacingChange::Outcome::Refused)
        m_cboSecondsPerPiece->setCurrentIndex(unit);
    // ShowPacingChange does nothing for a skipped change and sends the signal itself for a stored
    // one, so each of the two outcomes gives one PacingChanged.
    if (change.Result == TPacingChange::Outcome::Skipped) emit PacingChanged();
    ShowPacingChange(change);
}

// Stores 1 for pieces per hours and 0 for seconds per piece, then refills the controls, which also
// switches the enabled side.
void TSettingsGroup::PacingTypeClicked() {
    if (!m_display) return;
    {
        std::lock_guard lock(m_display->FieldLock);
        SetPacingTimeType(*m_display, m_rdoPiecesPerHours->isChecked() ? 1 : 0);
    }
    FillPacingControls();
    emit PacingChanged();
}

// --- Typing, caret and leaving --------------------------------------------------------------

void TSettingsGroup::SelectFirstCharacter(QLineEdit* edit) {
    const TCaretPlace place = CaretOnEnter();
    edit->setSelection(place.Position, place.SelectionLength);
}

// True swallows the key. Keys that give no single printable character, such as arrows or
// Backspace, pass untouched, as do fields without a numeric filter.
bool TSettingsGroup::FilterKey(SettingField field, QKeyEvent* event) {
    if (!m_display || event->text().size() != 1) return false;
    const QChar typed = event->text().at(0);
    if (!typed.isPrint()) return false;
    const std::optional<TNumericKeyFilter> filter =
        NumericKeyFilterFor(m_display->Snapshot(), field);
    if (!filter) return false;
    QLineEdit* edit = Edit(field);
    // A typed character replaces the selection, so the place it goes to is where the selection
    // starts, not where the caret stands.
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    // A result of 0 from the filter means that the character is not accepted.
    return FilterNumericKey(*filter, FieldText(field), typed.unicode(), start) == 0;
}

// True means that the key is dealt with and must not reach the edit. Right is swallowed or passed
// on by where the caret stands; a plain End moves the caret here, while Shift+End is left to Qt.
bool TSettingsGroup::CaretKey(SettingField field, QKeyEvent* event) {
    QLineEdit* edit = Edit(field);
    const QString shown = edit->displayText();
    if (event->key() == Qt::Key_Right) {
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        // With Shift, the right end of the selection counts: a selection starting at 2 with 3
        // characters gives position 5.
        const int position = shift && edit->hasSelectedText()
                                 ? edit->selectionStart() + int(edit->selectedText().size())
                                 : edit->cursorPosition();
        return SwallowRightArrow(shown, position);
    }
    if (event->key() == Qt::Key_End && !(event->modifiers() & Qt::ShiftModifier)) {
        edit->setCursorPosition(CaretForEndKey(shown));
        return true;
    }
    return false;
}

// Runs when the user leaves a field or presses Enter in it. The m_checking flag stops it from
// entering itself: a box opened by the check can take the focus away, which would start the same
// check again on top of the first.
void TSettingsGroup::FieldLeft(SettingField field) {
    if (!m_display || m_checking) return;
    if (IsPacingField(field)) {
        m_checking = true;
        PacingFieldLeft(field);
        m_checking = false;
        return;
    }
    QLineEdit* edit = Edit(field);
    // A disabled field cannot have been edited, so its text is not checked.
    if (!edit->isEnabled()) return;
    const TFieldCheck check = CheckSettingField(m_display->Snapshot(), field, FieldText(field));
    m_checking = true;
    // The corrected text is put in before the boxes open, so the user sees it behind them.
    if (check.Text) edit->setText(*check.Text);
    for (const QString& text : check.Information)
        m_prompts.Information(text);
    if (!check.Warning.isEmpty()) m_prompts.Warning(check.Warning);
    m_checking = false;
    // Set from the event loop, once the running focus change is over; an immediate call could be
    // undone by it.
    if (check.KeepFocus) QTimer::singleShot(0, edit, [edit] { edit->setFocus(); });
}

// Runs before the edit sees the event; returning true keeps the event from it.
bool TSettingsGroup::eventFilter(QObject* watched, QEvent* event) {
    const std::optional<SettingField> field = FieldOf(watched);
    if (!field) return QGroupBox::eventFilter(watched, event);
    QLineEdit* edit = Edit(*field);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto key = static_cast<QKeyEvent*>(event);
        // Enter checks the field as leaving does, but the focus stays; the key is swallowed and
        // goes no further.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            FieldLeft(*field);
            return true;
        }
        // The caret rules come first. Keys they do not take go on to the character filter, whose
        // answer decides whether the edit gets them.
        if (HasCaretRules(*field) && CaretKey(*field, key)) return true;
        return FilterKey(*field, key);
    }
    case QEvent::KeyRelease: {
        auto key = static_cast<QKeyEvent*>(event);
        // Delete closes the gap it left: what stands right of the caret moves one place left.
        // Only where the mask has no literals to keep in place.
        const auto mask = m_masks.find(*field);
        const bool literals =
            mask != m_masks.end() &&
            std::any_of(
                mask->second.Positions.begin(), mask->second.Positions.end(),
                [](const TEditMaskPosition& p) { return p.Kind == TEditMaskPosition::Literal; });
        // Done on release because the edit handles Delete on the press; by now the shown text
        // already has the gap.
        if (HasCaretRules(*field) && key->key() == Qt::Key_Delete && !literals &&
            !edit->inputMask().isEmpty()) {
            const int caret = edit->cursorPosition();
            const TDeleteShift shifted = ShiftAfterDelete(edit->displayText(), caret);
            edit->setText(shifted.Text);
            edit->setSelection(shifted.Caret.Position, shifted.Caret.SelectionLength);
        }
        break;
    }
    case QEvent::FocusIn:
        // The filter sees the event before the edit does, and the edit then sets its own caret or
        // selection. Waiting for the event loop lets this selection be the last one.
        if (HasCaretRules(*field))
            QTimer::singleShot(0, edit, [this, edit] { SelectFirstCharacter(edit); });
        break;
    case QEvent::MouseButtonRelease:
        // Replaces the caret or selection that the click or drag has just made, so entering by
        // mouse ends at the same place as entering by Tab.
        if (HasCaretRules(*field)) SelectFirstCharacter(edit);
        break;
    case QEvent::FocusOut: {
        // A box of our own or another window taking the focus is not the user leaving.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            FieldLeft(*field);
        break;
    }
    default:
        break;
    }
    return QGroupBox::eventFilter(watched, event);
}

} // namespace pollara
