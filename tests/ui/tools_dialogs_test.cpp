// The Tools dialogs: the channel settings dialog and the loopback port test, driven through
// their controls on the offscreen platform; the port test against pollara-sim --loopback (the
// program, on TCP; the engine, on a pseudo-terminal) and against endpoints that stay silent or
// do not exist.
#include "GuiTestSupport.h"

#include "lines/LoopbackTest.h"
#include "sim/SimServer.h"
#include "support/ScriptedPrompts.h"
#include "ui/main/Dialogs.h"
#include "ui/main/MainWindow.h"
#include "ui/tools/CommSettingsDialog.h"
#include "ui/tools/TestComPortDialog.h"
#include "workspace/Workspace.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pollara;
using namespace pollara::test;

namespace {

// Works the channel settings dialog and the loopback port test through their own controls.
// Settings tests either build the dialog on a ChannelSettings value and read Settings() back, or
// open it by command or menu on a workspace and look at the stored channel. Commands that open a
// dialog block until it closes, so the clicks are queued on a zero timer beforehand. Loopback
// tests share RunTest(), which presses Test and collects the statuses, and most end with
// CloseAndWait(). Their endpoints are a simulator that echoes, a server that stays silent and a
// device that does not exist.
const QString HelpFolder = QStringLiteral(POLLARA_SOURCE_DIR "/data/help");

// Filled by position: COM port, baud rate, host, port, transaction logging, serial device. COM
// port 0 is what makes the channel TCP, so the baud rate has no effect on the kind.
ChannelSettings Tcp(const QString& host, const QString& port, int baud = 9600) {
    return {0, baud, host, port, false, {}};
}

// The prompts belong to the fixture and so outlive the dialogs and workspaces, which are locals of
// the test bodies.
class ToolsDialogs : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    TScriptedPrompts prompts;
};

// ------------------------------------------------------------------------ settings dialog

TEST_F(ToolsDialogs, SettingsChannelKindFollowsTheComPortAsItIsTyped) {
    TfrmCommSettings dialog(TCommTask::DataAcquisition, Tcp("10.0.0.5", "4001"), prompts,
                            HelpFolder);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Settings");
    EXPECT_EQ(dialog.m_lblComPort->text(), "Data Acquisition");
    EXPECT_TRUE(dialog.m_lblComPort->font().bold() && dialog.m_lblComPort->font().underline());
    EXPECT_EQ(dialog.m_pnlBottom->text(),
              " Set the Com Port above to 0 if you want to use TCP/IP channel.");
    EXPECT_EQ(dialog.m_lblHostAddress->text(), "Host Address:");
    EXPECT_EQ(dialog.m_lblHostPort->text(), "Host Port:");
    EXPECT_EQ(dialog.m_chkTransactionLogging->text(), "Transaction Logging");
    EXPECT_EQ(dialog.m_btnHelp->text(), "Help");
    EXPECT_TRUE(dialog.m_btnOK->isDefault());

    // COM port 0: TCP.
    EXPECT_EQ(dialog.m_edtComPort->text(), "0");
    EXPECT_EQ(dialog.m_edtHostAddress->text(), "10.0.0.5");
    EXPECT_EQ(dialog.m_edtHostPort->text(), "4001");
    // The list's type is spelled out because labels and edits are different pointer types, from
    // which no common type would be deduced.
    for (QWidget* host :
         std::initializer_list<QWidget*>{dialog.m_lblHostAddress, dialog.m_edtHostAddress,
                                         dialog.m_lblHostPort, dialog.m_edtHostPort})
        EXPECT_TRUE(host->isEnabled()) << host->objectName().toStdString();
    EXPECT_FALSE(dialog.m_cboBaudRate->isEnabled());
    EXPECT_FALSE(dialog.m_cboSerialDevice->isEnabled());

    // Typing 3 over the 0 makes it a serial channel at once.
    dialog.m_edtComPort->selectAll();
    // With the 0 selected the key replaces it; otherwise the 3 would be typed beside it.
    QTest::keyClicks(dialog.m_edtComPort, "3");
    EXPECT_EQ(dialog.m_edtComPort->text(), "3");
    EXPECT_FALSE(dialog.m_edtHostAddress->isEnabled());
    EXPECT_FALSE(dialog.m_lblHostAddress->isEnabled());
    EXPECT_FALSE(dialog.m_edtHostPort->isEnabled());
    EXPECT_FALSE(dialog.m_lblHostPort->isEnabled());
    EXPECT_TRUE(dialog.m_cboBaudRate->isEnabled());
    EXPECT_TRUE(dialog.m_cboSerialDevice->isEnabled());

    // An empty field (no number) changes nothing; only two digits go in.
    dialog.m_edtComPort->clear();
    // The field was a serial 3 before it was cleared, so the serial controls stay enabled.
    EXPECT_TRUE(dialog.m_cboBaudRate->isEnabled());
    // The letter is dropped, 1 and 2 go in, and the 3 no longer fits: "12".
    QTest::keyClicks(dialog.m_edtComPort, "1a23");
    EXPECT_EQ(dialog.m_edtComPort->text(), "12");
}

// The two-digit limit holds for typing only. A stored 123 must come through an untouched OK whole,
// not cut to 12.
TEST_F(ToolsDialogs, SettingsKeepAComPortBeyondTwoDigits) {
    TfrmCommSettings dialog(TCommTask::DataAcquisition, {123, 9600, {}, {}, false, {}}, prompts,
                            HelpFolder);
    EXPECT_EQ(dialog.m_edtComPort->text(), "123");
    dialog.m_btnOK->click();
    EXPECT_EQ(dialog.Settings().ComPort, 123);
}

TEST_F(ToolsDialogs, SettingsShowTheBaudRateAsItsItem) {
    // The box has two items; 38400 is neither of them and shows as 19200.
    const std::pair<int, QString> cases[] = {{9600, "9600"}, {19200, "19200"}, {38400, "19200"}};
    for (const auto& [baud, shown] : cases) {
        SCOPED_TRACE(baud);
        TfrmCommSettings dialog(TCommTask::DataDistribution, {4, baud, {}, {}, false, {}}, prompts,
                                HelpFolder);
        EXPECT_EQ(dialog.m_lblComPort->text(), "Data Distribution");
        EXPECT_EQ(dialog.m_cboBaudRate->currentText(), shown);
        EXPECT_EQ(dialog.m_cboBaudRate->count(), 2);
        EXPECT_FALSE(dialog.m_edtHostAddress->isEnabled());
    }
}

// Runs `act` on the dialog once the menu command has opened it.
void WhenSettingsOpen(const std::function<void(TfrmCommSettings&)>& act) {
    // Call this before the command that opens the dialog. The action is copied into the timer's
    // function, because this function has returned by the time it runs.
    QTimer::singleShot(0, [act] {
        // The cast gives null when another kind of dialog is on top, and the assertion then leaves
        // only this lambda, not the test.
        auto* dialog = qobject_cast<TfrmCommSettings*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
}

TEST_F(ToolsDialogs, SettingsCancelChangesNothingAndOkStoresAPickedDevice) {
    QTemporaryDir home;
    TWorkspace workspace(home.path(), prompts);
    // Starts at 19200 so that the later choice of 9600 shows up as a change.
    const ChannelSettings before{0, 19200, "10.0.0.5", "4001", false, {}};
    workspace.Environment.Acquisition = before;

    // Changes the port, the host and the logging before cancelling, so a change stored too early
    // would show in the comparison below.
    WhenSettingsOpen([](TfrmCommSettings& dialog) {
        dialog.m_edtComPort->selectAll();
        QTest::keyClicks(dialog.m_edtComPort, "7");
        dialog.m_edtHostAddress->setText("elsewhere");
        dialog.m_chkTransactionLogging->setChecked(true);
        dialog.m_btnCancel->click();
    });
    OpenCommSettings(nullptr, TCommTask::DataAcquisition, workspace, HelpFolder);
    EXPECT_EQ(workspace.Environment.Acquisition, before);
    EXPECT_FALSE(workspace.EnvironmentChanged());

    WhenSettingsOpen([](TfrmCommSettings& dialog) {
        dialog.m_edtComPort->selectAll();
        // The port number comes first, since the baud rate and device boxes are enabled only for a
        // serial channel.
        QTest::keyClicks(dialog.m_edtComPort, "3");
        dialog.m_cboBaudRate->setCurrentIndex(0);
        dialog.m_chkTransactionLogging->setChecked(true);
        // The list is read when it opens: the adapter plugged in meanwhile is there.
        dialog.m_cboSerialDevice->ListDevices = [] {
            return QList<TSerialDeviceBox::Device>{{"/dev/ttyS0", ""},
                                                   {"/dev/ttyUSB0", "FT232R USB UART"}};
        };
        // Opening the list is what calls ListDevices, so the replacement has to be in place before
        // this.
        dialog.m_cboSerialDevice->showPopup();
        QAbstractItemView* list = dialog.m_cboSerialDevice->view();
        // Two devices and one entry ahead of them make three, which puts the USB adapter at index
        // 2.
        EXPECT_EQ(dialog.m_cboSerialDevice->count(), 3);
        EXPECT_EQ(dialog.m_cboSerialDevice->itemText(2), "/dev/ttyUSB0  (FT232R USB UART)");
        // Picks the row in the open list and confirms it with Return, as a user at the keyboard
        // would.
        list->setCurrentIndex(list->model()->index(2, 0));
        QTest::keyClick(list, Qt::Key_Return);
        // The description is for the list only; once picked, the box holds the bare path that goes
        // into the settings.
        EXPECT_EQ(dialog.m_cboSerialDevice->currentText(), "/dev/ttyUSB0");
        dialog.m_btnOK->click();
    });
    OpenCommSettings(nullptr, TCommTask::DataAcquisition, workspace, HelpFolder);
    // The host and port stay stored although the channel is now serial, so going back to COM port
    // 0 finds them again.
    const ChannelSettings after{3, 9600, "10.0.0.5", "4001", true, "/dev/ttyUSB0"};
    EXPECT_EQ(workspace.Environment.Acquisition, after);
    // Only the channel of the task that was opened may change.
    EXPECT_EQ(workspace.Environment.Distribution, DefaultDistributionChannel());
    EXPECT_TRUE(workspace.EnvironmentChanged());
    EXPECT_TRUE(prompts.TakeShown().isEmpty());
}

TEST_F(ToolsDialogs, SettingsRefuseATcpChannelWithoutAHostOrAPort) {
    // The refusal quotes the port as entered, so each case fills in its own text.
    const QString portRule = "The host port must be a number from 1 to 65535 or the name of a "
                             "TCP service, not \"%1\".";
    const std::tuple<QString, QString, QString> cases[] = {
        {"", "4001", "Please enter the host address of the TCP/IP channel (COM port 0)."},
        {"  ", "4001", "Please enter the host address of the TCP/IP channel (COM port 0)."},
        {"10.0.0.5", "", portRule.arg("")},
        {"10.0.0.5", "0", portRule.arg("0")},
        {"10.0.0.5", "65536", portRule.arg("65536")},
        {"10.0.0.5", "-1", portRule.arg("-1")},
        {"10.0.0.5", "no such service", portRule.arg("no such service")},
    };
    for (const auto& [host, port, refusal] : cases) {
        SCOPED_TRACE((host + " : " + port).toStdString());
        // A new dialog for each case keeps one refusal from affecting the next. The opening values
        // occur in none of the cases, so an edit that slipped into Settings() would be noticed.
        TfrmCommSettings dialog(TCommTask::DataAcquisition, Tcp("old", "1"), prompts, HelpFolder);
        // Shown so that isVisible() below can tell that the refusal left the dialog open.
        dialog.show();
        dialog.m_edtHostAddress->setText(host);
        dialog.m_edtHostPort->setText(port);
        dialog.m_btnOK->click();
        EXPECT_EQ(prompts.TakeShown(), QStringList{"I: " + refusal});
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.Settings(), Tcp("old", "1"));
    }
    // A serial channel does not need them; the edges of the range do not count as faults.
    for (const QString& port :
         {QStringLiteral("1"), QStringLiteral("65535"), QStringLiteral(" 502 ")}) {
        // 1 and 65535 are the outermost ports that pass, next to the refused 0 and 65536.
        TfrmCommSettings dialog(TCommTask::DataAcquisition, Tcp("h", "1"), prompts, HelpFolder);
        dialog.m_edtHostPort->setText(port);
        dialog.m_btnOK->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << port.toStdString();
        // Blanks around the port are no fault, but they are not stored: " 502 " becomes "502".
        EXPECT_EQ(dialog.Settings().HostPort, port.trimmed());
    }
    // Host and port are both empty here, which would be refused on COM port 0.
    TfrmCommSettings serial(TCommTask::DataAcquisition, {2, 9600, {}, {}, false, {}}, prompts,
                            HelpFolder);
    serial.m_btnOK->click();
    EXPECT_EQ(serial.result(), QDialog::Accepted);
    EXPECT_TRUE(prompts.TakeShown().isEmpty());
}

TEST_F(ToolsDialogs, SettingsHelpOpensTopic180AndAnEmptyComPortKeepsTheFocus) {
    TfrmCommSettings dialog(TCommTask::DataAcquisition, Tcp("h", "1"), prompts, HelpFolder);
    dialog.show();
    dialog.activateWindow();
    // Focus moves only within an active window, so the test waits for it before relying on the
    // focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.m_btnHelp->click();
    ASSERT_NE(dialog.HelpWindow(), nullptr);
    EXPECT_EQ(dialog.HelpWindow()->ShownContext(), 180);
    dialog.HelpWindow()->close();

    // The help window was in front, so the dialog has to become active again before the focus
    // part.
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.m_edtComPort->setFocus();
    dialog.m_edtComPort->clear();
    dialog.m_edtHostAddress->setFocus();
    // Waits up to five seconds, as the focus need not be back by the time setFocus returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.m_edtComPort->hasFocus(); }, 5000));
    // An empty field keeps the old number on OK.
    dialog.m_btnOK->click();
    EXPECT_EQ(dialog.Settings().ComPort, 0);
}

TEST_F(ToolsDialogs, TheToolsMenuOpensBothDialogsOnTheirTasksChannels) {
    QTemporaryDir home;
    // Written before the workspace is built, so that the workspace starts with this distribution
    // channel; the dialog later shows its host.
    WriteFile(QDir(home.path()).filePath("Pollara.ini"),
              "[General]\r\nDataDistributionComPort=0\r\nDataDistributionHostAddress=10.1.1.9\r\n"
              "DataDistributionHostPort=4002\r\n");
    TWorkspace workspace(home.path(), prompts);
    TfrmPollaraMain window(workspace, HelpFolder);
    // Uses EXPECT because a fatal assertion cannot stand in a function that returns a value.
    auto item = [&window](const char* name) {
        QAction* action = window.findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(action, nullptr) << name;
        return action;
    };
    for (const char* name : {"m_mniDataAcquisitionSettings", "m_mniDataDistributionSettings",
                             "m_mniDataAcquisitionComPortTest", "m_mniDataDistributionComPortTest"})
        EXPECT_TRUE(item(name)->isEnabled()) << name;
    // Nothing has changed yet. The same item is checked again after the port edit, which must
    // enable it.
    EXPECT_FALSE(item("m_mniSave")->isEnabled());

    WhenSettingsOpen([](TfrmCommSettings& dialog) {
        EXPECT_EQ(dialog.m_lblComPort->text(), "Data Distribution");
        EXPECT_EQ(dialog.m_edtHostAddress->text(), "10.1.1.9");
        dialog.m_edtHostPort->setText("4003");
        dialog.m_btnOK->click();
    });
    // Returns only after the queued clicks have closed the dialog, so the new port can be checked
    // on the next line.
    item("m_mniDataDistributionSettings")->trigger();
    EXPECT_EQ(workspace.Environment.Distribution.HostPort, "4003");
    EXPECT_TRUE(item("m_mniSave")->isEnabled());

    QString caption;
    // The caption is copied out while the dialog is open. Capturing it by reference works because
    // trigger() below runs the timer before it returns.
    QTimer::singleShot(0, [&caption] {
        auto* dialog = qobject_cast<TfrmTestComPort*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        caption = dialog->windowTitle();
        dialog->m_btnClose->click();
    });
    item("m_mniDataAcquisitionComPortTest")->trigger();
    EXPECT_EQ(caption, "Test Data Acquisition Com Port ");
    EXPECT_TRUE(prompts.TakeShown().isEmpty());
}

// ------------------------------------------------------------------------ loopback test

// Clicks Test and waits for the run to end; the statuses shown on the way, in order.
QStringList RunTest(TfrmTestComPort& dialog) {
    // Listens before the click, so a status sent during the click itself is not missed.
    QSignalSpy statuses(&dialog.Test(), &TLoopbackTest::StatusChanged);
    dialog.m_btnTest->click();
    // The click only starts the run: the window goes on painting while it waits.
    EXPECT_TRUE(dialog.Test().IsRunning());
    EXPECT_FALSE(dialog.m_btnTest->isEnabled());
    EXPECT_FALSE(dialog.m_btnHelp->isEnabled());
    EXPECT_TRUE(dialog.m_btnClose->isEnabled());
    // Lets events run for up to 30 seconds. If the run is still going then, the expectation fails
    // but the function carries on and returns what it has.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Test().IsRunning(); }, 30000));
    EXPECT_TRUE(dialog.m_btnTest->isEnabled());
    EXPECT_TRUE(dialog.m_btnHelp->isEnabled());
    QStringList shown;
    // Each entry holds the arguments of one signal, and the first is the status text.
    for (const QList<QVariant>& status : statuses)
        shown << status.at(0).toString();
    return shown;
}

// Closing with an open port may take a while, so this waits for the window to go before it checks
// that the port was given up.
void CloseAndWait(TfrmTestComPort& dialog) {
    dialog.m_btnClose->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 15000));
    EXPECT_FALSE(dialog.Test().IsPortOpen());
}

TEST_F(ToolsDialogs, LoopbackAgainstTheSimulatorSucceedsTwiceOnOneOpening) {
    // The simulator's engine in this process: with the simulator a child process started
    // after the test's threads, ThreadSanitizer reported a race on the line owner's queue
    // under its lock, which no run without the child process shows.
    sim::SimConfig config;
    config.Loopback = true;
    sim::SimServer sim(config);
    QString error;
    // Port 0 lets the system choose a free one; TcpPort() tells which, for the dialog's channel
    // below.
    ASSERT_TRUE(sim.StartTcp(0, &error)) << error.toStdString();
    TfrmTestComPort dialog(TCommTask::DataAcquisition,
                           Tcp("127.0.0.1", QString::number(sim.TcpPort())), prompts, HelpFolder);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Test Data Acquisition Com Port ");
    EXPECT_EQ(dialog.m_lblStatus->text(), "Status : ");
    EXPECT_EQ(dialog.m_btnTest->text(), "&Test");
    EXPECT_TRUE(dialog.m_btnTest->isDefault());
    EXPECT_EQ(dialog.m_btnClose->text(), "Close");
    EXPECT_TRUE(dialog.m_edtCharsSent->isReadOnly());
    EXPECT_TRUE(dialog.m_edtCharsReceived->isReadOnly());
    EXPECT_EQ(dialog.m_lblExplanation->text(),
              "Use this screen to test the currently selected com port.  The com port can be "
              "tested by performing a loop back test.  Normally this is accomplished by "
              "connecting pin 2 to pin 3 of the DB connector (see help for details).");
    EXPECT_EQ(dialog.m_lblTestExplanation->text(),
              "When you click on the test button, the characters '12345' will be sent out and "
              "should be received back in.  ");

    // The whole list is compared, so a missing, extra or misplaced status fails as well.
    EXPECT_EQ(RunTest(dialog),
              (QStringList{"Status : Preparing com port.", "Status : Sending test characters.",
                           "Status : Test completed successfully."}));
    EXPECT_EQ(dialog.m_lblStatus->text(), "Status : Test completed successfully.");
    EXPECT_EQ(dialog.m_edtCharsSent->text(), "12345");
    EXPECT_EQ(dialog.m_edtCharsReceived->text(), "12345");
    // A successful run keeps the port open, which is why the next run has no "Preparing com port."
    // status.
    EXPECT_TRUE(dialog.Test().IsPortOpen());

    // The second test reuses the open port.
    EXPECT_EQ(RunTest(dialog), (QStringList{"Status : Sending test characters.",
                                            "Status : Test completed successfully."}));
    EXPECT_EQ(dialog.m_edtCharsReceived->text(), "12345");
    EXPECT_TRUE(prompts.TakeShown().isEmpty());

    dialog.m_btnHelp->click();
    ASSERT_NE(dialog.HelpWindow(), nullptr);
    EXPECT_EQ(dialog.HelpWindow()->ShownContext(), 180);
    dialog.HelpWindow()->close();
    CloseAndWait(dialog);
}

TEST_F(ToolsDialogs, LoopbackOnAPseudoTerminal) {
    sim::SimConfig config;
    config.Loopback = true;
    sim::SimServer server(config);
    QString path, error;
    ASSERT_TRUE(server.StartPty(&path, &error)) << error.toStdString();
    // StartPty has filled in the path, which goes in as the serial device. COM port 5 only has to
    // be other than 0 to make the channel serial.
    TfrmTestComPort dialog(TCommTask::DataDistribution, {5, 19200, {}, {}, false, path}, prompts,
                           HelpFolder);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Test Data Distribution Com Port ");
    // The statuses are not compared here; the final label and the received characters decide.
    RunTest(dialog);
    EXPECT_EQ(dialog.m_lblStatus->text(), "Status : Test completed successfully.");
    EXPECT_EQ(dialog.m_edtCharsReceived->text(), "12345");
    EXPECT_TRUE(prompts.TakeShown().isEmpty());
    CloseAndWait(dialog);
}

TEST_F(ToolsDialogs, LoopbackAgainstASilentEndpointWarnsAndClosesThePort) {
    // The system completes connections to a listening socket before the program takes them, so
    // opening and sending succeed and only the echo is missing.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    TfrmTestComPort dialog(TCommTask::DataAcquisition,
                           Tcp("127.0.0.1", QString::number(silent.serverPort())), prompts,
                           HelpFolder);
    dialog.show();
    RunTest(dialog);
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"W: The characters sent were not received.  Check your com port "
                          "settings and make sure you are properly configured for loop back."});
    EXPECT_EQ(dialog.m_lblStatus->text(), "Status : Error receiving data from com port.");
    EXPECT_EQ(dialog.m_edtCharsSent->text(), "12345");
    EXPECT_EQ(dialog.m_edtCharsReceived->text(), "");
    // Unlike a success, a failed run closes the port, so the next test would open it anew.
    EXPECT_FALSE(dialog.Test().IsPortOpen());
    // The endpoint did get the five characters.
    ASSERT_TRUE(silent.hasPendingConnections() || silent.waitForNewConnection(5000));
    // The connection has been waiting with its data since the run. What was sent before the dialog
    // closed its end can still be read.
    QTcpSocket* peer = silent.nextPendingConnection();
    QByteArray got;
    // Whether the wait succeeded is not checked itself, since the comparison below shows what did
    // arrive.
    [[maybe_unused]] const bool arrived = QTest::qWaitFor(
        [&] {
            peer->waitForReadyRead(50);
            // TCP may deliver the five characters in pieces, so they are gathered until all are
            // there.
            got += peer->readAll();
            return got.size() >= 5;
        },
        5000);
    EXPECT_EQ(got, "12345");
    CloseAndWait(dialog);
}

TEST_F(ToolsDialogs, LoopbackOnAPortThatDoesNotExist) {
    // COM port 7 makes the channel serial, and the device path is one that cannot be opened.
    TfrmTestComPort dialog(TCommTask::DataAcquisition,
                           {7, 9600, {}, {}, false, "/dev/no-such-serial-device"}, prompts,
                           HelpFolder);
    dialog.show();
    // The run ends at the failed opening, without a "Sending test characters." status.
    EXPECT_EQ(RunTest(dialog),
              (QStringList{"Status : Preparing com port.", "Status : Error opening com port."}));
    // The warning names the COM port number, not the device path.
    EXPECT_EQ(prompts.TakeShown(), QStringList{"W: Unable to open the com port 7."});
    EXPECT_FALSE(dialog.Test().IsPortOpen());
    // Closing with nothing open closes at once.
    dialog.m_btnClose->click();
    // Checked without a wait, in contrast to CloseAndWait().
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
