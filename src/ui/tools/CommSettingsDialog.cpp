/*
 * Lets the user edit a copy of one task's channel settings and writes it back to the workspace on
 * OK. The constructor fills the fields from a form made of the settings, and the COM port text
 * then decides whether the serial or the host fields are enabled. On OK the fields are gathered
 * into a form again, checked, and applied to the dialog's copy, which OpenCommSettings reads once
 * exec has returned. The device picker is an editable combo box whose text, not its current item,
 * is the value.
 */
#include "ui/tools/CommSettingsDialog.h"

#include "ui/main/Dialogs.h"
#include "ui/main/QtPrompts.h"
#include "workspace/Workspace.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSerialPortInfo>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pollara {

namespace {
QList<TSerialDeviceBox::Device> SystemSerialDevices() {
    QList<TSerialDeviceBox::Device> devices;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
        devices.append({port.systemLocation(), port.description()});
    return devices;
}

const QString NoDeviceText = QStringLiteral("(by COM port number)");
} // namespace

// ------------------------------------------------------------------------- device picker

TSerialDeviceBox::TSerialDeviceBox(QWidget* parent)
    : QComboBox(parent), ListDevices(SystemSerialDevices) {
    // Editable, so that a path missing from the list can be typed; with NoInsert, pressing Enter
    // does not add the typed text as an item.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->setPlaceholderText(NoDeviceText);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The width follows this character count instead of the longest entry, so a long device
    // description does not widen the dialog.
    setMinimumContentsLength(24);
    // A picked entry leaves its path in the field, not its description.
    connect(this, &QComboBox::activated, this,
            [this](int index) { setEditText(itemData(index).toString()); });
}

// Reads the edit text and not the current item, because setEditText leaves the current index
// alone: after Refresh the index can stand on the first entry while the field holds a typed path.
QString TSerialDeviceBox::DevicePath() const {
    return currentText().trimmed();
}

void TSerialDeviceBox::SetDevicePath(const QString& path) {
    setEditText(path);
}

// Rebuilds the list without losing the field's text. clear() empties the field, and the first item
// added to an empty combo box becomes current and puts its label there, so the text is saved
// before and restored after.
void TSerialDeviceBox::Refresh() {
    const QString typed = currentText();
    clear();
    // The empty data matters: picking this entry sets the field to an empty string, which shows
    // the placeholder and makes DevicePath empty.
    addItem(NoDeviceText, QString());
    // ListDevices must hold a function here, as calling an empty std::function throws.
    for (const Device& device : ListDevices()) {
        const QString text = device.Description.isEmpty()
                                 ? device.Path
                                 : device.Path + QStringLiteral("  (") + device.Description + u')';
        // The label is for reading and the data is the value: "/dev/ttyUSB0  (FT232R USB UART)" is
        // shown, "/dev/ttyUSB0" is what picking it leaves in the field.
        addItem(text, device.Path);
    }
    setEditText(typed);
}

void TSerialDeviceBox::showPopup() {
    // The list has to be rebuilt before the base class lays out and shows the popup.
    Refresh();
    QComboBox::showPopup();
}

// ------------------------------------------------------------------------- the dialog

TfrmCommSettings::TfrmCommSettings(TCommTask task, const ChannelSettings& settings,
                                   TPrompts& prompts, const QString& helpFolder, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_prompts(prompts), m_helpFolder(helpFolder) {
    setObjectName(QStringLiteral("frmCommSettings"));
    setWindowTitle(QStringLiteral("Settings"));

    m_lblComPort = new QLabel(CommTaskName(task), this);
    m_lblComPort->setObjectName(QStringLiteral("m_lblComPort"));
    QFont heading = m_lblComPort->font();
    heading.setBold(true);
    heading.setUnderline(true);
    m_lblComPort->setFont(heading);

    m_edtComPort = new QLineEdit(this);
    m_edtComPort->setObjectName(QStringLiteral("m_edtComPort"));
    // Two characters, digits only; a stored number that is longer keeps its room, so that
    // opening and OK never cut it short.
    const int digits = std::max<int>(2, QString::number(settings.ComPort).size());
    // Port 7 gives max(2, 1) = 2 characters and port 115 gives 3; the validator takes the same
    // count, so the two limits agree. Its lower bound of 0 lets the field be emptied while typing,
    // and eventFilter deals with leaving it empty.
    m_edtComPort->setMaxLength(digits);
    m_edtComPort->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(digits)), this));
    m_edtComPort->setMaximumWidth(m_edtComPort->fontMetrics().horizontalAdvance(u'0') * 4 + 16);
    m_edtComPort->installEventFilter(this);

    m_cboSerialDevice = new TSerialDeviceBox(this);
    m_cboSerialDevice->setObjectName(QStringLiteral("m_cboSerialDevice"));
    m_cboSerialDevice->setToolTip(
        QStringLiteral("The serial device of this channel, such as a USB adapter; empty for the "
                       "device of the COM port number"));

    m_cboBaudRate = new QComboBox(this);
    m_cboBaudRate->setObjectName(QStringLiteral("m_cboBaudRate"));
    m_cboBaudRate->addItems(BaudRateItems);
    m_cboBaudRate->setCurrentIndex(0);

    m_lblHostAddress = new QLabel(QStringLiteral("Host Address:"), this);
    m_lblHostAddress->setObjectName(QStringLiteral("m_lblHostAddress"));
    m_edtHostAddress = new QLineEdit(this);
    m_edtHostAddress->setObjectName(QStringLiteral("m_edtHostAddress"));
    m_lblHostPort = new QLabel(QStringLiteral("Host Port:"), this);
    m_lblHostPort->setObjectName(QStringLiteral("m_lblHostPort"));
    m_edtHostPort = new QLineEdit(this);
    m_edtHostPort->setObjectName(QStringLiteral("m_edtHostPort"));

    m_chkTransactionLogging = new QCheckBox(QStringLiteral("Transaction Logging"), this);
    m_chkTransactionLogging->setObjectName(QStringLiteral("m_chkTransactionLogging"));

    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("m_btnOK"));
    m_btnOK->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("m_btnCancel"));
    m_btnHelp = new QPushButton(QStringLiteral("Help"), this);
    m_btnHelp->setObjectName(QStringLiteral("m_btnHelp"));
    // accept is virtual, so this connection runs the override below with its checks, although it
    // names QDialog.
    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnHelp, &QPushButton::clicked, this, &TfrmCommSettings::m_btnHelpClick);

    m_pnlBottom = new QLabel(
        QStringLiteral(" Set the Com Port above to 0 if you want to use TCP/IP channel."), this);
    m_pnlBottom->setObjectName(QStringLiteral("m_pnlBottom"));
    m_pnlBottom->setFrameShape(QFrame::Panel);
    m_pnlBottom->setFrameShadow(QFrame::Sunken);
    m_pnlBottom->setWordWrap(true);

    auto fields = new QFormLayout;
    fields->addRow(QStringLiteral("Com Port:"), m_edtComPort);
    fields->addRow(QStringLiteral("Serial Device:"), m_cboSerialDevice);
    fields->addRow(QStringLiteral("Baud Rate:"), m_cboBaudRate);
    fields->addRow(m_lblHostAddress, m_edtHostAddress);
    fields->addRow(m_lblHostPort, m_edtHostPort);
    fields->addRow(QString(), m_chkTransactionLogging);
    auto buttons = new QVBoxLayout;
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnHelp);
    buttons->addStretch();
    auto body = new QHBoxLayout;
    body->addLayout(fields, 1);
    body->addSpacing(12);
    body->addLayout(buttons);
    auto layout = new QVBoxLayout(this);
    layout->addWidget(m_lblComPort);
    layout->addLayout(body);
    layout->addWidget(m_pnlBottom);
    setMinimumWidth(480);

    auto helpKey = new QAction(this);
    helpKey->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(helpKey);
    connect(helpKey, &QAction::triggered, this, &TfrmCommSettings::m_btnHelpClick);

    // The fields as the settings are; the channel kind follows the COM port from here on.
    const TCommSettingsForm form = CommSettingsFormFor(settings);
    // Connected before the text is set, so that later edits and this first fill take the same
    // path.
    connect(m_edtComPort, &QLineEdit::textChanged, this, &TfrmCommSettings::m_edtComPortChange);
    m_edtComPort->setText(form.ComPort);
    // Called directly as well, because setText emits no textChanged when the text stays the same,
    // as with an empty form value in the still empty field. Running it twice does no harm, since
    // it just sets enabled states.
    m_edtComPortChange(form.ComPort);
    m_cboSerialDevice->SetDevicePath(form.SerialDevice);
    m_edtHostAddress->setText(form.HostAddress);
    m_edtHostPort->setText(form.HostPort);
    // An index into BaudRateItems, so the items must already be in the box.
    m_cboBaudRate->setCurrentIndex(form.BaudIndex);
    m_chkTransactionLogging->setChecked(form.TransactionLogging);
}

// Switches between the host fields and the serial fields, which are enabled in opposition. When
// the text gives no answer the states stay as they were. Disabled fields keep their contents, so
// changing the port back and forth loses nothing.
void TfrmCommSettings::m_edtComPortChange(const QString& text) {
    const std::optional<bool> tcp = ComPortTextSelectsTcp(text);
    if (!tcp) return;
    for (QWidget* hostField : std::initializer_list<QWidget*>{m_lblHostAddress, m_edtHostAddress,
                                                              m_lblHostPort, m_edtHostPort})
        hostField->setEnabled(*tcp);
    m_cboBaudRate->setEnabled(!*tcp);
    m_cboSerialDevice->setEnabled(!*tcp);
}

// Watches the COM port field alone and never swallows the event, so the line edit still does its
// own focus handling. Setting the focus back waits for the event loop, because the focus change is
// still under way while FocusOut is delivered.
bool TfrmCommSettings::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the COM port empty is not allowed: the focus goes back into it. Cancel and the
    // close box still work, as they act on the click, not on the focus.
    if (watched == m_edtComPort && event->type() == QEvent::FocusOut &&
        m_edtComPort->text().trimmed().isEmpty() && isVisible())
        QTimer::singleShot(0, m_edtComPort, [this] {
            // Checked again because the dialog may have been closed between the event and this
            // call.
            if (isVisible()) m_edtComPort->setFocus();
        });
    return QDialog::eventFilter(watched, event);
}

// Collects the disabled fields too, so the values of the channel kind not in use are passed on as
// well. Texts go in as typed, except the device path, which DevicePath trims.
TCommSettingsForm TfrmCommSettings::Form() const {
    TCommSettingsForm form;
    form.ComPort = m_edtComPort->text();
    form.BaudIndex = m_cboBaudRate->currentIndex();
    form.HostAddress = m_edtHostAddress->text();
    form.HostPort = m_edtHostPort->text();
    form.TransactionLogging = m_chkTransactionLogging->isChecked();
    form.SerialDevice = m_cboSerialDevice->DevicePath();
    return form;
}

// An empty refusal means the form is acceptable. Otherwise the message is shown, the dialog stays
// open and m_settings is untouched; the focus goes to the host address if that is blank, else to
// the host port.
void TfrmCommSettings::accept() {
    const TCommSettingsForm form = Form();
    const QString refusal = CommSettingsRefusal(form, m_settings);
    if (!refusal.isEmpty()) {
        m_prompts.Information(refusal);
        (form.HostAddress.trimmed().isEmpty() ? m_edtHostAddress : m_edtHostPort)->setFocus();
        return;
    }
    // Must come before QDialog::accept, which ends exec and lets the caller read Settings().
    ApplyCommSettingsForm(form, m_settings);
    QDialog::accept();
}

void TfrmCommSettings::m_btnHelpClick() {
    if (!m_helpWindow) m_helpWindow = new THelpWindow(m_helpFolder, this);
    m_helpWindow->ShowContext(HelpContext);
}

void OpenCommSettings(QWidget* parent, TCommTask task, TWorkspace& workspace,
                      const QString& helpFolder) {
    // A reference into the workspace, so the assignment after OK changes the environment itself.
    // Any task other than DataAcquisition edits the distribution channel.
    ChannelSettings& settings = task == TCommTask::DataAcquisition
                                    ? workspace.Environment.Acquisition
                                    : workspace.Environment.Distribution;
    // Declared before the dialog, which keeps a reference to it, so it is destroyed after the
    // dialog. Its parent can be set just once the dialog exists.
    TQtPrompts prompts;
    TfrmCommSettings dialog(task, settings, prompts, helpFolder, parent);
    prompts.SetParent(&dialog);
    if (dialog.exec() != QDialog::Accepted) return;
    settings = dialog.Settings();
    // Reached on every OK, even if no value differs from before.
    workspace.MarkEnvironmentChanged();
}

} // namespace pollara
