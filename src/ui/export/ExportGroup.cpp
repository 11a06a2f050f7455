/*
 * Shows the data export settings as a group box and passes each change to an export controller,
 * which holds the state and makes the decisions. Input travels from a widget's signal to the
 * controller; on StateChanged, Refresh copies captions, texts and enabled states back. Where
 * writing a text back would look like new input, the box's signals are blocked or the text is
 * compared first. An event filter watches the interval box, so that the controller can refuse to
 * let the user leave it.
 */
#include "ui/export/ExportGroup.h"

#include "ui/main/UiSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QValidator>

namespace pollara {

namespace {

// The file name field refuses the characters a file name cannot hold, typed or pasted.
class FileNameValidator : public QValidator {
  public:
    using QValidator::QValidator;
    // Invalid makes the line edit drop the whole change, so one refused character in a pasted text
    // rejects all of it. An empty name is acceptable here.
    State validate(QString& input, int&) const override {
        for (const QChar c : input)
            if (!TExportController::FileNameKeyAccepted(c)) return Invalid;
        return Acceptable;
    }
};

} // namespace

TExportGroup::TExportGroup(TExportController& controller, QWidget* parent)
    : QGroupBox(QStringLiteral("Data Exporting"), parent), m_controller(controller) {
    setObjectName(QStringLiteral("m_gbDataExporting"));
    m_rdoExcelSpreadsheet = new QRadioButton(QStringLiteral("Excel Spreadsheet"), this);
    m_rdoExcelSpreadsheet->setObjectName(QStringLiteral("m_rdoExcelSpreadsheet"));
    m_rdoExcelSpreadsheet->setChecked(true);
    m_edtFileName = SettingEdit(this, "m_edtFileName");
    m_edtFileName->setMaxLength(TExportController::kFileNameMaxLength);
    m_edtFileName->setValidator(new FileNameValidator(m_edtFileName));
    m_btnOpenFile = Button(this, "m_btnOpenFile", exporttext::OpenFile);

    m_grpWhenToExport = new QGroupBox(QStringLiteral("When to Export"), this);
    m_grpWhenToExport->setObjectName(QStringLiteral("GroupBox7"));
    m_btnExportNow = Button(m_grpWhenToExport, "m_btnExportNow",
                            QStringLiteral("Export All Displays Now"), exporttext::ExportNowHint);
    m_chkExportOnReset = new QCheckBox(QStringLiteral("Export on Reset"), m_grpWhenToExport);
    m_chkExportOnReset->setObjectName(QStringLiteral("m_chkExportOnReset"));
    m_btnExportStartStop =
        Button(m_grpWhenToExport, "m_btnExportStartStop", exporttext::Start, exporttext::StartHint);
    // The start time is kept in the environment file; its field is never shown.
    m_lblStartingAt = new QLabel(QStringLiteral("Starting at "), m_grpWhenToExport);
    m_lblStartingAt->setVisible(false);
    m_edtStartTime = new QLineEdit(m_grpWhenToExport);
    m_edtStartTime->setObjectName(QStringLiteral("m_edtStartTime"));
    m_edtStartTime->setMaxLength(7);
    m_edtStartTime->setVisible(false);
    m_cboExportEvery = new QComboBox(m_grpWhenToExport);
    m_cboExportEvery->setObjectName(QStringLiteral("m_cboExportEvery"));
    m_cboExportEvery->setEditable(true);
    // Without NoInsert, pressing Enter would add the typed text to the list of choices.
    m_cboExportEvery->setInsertPolicy(QComboBox::NoInsert);
    m_cboExportEvery->addItems(exporttext::ExportEveryItems);
    // In an editable combo box the focus can be reported by the box or by its inner line edit, so
    // both are watched.
    m_cboExportEvery->installEventFilter(this);
    m_cboExportEvery->lineEdit()->installEventFilter(this);

    // When a new workbook starts; shift starts are typed ("shift=06:00,14:00,22:00").
    m_cboRollover = new QComboBox(this);
    m_cboRollover->setObjectName(QStringLiteral("m_cboRollover"));
    m_cboRollover->setEditable(true);
    m_cboRollover->setInsertPolicy(QComboBox::NoInsert);
    m_cboRollover->addItems(exporttext::RolloverItems);
    m_cboRollover->setToolTip(exporttext::RolloverHint);

    auto fileLayout = new QGridLayout;
    fileLayout->addWidget(m_rdoExcelSpreadsheet, 0, 0, 1, 2);
    fileLayout->addWidget(new QLabel(QStringLiteral("File Name:"), this), 1, 0);
    fileLayout->addWidget(m_edtFileName, 1, 1);
    fileLayout->addWidget(m_btnOpenFile, 2, 1, Qt::AlignLeft);
    fileLayout->addWidget(new QLabel(QStringLiteral("New file:"), this), 3, 0);
    fileLayout->addWidget(m_cboRollover, 3, 1);
    auto whenLayout = new QGridLayout(m_grpWhenToExport);
    whenLayout->addWidget(m_btnExportNow, 0, 0);
    whenLayout->addWidget(m_chkExportOnReset, 0, 1, 1, 3);
    whenLayout->addWidget(m_btnExportStartStop, 1, 0);
    whenLayout->addWidget(new QLabel(QStringLiteral("Export every"), m_grpWhenToExport), 1, 1);
    whenLayout->addWidget(m_cboExportEvery, 1, 2);
    whenLayout->addWidget(new QLabel(QStringLiteral("minutes."), m_grpWhenToExport), 1, 3);
    whenLayout->addWidget(m_lblStartingAt, 2, 1);
    whenLayout->addWidget(m_edtStartTime, 2, 2);
    auto layout = new QHBoxLayout(this);
    layout->addLayout(fileLayout, 1);
    layout->addWidget(m_grpWhenToExport);

    connect(m_btnOpenFile, &QPushButton::clicked, this, &TExportGroup::m_btnOpenFileClick);
    // textChanged also fires for texts set by code, so the controller's file name follows the
    // field however it is filled.
    connect(m_edtFileName, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_controller.FileName = text; });
    connect(m_btnExportNow, &QPushButton::clicked, this, [this] {
        // Lives until the lambda returns, so it spans the whole export.
        Hourglass wait;
        m_controller.ExportNowClick();
    });
    connect(m_chkExportOnReset, &QCheckBox::toggled, this,
            [this](bool checked) { m_controller.ExportOnReset = checked; });
    connect(m_btnExportStartStop, &QPushButton::clicked, this,
            [this] { m_controller.ExportStartStopClick(); });
    // Fires for typed and for picked texts, so both pass through the controller's check.
    connect(m_cboExportEvery, &QComboBox::editTextChanged, this,
            &TExportGroup::m_cboExportEveryChange);
    connect(m_edtStartTime, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_controller.StartTimeChanged(text); });
    // A typed rollover is taken on Enter or on leaving the field, not at each key, so a half-typed
    // shift list is not handed over. Picking from the list is covered by activated.
    connect(m_cboRollover->lineEdit(), &QLineEdit::editingFinished, this,
            &TExportGroup::m_cboRolloverExit);
    connect(m_cboRollover, &QComboBox::activated, this, &TExportGroup::m_cboRolloverExit);
    connect(&m_controller, &TExportController::StateChanged, this, &TExportGroup::Refresh);
    // Draws the starting state, which no StateChanged has announced yet.
    Refresh();
}

// Copies the controller's state into the widgets and can be run at any time. setChecked emits
// toggled only on a real change, and the handler then stores the value the controller already has.
void TExportGroup::Refresh() {
    m_chkExportOnReset->setChecked(m_controller.ExportOnReset);
    m_btnOpenFile->setText(m_controller.OpenButtonCaption());
    m_btnOpenFile->setEnabled(m_controller.OpenButtonEnabled());
    // The name of an open file stays as it was opened.
    m_edtFileName->setReadOnly(m_controller.FileOpen());
    m_btnExportNow->setEnabled(m_controller.ExportNowEnabled());
    const bool open = m_controller.ExportControlsEnabled();
    m_chkExportOnReset->setEnabled(open);
    m_btnExportStartStop->setEnabled(open);
    m_btnExportStartStop->setText(m_controller.StartStopCaption());
    m_btnExportStartStop->setProperty("hint", m_controller.StartStopHint());
    m_btnExportStartStop->setToolTip(m_controller.StartStopHint());
    const bool schedule = m_controller.ScheduleFieldsEnabled();
    m_edtStartTime->setEnabled(schedule);
    m_cboExportEvery->setEnabled(schedule);
    if (m_edtStartTime->text() != m_controller.StartTimeText())
        m_edtStartTime->setText(m_controller.StartTimeText());
    m_cboRollover->setEnabled(m_controller.RolloverEditable());
    // An empty rollover in the controller is shown as the first list item; m_cboRolloverExit turns
    // that item back into an empty text.
    const QString rollover = m_controller.RolloverText().isEmpty() ? exporttext::RolloverItems[0]
                                                                   : m_controller.RolloverText();
    if (m_cboRollover->currentText() != rollover) {
        const QSignalBlocker quiet(m_cboRollover);
        m_cboRollover->setEditText(rollover);
    }
    if (m_cboExportEvery->currentText() != m_controller.ExportEveryText()) {
        // Keeps editTextChanged from calling m_cboExportEveryChange with the controller's own
        // text.
        const QSignalBlocker quiet(m_cboExportEvery);
        m_cboExportEvery->setEditText(m_controller.ExportEveryText());
    }
}

// Takes the name from the field once more right before opening, so that the controller opens the
// name on screen.
void TExportGroup::m_btnOpenFileClick() {
    Hourglass wait;
    m_controller.FileName = m_edtFileName->text();
    m_controller.OpenFileClick();
}

// The controller returns the text it accepts. If that differs from what was typed, it replaces the
// text in the box with signals blocked, so this method is not entered again.
void TExportGroup::m_cboExportEveryChange(const QString& text) {
    const QString kept = m_controller.ExportEveryChanged(text);
    if (kept != text) {
        const QSignalBlocker quiet(m_cboExportEvery);
        m_cboExportEvery->setEditText(kept);
    }
}

// Blanks at the ends are cut off, so the first item is recognised with them too. The closing
// Refresh shows what the controller kept: choosing the first item passes an empty text, and
// Refresh displays the first item again.
void TExportGroup::m_cboRolloverExit() {
    const QString text = m_cboRollover->currentText().trimmed();
    m_controller.RolloverChanged(text == exporttext::RolloverItems[0] ? QString() : text);
    Refresh();
}

// Asks the controller when the interval box loses the focus. The event itself is never held back:
// it goes on to the base class, and a refusal only brings the focus back afterwards. A disabled
// box is not asked.
bool TExportGroup::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the interval box empty is refused and the focus goes back to it.
    if (event->type() == QEvent::FocusOut && !m_refusingExit && m_cboExportEvery->isEnabled() &&
        (watched == m_cboExportEvery || watched == m_cboExportEvery->lineEdit())) {
        // If ExportEveryLeft itself moves the focus, the nested event finds the flag set and does
        // not ask a second time. The focus is set through a zero timer, after the present focus
        // change has finished; the timer is tied to the box and dies with it.
        m_refusingExit = true;
        if (!m_controller.ExportEveryLeft())
            QTimer::singleShot(0, m_cboExportEvery, [this] { m_cboExportEvery->setFocus(); });
        m_refusingExit = false;
    }
    return QGroupBox::eventFilter(watched, event);
}

// True only for the five controls listed. The two combo boxes and the Start/Stop button do not
// count, and with no focus widget in the application the answer is false.
bool TExportGroup::HasFocusedControl() const {
    const QWidget* focus = QApplication::focusWidget();
    for (const QWidget* control :
         {static_cast<const QWidget*>(m_edtFileName),
          static_cast<const QWidget*>(m_chkExportOnReset),
          static_cast<const QWidget*>(m_btnExportNow), static_cast<const QWidget*>(m_btnOpenFile),
          static_cast<const QWidget*>(m_rdoExcelSpreadsheet)})
        if (focus && focus == control) return true;
    return false;
}

// The tab reason makes the button take the focus as if reached by keyboard.
void TExportGroup::FocusFirst() {
    m_rdoExcelSpreadsheet->setFocus(Qt::TabFocusReason);
}

QList<QWidget*> TExportGroup::ScreenTipControls() const {
    return {m_btnExportNow};
}

} // namespace pollara
