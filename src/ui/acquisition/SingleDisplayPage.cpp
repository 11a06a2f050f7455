/*
 * Shows one display record as a form and turns clicks and typing into controller calls, runner
 * commands or direct changes to the record. Refresh is the centre: it clears and disables the
 * form, then enables step by step what the current display and the editing lock allow. Address and
 * name reach the record only through Apply, while the user value and its export flag are stored as
 * they are edited. The parameter runner reports back through the view methods, which adjust
 * buttons or redraw settings. Without their runners, the buttons that need them do nothing.
 */
#include "ui/acquisition/SingleDisplayPage.h"
#include "lines/DeviceCommands.h"

#include "ui/acquisition/widgets/DeviceCommandRunner.h"
#include "ui/acquisition/widgets/ParamOperationsRunner.h"
#include "ui/acquisition/widgets/SettingsGroup.h"
#include "ui/main/UiSupport.h"

#include <mutex>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pollara {

namespace {
const QString kPageRefreshFailure =
    QStringLiteral("An error occurred while refreshing the Tarsa display property page: ");
const QString kApplyFailure = QStringLiteral(
    "An error occurred while trying to apply the address and name properties to the display: ");
} // namespace

TSingleDisplayPage::TSingleDisplayPage(TAcqWorkspaceController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_prompts(controller.Workspace().Prompts()) {
    setObjectName(QStringLiteral("m_tsOneDisplay"));
    // The settings page is taller than the smallest window: it scrolls rather than squeezing
    // its fields.
    auto scroll = new QScrollArea(this);
    // Lets the content grow with the scroll area, so scroll bars appear only when the window is
    // smaller than the form's minimum size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto content = new QWidget;
    // Build creates the widgets that the connections below dereference, so it has to run before
    // them. The content gets its owner when setWidget takes it.
    Build(content);
    scroll->setWidget(content);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(m_grpSettings->m_btnReadParameters, &QPushButton::clicked, this,
            &TSingleDisplayPage::ReadClicked);
    connect(m_grpSettings->m_btnWriteParameters, &QPushButton::clicked, this,
            &TSingleDisplayPage::WriteClicked);
    connect(m_btnScanDisplayForVersionInfo, &QPushButton::clicked, this,
            &TSingleDisplayPage::ScanClicked);
    connect(m_btnConstantRead, &QPushButton::clicked, this,
            &TSingleDisplayPage::ConstantReadClicked);
    connect(m_btnTriggerInput1, &QPushButton::clicked, this, [this] { TriggerClicked(1); });
    connect(m_btnTriggerInput2, &QPushButton::clicked, this, [this] { TriggerClicked(2); });
    connect(m_btnWriteVariables, &QPushButton::clicked, this,
            &TSingleDisplayPage::WriteUserValueClicked);
    // textEdited fires for the user's typing but not for setText, so filling the field in Refresh
    // neither writes back to the record nor marks the environment as changed.
    connect(m_edtSerialValue, &QLineEdit::textEdited, this, &TSingleDisplayPage::UserValueEdited);
    connect(m_chkIncludeValueInExport, &QCheckBox::clicked, this,
            &TSingleDisplayPage::IncludeValueClicked);
    connect(m_grpSettings, &TSettingsGroup::PacingChanged, this,
            [this] { m_controller.Workspace().MarkEnvironmentChanged(); });

    connect(m_btnApply, &QPushButton::clicked, this, &TSingleDisplayPage::ApplyClicked);
    // This is the second connection to the same click. Qt calls slots in the order they were
    // connected, so IncludeValueClicked has updated the record before the signal goes out to
    // listeners.
    connect(m_chkIncludeValueInExport, &QCheckBox::clicked, this,
            &TSingleDisplayPage::IncludeValueInExportClicked);
    connect(&m_controller, &TAcqWorkspaceController::RunStateChanged, this,
            &TSingleDisplayPage::ApplyRunState);
}

void TSingleDisplayPage::Build(QWidget* page) {
    m_edtDisplayAddress = SettingEdit(page, "m_edtDisplayAddress");
    m_edtDisplayAddress->setMaxLength(3);
    // The validator admits digits only, at most three, and also an empty field. What the number
    // means is left to ApplyAddressAndName, which receives the text as typed.
    m_edtDisplayAddress->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), page));
    m_edtDisplayName = SettingEdit(page, "m_edtDisplayName");
    m_edtDisplayName->setMaxLength(kMaxDisplayNameLength);
    m_btnApply =
        Button(page, "m_btnApply", QStringLiteral("Apply"),
               QStringLiteral("Apply the changes made to display address or display name"));
    m_lblVersion = new QLabel(QStringLiteral("No Version"), page);
    m_lblVersion->setObjectName(QStringLiteral("m_lblVersion"));
    m_btnScanDisplayForVersionInfo = Button(
        page, "m_btnScanDisplayForVersionInfo", QStringLiteral("Scan for Version"),
        QStringLiteral("Scans Display for its Firmware Version - You must do this after you first "
                       "create the display"));

    auto identity = new QGridLayout;
    identity->addWidget(new QLabel(QStringLiteral("Display Address:"), page), 0, 0);
    identity->addWidget(m_edtDisplayAddress, 0, 1);
    identity->addWidget(new QLabel(QStringLiteral("Display Name:"), page), 1, 0);
    identity->addWidget(m_edtDisplayName, 1, 1);
    identity->addWidget(m_btnApply, 1, 2);
    identity->addWidget(new QLabel(QStringLiteral("Version:"), page), 2, 0);
    identity->addWidget(m_lblVersion, 2, 1);
    identity->addWidget(m_btnScanDisplayForVersionInfo, 2, 2);
    identity->setColumnStretch(3, 1);

    m_grpSettings = new TSettingsGroup(m_prompts, page);

    auto userValue = new QGroupBox(QStringLiteral("User Defined Value"), page);
    m_edtSerialValue = SettingEdit(userValue, "m_edtSerialValue");
    m_btnWriteVariables = Button(userValue, "m_btnWriteVariables", QStringLiteral("Write"));
    m_chkIncludeValueInExport =
        new QCheckBox(QStringLiteral("Include Value in Data Export"), userValue);
    m_chkIncludeValueInExport->setObjectName(QStringLiteral("m_chkIncludeValueInExport"));
    auto userLayout = new QGridLayout(userValue);
    userLayout->addWidget(m_edtSerialValue, 0, 0);
    userLayout->addWidget(m_btnWriteVariables, 0, 1);
    userLayout->addWidget(m_chkIncludeValueInExport, 1, 0, 1, 2);

    m_btnTriggerInput1 = Button(page, "m_btnTriggerInput1", QStringLiteral("Input 1"));
    m_btnTriggerInput2 = Button(page, "m_btnTriggerInput2", QStringLiteral("Input 2"));
    m_btnConstantRead = Button(page, "m_btnConstantRead", QStringLiteral("StartConstantRead"));
    // Stays hidden until ShowConstantRead is called and the controller has constant reading
    // enabled.
    m_btnConstantRead->setVisible(false);
    auto triggers = new QHBoxLayout;
    triggers->addWidget(m_btnTriggerInput1);
    triggers->addWidget(m_btnTriggerInput2);
    triggers->addStretch();
    triggers->addWidget(m_btnConstantRead);

    // The address, name and version beside the user value, so that the page fits the
    // window's smallest size without scrolling.
    auto top = new QHBoxLayout;
    top->addLayout(identity, 1);
    top->addWidget(userValue, 1);
    auto layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    layout->addLayout(top);
    layout->addWidget(m_grpSettings);
    layout->addLayout(triggers);
    layout->addStretch();
}

// Gives Refresh its starting point: whatever Refresh does not enable again afterwards stays
// disabled.
void TSingleDisplayPage::Clear() {
    for (QLineEdit* edit : {m_edtDisplayAddress, m_edtDisplayName, m_edtSerialValue})
        ClearField(edit);
    m_grpSettings->Clear();
    // The casts give the braced list one element type; a mix of QPushButton and QCheckBox pointers
    // would not compile in this loop.
    for (QWidget* control :
         {static_cast<QWidget*>(m_btnWriteVariables),
          static_cast<QWidget*>(m_grpSettings->m_btnReadParameters),
          static_cast<QWidget*>(m_btnScanDisplayForVersionInfo), static_cast<QWidget*>(m_btnApply),
          static_cast<QWidget*>(m_chkIncludeValueInExport),
          static_cast<QWidget*>(m_btnTriggerInput1), static_cast<QWidget*>(m_btnTriggerInput2),
          static_cast<QWidget*>(m_btnConstantRead)})
        control->setEnabled(false);
}

// Rewrites the form from the record, so text typed into the address or name but not applied is
// lost. Each early return leaves the controls not yet reached in the disabled state set by Clear.
void TSingleDisplayPage::Refresh() {
    Guard(m_prompts, kPageRefreshFailure, true, [this] {
        Clear();
        TTarsaSeriesDisplay* current = m_controller.CurrentDisplay();
        if (!current) return;
        // The fields below are filled from this one snapshot instead of reading the live record,
        // whose members are changed under FieldLock.
        const TTarsaSeriesDisplayFields display = current->Snapshot();
        const bool editable = !m_controller.EditingLocked();
        m_edtDisplayAddress->setText(PadAddress(display.DisplayAddress.trimmed()));
        m_edtDisplayName->setText(display.DisplayName);
        // Address and name stay white and readable while the editing lock only disables them.
        for (QLineEdit* edit : {m_edtDisplayAddress, m_edtDisplayName}) {
            SetFieldEnabled(edit, true);
            // The editing lock has the last word on the enabled state, so this call follows
            // SetFieldEnabled.
            edit->setEnabled(editable);
        }
        m_btnApply->setEnabled(editable);
        // Enabled before the version test and regardless of the editing lock, because a display
        // without version information needs the scan to get any further on this page.
        m_btnScanDisplayForVersionInfo->setEnabled(true);
        emit DisplayTitleChanged(display.DisplayName);
        // Without version information the parameters, triggers and user value remain disabled;
        // only identity and scanning are available.
        if (!display.VersionInfoObtained) {
            m_lblVersion->setText(QStringLiteral("Unknown"));
            return;
        }
        m_lblVersion->setText(FirmwareText(display));
        // While an operation works the session's definitions are its own (a scan loads those
        // of the unit's version itself).
        if (!m_paramRunner || !m_paramRunner->Busy()) m_controller.EnsureParamDefinitions(display);
        m_grpSettings->ShowDisplay(current);
        // Only Read is enabled at this point. The parameter Write button can be switched by
        // StateChanged when the runner reports WriteAllowed.
        m_grpSettings->m_btnReadParameters->setEnabled(true);
        m_btnTriggerInput1->setEnabled(true);
        m_btnTriggerInput2->setEnabled(true);
        // No limit means that the display offers no user value, and its field, button and check
        // box stay disabled.
        if (const std::optional<int> limit = UserValueLimit(display)) {
            m_btnWriteVariables->setEnabled(true);
            m_chkIncludeValueInExport->setEnabled(true);
            m_chkIncludeValueInExport->setChecked(display.IncludeUserDefinedInExport);
            SetFieldEnabled(m_edtSerialValue, true);
            // The limit is set before the text, since QLineEdit cuts text to the limit in force.
            // Going from a limit of 5 to one of 10, the reverse order would cut an eight-character
            // value to five.
            m_edtSerialValue->setMaxLength(*limit);
            m_edtSerialValue->setText(display.UserDefinedValue);
        }
        // Shown or hidden by the environment, not by whether the page is on top.
        if (m_controller.ConstantReadEnabled()) m_btnConstantRead->setEnabled(true);
    });
}

// Decides visibility alone; whether the button can be clicked is settled in Refresh, which needs a
// display with known version.
void TSingleDisplayPage::ShowConstantRead() {
    m_btnConstantRead->setVisible(m_controller.ConstantReadEnabled());
}

// The field is disabled when no display is current or editing is locked, and the focus is then
// left where it is.
void TSingleDisplayPage::FocusFirstField() {
    if (m_edtDisplayAddress->isEnabled()) m_edtDisplayAddress->setFocus();
}

// When the controller turns the change down, the typed texts stay in the fields for correction.
// When it accepts, Refresh shows the stored form, such as the padded address, and DisplayEdited
// lets the grid follow.
void TSingleDisplayPage::ApplyClicked() {
    if (!m_controller.CurrentDisplay() || m_controller.EditingLocked()) return;
    Guard(m_prompts, kApplyFailure, true, [this] {
        if (!m_controller.ApplyAddressAndName(m_edtDisplayAddress->text(),
                                              m_edtDisplayName->text()))
            return;
        Refresh();
        emit DisplayEdited();
    });
}

void TSingleDisplayPage::ApplyRunState(TWorkspace::RunStatus, bool relock) {
    // Without a change of the lock there is nothing to redraw, and skipping Refresh keeps text
    // that has been typed but not yet applied.
    if (!relock) return;
    Refresh(); // Apply and the address and name fields follow the editing lock
}

// Links both ways: the page starts operations on the runner, and the runner reports to the page
// through PageView. The page does not own the runner.
void TSingleDisplayPage::SetParamRunner(TParamOperationsRunner* runner) {
    m_paramRunner = runner;
    if (runner) runner->PageView = this;
}

// Each permission has three states: true enables, false disables and an empty optional leaves the
// button as it is. With ReadAllowed false and WriteAllowed empty, Read goes grey and Write keeps
// its state.
void TSingleDisplayPage::StateChanged(const TParamPageState& state) {
    const auto apply = [](QPushButton* button, const std::optional<bool>& allowed) {
        if (allowed) button->setEnabled(*allowed);
    };
    apply(m_grpSettings->m_btnReadParameters, state.ReadAllowed);
    apply(m_grpSettings->m_btnWriteParameters, state.WriteAllowed);
    apply(m_btnScanDisplayForVersionInfo, state.ScanAllowed);
}

// Redraws the settings group alone, so an unapplied address or name survives, which a full Refresh
// would overwrite.
void TSingleDisplayPage::SettingsChanged(TTarsaSeriesDisplay& display) {
    m_grpSettings->ShowDisplay(&display);
}

void TSingleDisplayPage::ReadClicked() {
    if (m_paramRunner && m_controller.CurrentDisplay())
        m_paramRunner->Read(*m_controller.CurrentDisplay());
}

// The field texts are passed on unparsed, and the record is not changed here.
void TSingleDisplayPage::WriteClicked() {
    TTarsaSeriesDisplay* current = m_controller.CurrentDisplay();
    if (!m_paramRunner || !current) return;
    // The texts as the fields hold them; the pacing time goes from the record.
    TSettingsTexts edited;
    edited.Preset1 = m_grpSettings->FieldText(SettingField::Preset1);
    edited.Preset2 = m_grpSettings->FieldText(SettingField::Preset2);
    edited.InitialValue = m_grpSettings->FieldText(SettingField::InitialValue);
    edited.Input1Factor = m_grpSettings->FieldText(SettingField::Input1Factor);
    edited.Input2Factor = m_grpSettings->FieldText(SettingField::Input2Factor);
    edited.ClockOffset = m_grpSettings->FieldText(SettingField::ClockOffset);
    m_paramRunner->Write(*current, edited);
}

void TSingleDisplayPage::ScanClicked() {
    if (m_paramRunner && m_controller.CurrentDisplay())
        m_paramRunner->ScanForVersion(*m_controller.CurrentDisplay());
}

// Passes the name as it stands in the field, so an edit that has not been applied counts here.
void TSingleDisplayPage::ConstantReadClicked() {
    if (m_paramRunner && m_controller.CurrentDisplay())
        m_paramRunner->ConstantRead(*m_controller.CurrentDisplay(), m_edtDisplayName->text());
}

// The input is 1 or 2, fixed by the two connections in the constructor. The display goes to the
// runner as a pointer, null when none is current.
void TSingleDisplayPage::TriggerClicked(int input) {
    if (m_commandRunner) m_commandRunner->TriggerInput(m_controller.CurrentDisplay(), input);
}

// No text is passed, because UserValueEdited has already put each edit into the record.
void TSingleDisplayPage::WriteUserValueClicked() {
    if (m_commandRunner && m_controller.CurrentDisplay())
        m_commandRunner->WriteUserValue(*m_controller.CurrentDisplay());
}

void TSingleDisplayPage::UserValueEdited(const QString& text) {
    TTarsaSeriesDisplay* current = m_controller.CurrentDisplay();
    if (!current) return;
    {
        // The lock covers only the assignment and is released before the workspace is notified.
        // Typing " 12 " stores "12", while the field keeps the spaces until the next Refresh.
        std::lock_guard lock(current->FieldLock);
        current->UserDefinedValue = text.trimmed();
    }
    m_controller.Workspace().MarkEnvironmentChanged();
}

void TSingleDisplayPage::IncludeValueClicked(bool checked) {
    TTarsaSeriesDisplay* current = m_controller.CurrentDisplay();
    if (!current) return;
    {
        // Holds the record's lock for the flag alone, as for the user value, and frees it before
        // the call into the workspace.
        std::lock_guard lock(current->FieldLock);
        current->IncludeUserDefinedInExport = checked;
    }
    m_controller.Workspace().MarkEnvironmentChanged();
}

// The settings group's controls are reached through its members, so they must exist by now; Build
// sees to that.
QList<QWidget*> TSingleDisplayPage::ScreenTipControls() const {
    return {m_grpSettings->m_btnWriteParameters,
            m_grpSettings->m_btnReadParameters,
            m_grpSettings->m_cboSecondsPerPiece,
            m_btnWriteVariables,
            m_btnApply,
            m_btnScanDisplayForVersionInfo,
            m_btnTriggerInput1,
            m_btnTriggerInput2};
}

} // namespace pollara
