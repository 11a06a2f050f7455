/*
 * Shows a loop back test of one serial port and keeps the window open until the port is released.
 * The test object does the work: the Test button starts it, and its signals fill the status and
 * character fields and switch the buttons. Closing goes through done(), which waits for the port
 * to be closed if the test still holds the line. m_closing marks that wait, and both done() and
 * the running handler look at it.
 */
#include "ui/tools/TestComPortDialog.h"

#include "lines/LoopbackTest.h"
#include "ui/main/Dialogs.h"
#include "ui/main/QtPrompts.h"

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace pollara {

TfrmTestComPort::TfrmTestComPort(TCommTask task, const ChannelSettings& settings, TPrompts& prompts,
                                 const QString& helpFolder, QWidget* parent,
                                 ChannelBackendFactory factory, TLineOwner* line)
    : QDialog(parent),
      m_aproComPort(new TLoopbackTest(settings, prompts, std::move(factory), this, line)),
      m_helpFolder(helpFolder) {
    setObjectName(QStringLiteral("frmTestComPort"));
    setWindowTitle(QStringLiteral("Test ") + CommTaskName(task) + QStringLiteral(" Com Port "));

    m_lblExplanation = new QLabel(
        QStringLiteral("Use this screen to test the currently selected com port.  The com port "
                       "can be tested by performing a loop back test.  Normally this is "
                       "accomplished by connecting pin 2 to pin 3 of the DB connector (see help "
                       "for details)."),
        this);
    m_lblTestExplanation = new QLabel(
        QStringLiteral("When you click on the test button, the characters '12345' will be sent "
                       "out and should be received back in.  "),
        this);
    for (QLabel* label : {m_lblExplanation, m_lblTestExplanation})
        label->setWordWrap(true);

    m_btnTest = new QPushButton(QStringLiteral("&Test"), this);
    m_btnTest->setObjectName(QStringLiteral("m_btnTest"));
    m_btnTest->setDefault(true);
    m_btnTest->setToolTip(QStringLiteral("Send the characters '12345' and read them back"));
    m_edtCharsSent = new QLineEdit(this);
    m_edtCharsSent->setObjectName(QStringLiteral("m_edtCharsSent"));
    m_edtCharsReceived = new QLineEdit(this);
    m_edtCharsReceived->setObjectName(QStringLiteral("m_edtCharsReceived"));
    for (QLineEdit* edit : {m_edtCharsSent, m_edtCharsReceived}) {
        // These fields only display what the test reports, so they take neither typing nor the
        // keyboard focus.
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
    }
    // Read once here, because StatusChanged is not connected until further down and reports later
    // changes.
    m_lblStatus = new QLabel(m_aproComPort->Status(), this);
    m_lblStatus->setObjectName(QStringLiteral("m_lblStatus"));
    m_btnHelp = new QPushButton(QStringLiteral("Help"), this);
    m_btnHelp->setObjectName(QStringLiteral("m_btnHelp"));
    m_btnHelp->setToolTip(QStringLiteral("How to wire a loop back test"));
    m_btnClose = new QPushButton(QStringLiteral("Close"), this);
    m_btnClose->setObjectName(QStringLiteral("m_btnClose"));
    m_btnClose->setToolTip(QStringLiteral("Close this window"));

    auto characters = new QFormLayout;
    characters->addRow(QStringLiteral("Characters sent: "), m_edtCharsSent);
    characters->addRow(QStringLiteral("Characters received: "), m_edtCharsReceived);
    auto testRow = new QHBoxLayout;
    testRow->addWidget(m_btnTest, 0, Qt::AlignTop);
    testRow->addSpacing(12);
    testRow->addLayout(characters, 1);
    auto buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnHelp);
    buttons->addWidget(m_btnClose);
    auto layout = new QVBoxLayout(this);
    layout->addWidget(m_lblExplanation);
    layout->addWidget(m_lblTestExplanation);
    layout->addSpacing(6);
    layout->addLayout(testRow);
    layout->addWidget(m_lblStatus);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    connect(m_btnTest, &QPushButton::clicked, m_aproComPort, &TLoopbackTest::Run);
    connect(m_btnHelp, &QPushButton::clicked, this, &TfrmTestComPort::m_btnHelpClick);
    // reject calls the virtual done(), as do Escape and the window's close box, so every one of
    // these ways out waits for the port.
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::reject);
    auto helpKey = new QAction(this);
    helpKey->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(helpKey);
    connect(helpKey, &QAction::triggered, this, [this] {
        // The shortcut does not pass through the button, so it checks the button's state itself;
        // otherwise F1 would open the help during a run.
        if (m_btnHelp->isEnabled()) m_btnHelpClick();
    });

    connect(m_aproComPort, &TLoopbackTest::StatusChanged, m_lblStatus, &QLabel::setText);
    connect(m_aproComPort, &TLoopbackTest::CharsSentChanged, m_edtCharsSent, &QLineEdit::setText);
    connect(m_aproComPort, &TLoopbackTest::CharsReceivedChanged, m_edtCharsReceived,
            &QLineEdit::setText);
    connect(m_aproComPort, &TLoopbackTest::RunningChanged, this, [this](bool running) {
        // If a run ends while the port is being closed, m_closing keeps Test disabled so that no
        // new run starts.
        m_btnTest->setEnabled(!running && !m_closing);
        m_btnHelp->setEnabled(!running);
    });
}

TfrmTestComPort::~TfrmTestComPort() = default;

// Overrides the one place through which the dialog ends. A second request during the wait is
// ignored, as the first one finishes the job; if no line is held, the dialog closes at once.
void TfrmTestComPort::done(int result) {
    if (m_closing) return;
    if (!m_aproComPort->HoldsLine()) {
        QDialog::done(result);
        return;
    }
    // The port is closed off the window's thread; the window closes once it is.
    m_closing = true;
    m_btnTest->setEnabled(false);
    m_btnClose->setEnabled(false);
    // The result is captured for the callback, which calls QDialog::done directly instead of
    // coming through this override again. Until then exec() does not return, so in OpenComPortTest
    // the dialog and its prompts stay alive while the port closes.
    m_aproComPort->ClosePort([this, result] {
        // The flag and buttons are restored before closing, so the dialog object is usable if
        // shown again.
        m_closing = false;
        m_btnClose->setEnabled(true);
        m_btnTest->setEnabled(true);
        QDialog::done(result);
    });
}

void TfrmTestComPort::m_btnHelpClick() {
    if (!m_helpWindow) m_helpWindow = new THelpWindow(m_helpFolder, this);
    m_helpWindow->ShowContext(HelpContext);
}

// Two sets of prompts are in play: the dialog gets its own, with itself as parent, while the
// caller's prompts report a failure, because by the time the handler runs the dialog and its
// prompts are already destroyed. Exceptions not derived from std::exception pass through to the
// caller.
void OpenComPortTest(QWidget* parent, TCommTask task, const ChannelSettings& settings,
                     TPrompts& prompts, const QString& helpFolder, TLineOwner& line) {
    try {
        TQtPrompts dialogPrompts;
        TfrmTestComPort dialog(task, settings, dialogPrompts, helpFolder, parent, {}, &line);
        dialogPrompts.SetParent(&dialog);
        dialog.exec();
    } catch (const std::exception&) {
        prompts.Warning(
            QStringLiteral("An error occurred while trying to show the com port test window."));
    }
}

} // namespace pollara
