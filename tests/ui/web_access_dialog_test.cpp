// Tools > Web Access...: the settings as the dialog takes or refuses them, applied to the
// workspace's web page at once, and kept in "Pollara.ini" only where they differ from the
// defaults (the token never).
#include "GuiTestSupport.h"

#include "support/ScriptedPrompts.h"
#include "ui/tools/WebAccessDialog.h"
#include "web/WebSettings.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pollara;
using namespace pollara::test;

namespace {

// Drives the dialog in two ways: built directly to see what OK accepts, and opened modally on a
// workspace to see the page start, the settings saved and the page stop. The scripted prompts
// collect the messages, so a refusal is checked as text.
class WebAccessDialog : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void SetUp() override { qunsetenv(kWebTokenVariable); }
    TScriptedPrompts prompts;
};

// Blocks without running an event loop, so the page must be answered from another thread. The read
// ends when the peer disconnects or sends nothing for two seconds, and a failed connection gives
// an empty reply.
QByteArray Get(int port, const char* path) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", quint16(port));
    if (!socket.waitForConnected(2000)) return {};
    socket.write(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(2000))
        reply += socket.readAll();
    return reply;
}

TEST_F(WebAccessDialog, RefusesSettingsThatCannotWorkAndKeepsTheOpeningOnes) {
    const TWebSettings opening;
    TfrmWebAccess dialog(opening, {}, prompts);
    dialog.m_chkEnabled->setChecked(true);
    dialog.m_edtAddress->setText("0.0.0.0");
    dialog.m_btnOK->click();
    const QStringList shown = prompts.TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("I: These settings cannot be used: The web page cannot "
                                    "start: an address other than 127.0.0.1 needs a token"))
        << shown[0].toStdString();
    EXPECT_EQ(dialog.Settings(), opening);
    // Rejected is also a dialog's initial result, so this shows that OK did not accept the dialog.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    dialog.m_edtAddress->setText("plant-pc");
    dialog.m_btnOK->click();
    EXPECT_EQ(prompts.TakeShown().size(), 1);

    // Turned off, what was typed is kept as it is.
    dialog.m_chkEnabled->setChecked(false);
    dialog.m_btnOK->click();
    EXPECT_TRUE(prompts.TakeShown().isEmpty());
    EXPECT_EQ(dialog.Settings().Address, "plant-pc");
    EXPECT_FALSE(dialog.Settings().Enabled);
}

TEST_F(WebAccessDialog, OkServesThePageAtOnceAndOnlyChangedSettingsAreSaved) {
    QTemporaryDir home;
    TWorkspace workspace(home.path(), prompts);
    ASSERT_TRUE(workspace.LoadEnvironment());
    EXPECT_FALSE(workspace.Web().Running()); // off by default
    int port = 0;
    {
        // Listening without a port lets the system pick a free one; the probe closes at the end of
        // the block so that the page can bind it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }

    // Queued before the call below because that call blocks in the dialog's own event loop, where
    // this then runs.
    QTimer::singleShot(0, [port] {
        auto* dialog = qobject_cast<TfrmWebAccess*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->m_chkEnabled->setChecked(true);
        dialog->m_spnPort->setValue(port);
        dialog->m_btnOK->click();
    });
    OpenWebAccess(nullptr, workspace);
    EXPECT_TRUE(prompts.TakeShown().isEmpty());
    EXPECT_TRUE(workspace.Environment.Web.Enabled);
    EXPECT_TRUE(workspace.EnvironmentChanged());
    ASSERT_TRUE(workspace.Web().Running());
    EXPECT_EQ(workspace.Web().Url(), QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_TRUE(Get(port, "/api/grid").startsWith("HTTP/1.1 200 OK\r\n"));

    ASSERT_TRUE(workspace.SaveEnvironment());
    QFile ini(workspace.EnvironmentPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // Carriage returns go so that the section compares equal with either line ending.
    const std::string text = ini.readAll().replace("\r", "").toStdString();
    const size_t section = text.find("[Web]");
    ASSERT_NE(section, std::string::npos) << text;
    // The address was left at its default, so only the two changed keys may stand in the section.
    EXPECT_EQ(text.substr(section, text.find("\n\n", section) - section),
              "[Web]\nEnabled=1\nPort=" + std::to_string(port));

    // Turned off: the page goes at once.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TfrmWebAccess*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->m_chkEnabled->setChecked(false);
        dialog->m_btnOK->click();
    });
    OpenWebAccess(nullptr, workspace);
    EXPECT_FALSE(workspace.Web().Running());
    EXPECT_TRUE(Get(port, "/api/grid").isEmpty());
}

} // namespace
