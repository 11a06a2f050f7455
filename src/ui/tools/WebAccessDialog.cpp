/*
 * Edits a copy of the web settings and hands back a new copy only when OK finds it usable. The
 * constructor fills the controls from the opening settings, Entered reads them back, and accept
 * checks them, stores them in m_settings and closes the dialog. A refused check leaves both
 * m_settings and the open dialog as they were. OpenWebAccess runs the dialog and carries an
 * accepted change over to the workspace, which until then is untouched.
 */
#include "ui/tools/WebAccessDialog.h"

#include "ui/main/QtPrompts.h"
#include "ui/main/UiSupport.h"
#include "web/WebSettings.h"
#include "workspace/Workspace.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace pollara {

namespace {
QLineEdit* Field(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(hint);
    return edit;
}
} // namespace

TfrmWebAccess::TfrmWebAccess(const TWebSettings& settings, const QString& url, TPrompts& prompts,
                             QWidget* parent)
    : QDialog(parent), m_settings(settings), m_prompts(prompts) {
    setObjectName(QStringLiteral("frmWebAccess"));
    setWindowTitle(QStringLiteral("Web Access"));
    m_chkEnabled = new QCheckBox(
        QStringLiteral("&Serve the web page (live displays, trends, link statistics) and "
                       "/metrics"),
        this);
    m_chkEnabled->setObjectName(QStringLiteral("m_chkEnabled"));
    m_chkEnabled->setChecked(settings.Enabled);
    m_edtAddress = Field(this, "m_edtAddress", settings.Address,
                         QStringLiteral("127.0.0.1 (this computer only)"));
    m_spnPort = new QSpinBox(this);
    m_spnPort->setObjectName(QStringLiteral("m_spnPort"));
    m_spnPort->setRange(1, 65535);
    // A stored port of 0 or less shows the default port instead. The range has to be set first: a
    // new QSpinBox ends at 99, so a port such as 8080 set before it would become 99.
    m_spnPort->setValue(settings.Port > 0 ? settings.Port : kWebDefaultPort);
    m_edtTokenFile = Field(this, "m_edtTokenFile", settings.TokenFile,
                           QStringLiteral("(empty: POLLARA_HTTP_TOKEN)"));
    auto* note = new QLabel(
        QStringLiteral("Any address other than 127.0.0.1 needs a token: it is read from the "
                       "token file, or from the environment variable POLLARA_HTTP_TOKEN, when "
                       "the page starts, and it is never stored in the settings. Open the page "
                       "once with ?token=... after its address. Nothing on the page changes a "
                       "display or a setting."),
        this);
    note->setWordWrap(true);
    m_lblState = new QLabel(url.isEmpty() ? QStringLiteral("The web page is not served now.")
                                          : QStringLiteral("Served now at ") + url,
                            this);
    m_lblState->setObjectName(QStringLiteral("m_lblState"));
    m_lblState->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* form = new QFormLayout;
    // The & in a label gives its field an Alt shortcut, since the form layout ties each label to
    // its field; keep the letters distinct, also from the S of the check box.
    form->addRow(QStringLiteral("&Address:"), m_edtAddress);
    form->addRow(QStringLiteral("&Port:"), m_spnPort);
    form->addRow(QStringLiteral("&Token file:"), m_edtTokenFile);

    QHBoxLayout* buttons = OkCancelRow(this, m_btnOK, m_btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_chkEnabled);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(m_lblState);
    layout->addLayout(buttons);
    resize(540, sizeHint().height());
}

TWebSettings TfrmWebAccess::Entered() const {
    TWebSettings entered;
    entered.Enabled = m_chkEnabled->isChecked();
    entered.Address = m_edtAddress->text().trimmed();
    // A field that is empty or holds only spaces means the default address, so clearing it is a
    // way back to the default.
    if (entered.Address.isEmpty()) entered.Address = kWebDefaultAddress;
    entered.Port = m_spnPort->value();
    entered.TokenFile = m_edtTokenFile->text().trimmed();
    return entered;
}

void TfrmWebAccess::accept() {
    TWebSettings entered = Entered();
    // Settings that are turned off may be incomplete; the ones turned on must work.
    QString error;
    // The second check runs only if the first one passed, and either can supply the error text
    // shown. The return skips QDialog::accept, so the dialog stays open with the entries as typed.
    if (entered.Enabled) {
        QByteArray token;
        if (!ParseWebListen(entered.Address + u':' + QString::number(entered.Port), entered.Address,
                            entered.Port, error) ||
            !PrepareWebAccess(entered, token, error)) {
            token.fill('\0');
            m_prompts.Information(QStringLiteral("These settings cannot be used: ") + error);
            return;
        }
        token.fill('\0');
    }
    // Stored before the base class ends the dialog, because OpenWebAccess reads Settings() as soon
    // as exec() returns.
    m_settings = entered;
    QDialog::accept();
}

void OpenWebAccess(QWidget* parent, TWorkspace& workspace) {
    // The dialog keeps a reference to the prompts, so they are declared first and outlive it;
    // their parent can be set only once the dialog exists.
    TQtPrompts prompts;
    TfrmWebAccess dialog(workspace.Environment.Web,
                         workspace.Web().Running() ? workspace.Web().Url() : QString(), prompts,
                         parent);
    prompts.SetParent(&dialog);
    // OK without a change counts as a cancel: the environment is not marked as changed and the web
    // page is not applied again.
    if (dialog.exec() != QDialog::Accepted || dialog.Settings() == workspace.Environment.Web)
        return;
    workspace.Environment.Web = dialog.Settings();
    workspace.MarkEnvironmentChanged();
    workspace.ApplyWeb();
}

} // namespace pollara
