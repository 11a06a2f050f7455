/*
 * Edits a copy of the publishing settings and hands it to the workspace on OK. Entered() reads the
 * fields, accept() checks them in two stages and stores them in m_settings, and OpenPublishing
 * compares that with the workspace's settings, so an OK without changes does nothing.
 */
#include "ui/tools/PublishingDialog.h"

#include "publishing/Publishing.h"
#include "ui/main/QtPrompts.h"
#include "ui/main/UiSupport.h"
#include "workspace/Workspace.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pollara {

namespace {
// The hint is a placeholder, visible only while the field is empty; here it tells what an empty
// value means or shows an example.
QLineEdit* Field(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(hint);
    return edit;
}
} // namespace

TfrmPublishing::TfrmPublishing(const TPublishSettings& settings, TPrompts& prompts, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_prompts(prompts) {
    setObjectName(QStringLiteral("frmPublishing"));
    setWindowTitle(QStringLiteral("Publishing"));
    m_chkEnabled =
        new QCheckBox(QStringLiteral("&Publish every display's values after each pass"), this);
    m_chkEnabled->setObjectName(QStringLiteral("m_chkEnabled"));
    m_chkEnabled->setChecked(settings.Enabled);
    m_edtBrokerUrl = Field(this, "m_edtBrokerUrl", settings.BrokerUrl,
                           QStringLiteral("mqtt://broker:1883/plant/line1"));
    m_edtCaFile = Field(this, "m_edtCaFile", settings.CaFile,
                        QStringLiteral("(mqtts:// only; empty: the system's authorities)"));
    m_edtUserName = Field(this, "m_edtUserName", settings.UserName, QStringLiteral("(no login)"));
    m_edtPasswordFile = Field(this, "m_edtPasswordFile", settings.PasswordFile,
                              QStringLiteral("(empty: POLLARA_MQTT_PASSWORD)"));
    m_lblPasswordNote = new QLabel(
        QStringLiteral("The password is read from this file, or from the environment variable "
                       "POLLARA_MQTT_PASSWORD, when publishing starts. It is never stored in "
                       "the settings."),
        this);
    m_lblPasswordNote->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Broker address:"), m_edtBrokerUrl);
    form->addRow(QStringLiteral("&CA file:"), m_edtCaFile);
    form->addRow(QStringLiteral("&User name:"), m_edtUserName);
    form->addRow(QStringLiteral("Pass&word file:"), m_edtPasswordFile);

    QHBoxLayout* buttons = OkCancelRow(this, m_btnOK, m_btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_chkEnabled);
    layout->addLayout(form);
    layout->addWidget(m_lblPasswordNote);
    layout->addLayout(buttons);
    // Comes after the layout is filled, since the height is taken from its size hint; just the
    // width is fixed.
    resize(520, sizeHint().height());
}

// Trimming makes a field of blanks count as empty and keeps stray spaces from looking like a
// change in OpenPublishing.
TPublishSettings TfrmPublishing::Entered() const {
    TPublishSettings entered;
    entered.Enabled = m_chkEnabled->isChecked();
    entered.BrokerUrl = m_edtBrokerUrl->text().trimmed();
    entered.CaFile = m_edtCaFile->text().trimmed();
    entered.UserName = m_edtUserName->text().trimmed();
    entered.PasswordFile = m_edtPasswordFile->text().trimmed();
    return entered;
}

// Both checks leave the dialog open and m_settings unchanged when they fail. The first applies
// even with publishing turned off, because those settings are saved too; the second is skipped
// then.
void TfrmPublishing::accept() {
    const TPublishSettings entered = Entered();
    // What the environment file cannot keep is refused here, before it is saved as "?".
    if (const QString problem = PublishSettingsKeepProblem(entered); !problem.isEmpty()) {
        m_prompts.Information(problem);
        return;
    }
    // Settings that are turned off may be incomplete; the ones turned on must work.
    TPublisherOptions options;
    // The options are built only to see whether the settings work, and are dropped afterwards;
    // error receives the reason for the message.
    QString error;
    if (entered.Enabled && !PublisherOptionsFrom(entered, options, error)) {
        m_prompts.Information(QStringLiteral("These settings cannot be used: ") + error + u'.');
        return;
    }
    // Overwrites the characters of this string with zeros before it is released; its length stays
    // the same.
    options.Password.fill(u'\0');
    m_settings = entered;
    QDialog::accept();
}

void OpenPublishing(QWidget* parent, TWorkspace& workspace) {
    // The dialog keeps a reference to the prompts, so they are declared first and outlive it.
    TQtPrompts prompts;
    TfrmPublishing dialog(workspace.Environment.Publishing, prompts, parent);
    prompts.SetParent(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.Settings() == workspace.Environment.Publishing)
        return;
    // Stored before ApplyPublishing, which is given no settings and so depends on the workspace
    // already having the new ones.
    workspace.Environment.Publishing = dialog.Settings();
    workspace.MarkEnvironmentChanged();
    workspace.ApplyPublishing();
}

} // namespace pollara
