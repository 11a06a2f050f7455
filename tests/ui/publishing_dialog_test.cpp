// Tools > Publishing...: the settings as the dialog takes or refuses them, applied to the
// workspace's publisher at once (against a real mosquitto), and its line in Link Statistics.
#include "GuiTestSupport.h"

#include "support/MqttBroker.h"
#include "support/ScriptedPrompts.h"
#include "ui/insight/LinkStatisticsView.h"
#include "ui/tools/PublishingDialog.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pollara;
using namespace pollara::test;

namespace {

// Works TfrmPublishing first by itself, on settings handed to its constructor, and then through
// OpenPublishing on a whole workspace. Messages land in the scripted prompts, so a refusal can be
// compared word for word. The second test follows one address from the dialog into the environment
// and the publisher, and on to the broker's status topic and the statistics line, first turned on
// and then off.
class PublishingDialog : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    TScriptedPrompts prompts;
};

TEST_F(PublishingDialog, RefusesSettingsThatCannotWorkAndKeepsTheOpeningOnes) {
    TPublishSettings opening;
    opening.BrokerUrl = "mqtt://old/plant";
    TfrmPublishing dialog(opening, prompts);
    dialog.m_chkEnabled->setChecked(true);
    dialog.m_edtBrokerUrl->setText("mqtt://broker/plant/#");
    dialog.m_btnOK->click();
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"I: These settings cannot be used: the topic prefix may not hold \"+\", "
                          "\"#\" or control characters."});
    // The edits reach Settings() only through an accepted OK, so a refused one still answers with
    // the opening values.
    EXPECT_EQ(dialog.Settings(), opening);
    // Rejected is also the result a QDialog starts with: this shows that OK did not accept.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // Turned off, an unfinished address is kept as typed.
    dialog.m_chkEnabled->setChecked(false);
    dialog.m_edtUserName->setText(" line1 ");
    dialog.m_btnOK->click();
    EXPECT_TRUE(prompts.TakeShown().isEmpty());
    EXPECT_EQ(dialog.Settings().BrokerUrl, "mqtt://broker/plant/#");
    EXPECT_EQ(dialog.Settings().UserName, "line1");
    EXPECT_FALSE(dialog.Settings().Enabled);
}

TEST_F(PublishingDialog, OkStartsPublishingAtOnceAndLinkStatisticsShowsIt) {
    // Locals go in reverse order: the workspace with its publisher ends before the broker, and the
    // broker before its folder.
    QTemporaryDir brokerDir;
    TMqttBroker broker(brokerDir.path());
    QString error;
    ASSERT_TRUE(broker.Start(error)) << error.toStdString();
    QTemporaryDir home;
    TWorkspace workspace(home.path(), prompts);
    const QString url = QStringLiteral("mqtt://127.0.0.1:%1/plant/line1").arg(broker.Port());

    // OpenPublishing does not return until the dialog closes, so the clicks are queued first and
    // run inside its event loop.
    QTimer::singleShot(0, [url] {
        auto* dialog = qobject_cast<TfrmPublishing*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->m_chkEnabled->setChecked(true);
        dialog->m_edtBrokerUrl->setText(url);
        dialog->m_btnOK->click();
    });
    OpenPublishing(nullptr, workspace);
    EXPECT_TRUE(workspace.Environment.Publishing.Enabled);
    EXPECT_EQ(workspace.Environment.Publishing.BrokerUrl, url);
    EXPECT_TRUE(workspace.EnvironmentChanged());
    EXPECT_TRUE(workspace.Publisher.Active());
    EXPECT_EQ(broker.Subscribe("plant/line1/status", 1, 10),
              QStringList{"plant/line1/status online"});

    // The window asks for the publisher's text through the callback on Refresh(), so each check of
    // the line needs a refresh before it.
    TfrmLinkStatistics statistics(workspace.LinkInsight.Statistics, {}, nullptr,
                                  [&] { return workspace.Publisher.StatusText(); });
    auto* line = statistics.findChild<QLabel*>("m_lblPublishing");
    ASSERT_NE(line, nullptr);
    statistics.Refresh();
    EXPECT_EQ(line->text(),
              "Publishing to " + url + ": connected to " + url + "; 0 sent, 0 dropped");

    // Turned off: the run ends cleanly.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TfrmPublishing*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->m_chkEnabled->setChecked(false);
        dialog->m_btnOK->click();
    });
    OpenPublishing(nullptr, workspace);
    EXPECT_FALSE(workspace.Publisher.Active());
    // The publisher turned off says "offline" on a thread of its own, without holding the
    // window: the broker has it once that thread has ended.
    for (int waited = 0; waited < 500 && workspace.Publisher.JoinEndedPublishers() > 0; ++waited)
        QTest::qWait(10);
    // The wait above gives up after 500 rounds of 10 ms, about five seconds. This subscription
    // begins after the message was sent, and MQTT hands earlier messages to a new subscriber only
    // when they are retained.
    EXPECT_EQ(broker.Subscribe("plant/line1/status", 1, 10),
              QStringList{"plant/line1/status offline"});
    statistics.Refresh();
    EXPECT_EQ(line->text(), "Publishing is off");
}

} // namespace
