// The device commands against an in-process simulated display network: what reaches the
// displays, what the user is told, and the lending of the acquisition line by a running poll.
#include "support/CoreApplication.h"
#include "app/BackgroundWork.h"
#include "app/DeviceCommands.h"
#include "app/Workspace.h"
#include "app/WorkspacePollLender.h"
#include "fieldcomm/DataPollThread.h"
#include "sim/SimServer.h"
#include "support/DisplayFixtures.h"
#include "support/ScriptedPrompts.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pollara {
namespace {

// The lender of a stopped poll that keeps count, or refuses when told to.
class CountingLender : public TPollLender {
public:
    bool Refuse = false;
    int Pauses = 0;
    int Resumes = 0;
    bool PauseDataPoll(const QString& message, bool& pausedHere) override {
        pausedHere = !Refuse;
        if (Refuse) {
            Prompts->Information(message);
            return false;
        }
        ++Pauses;
        return true;
    }
    void ResumeDataPoll(bool pausedHere) override { Resumes += pausedHere ? 1 : 0; }
    bool PollChannelOpen() const override { return Refuse; }
    TPrompts* Prompts = nullptr;
};

class DeviceCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pollara::test::EnsureCoreApplication();
    }

    void SetUp() override {
        sim::SimConfig config;
        for (const char* address : {"001", "02", "03"}) {
            sim::SimDisplay display;
            display.Address = address;
            display.Motion = sim::Motion::Fixed;
            display.Values[0] = "7";
            config.Displays.push_back(display);
        }
        server = std::make_unique<sim::SimServer>(config);
        QString error;
        ASSERT_TRUE(server->StartTcp(0, &error)) << error.toStdString();
        settings = {0, 9600, "127.0.0.1", QString::number(server->TcpPort()), false, {}};
        lender.Prompts = &prompts;
        commands = std::make_unique<TDeviceCommands>(settings, prompts, lender);
        commands->Timing.OpenSettleMs = 0;
        commands->Timing.AcknowledgeTimeoutMs = 1500;

        lists[dtCounting].push_back(test::MakeDisplay(dtCounting, "001"));
        lists[dtCounting].push_back(test::MakeDisplay(dtCounting, "03"));
        lists[dtCounting].back()->Active = false;
        lists[dtTimer].push_back(test::MakeDisplay(dtTimer, "02"));
    }

    TTarsaSeriesDisplay& Display(int type, size_t index) { return *lists[type][index]; }

    // The frames the network received, without their checksums, as text.
    QStringList Received() const {
        QStringList frames;
        for (const QByteArray& frame : server->ReceivedFrames())
            frames << QString::fromLatin1(frame.mid(1, frame.size() - 4));
        return frames;
    }

    std::unique_ptr<sim::SimServer> server;
    ChannelSettings settings;
    TScriptedPrompts prompts;
    CountingLender lender;
    std::unique_ptr<TDeviceCommands> commands;
    TAcqDisplayLists lists;
};

TEST_F(DeviceCommandsTest, ResetFromRowIsAcknowledged) {
    ASSERT_TRUE(commands->ResetFromRow(Display(dtCounting, 0)));
    ASSERT_TRUE(server->WaitForFrames(1, 5000));
    const std::vector<QByteArray> frames = server->ReceivedFrames();
    EXPECT_EQ(frames[0], QByteArray::fromHex("0154303031 3A49520D3338"));
    EXPECT_EQ(prompts.TakeShown(), QStringList{"Q: Are you sure you want to reset display 001?"});
    EXPECT_EQ(lender.Pauses, 1);
    EXPECT_EQ(lender.Resumes, 1);
}

TEST_F(DeviceCommandsTest, RowRefusalsSendNothing) {
    EXPECT_FALSE(commands->ResetFromRow(Display(dtCounting, 1))); // inactive
    Display(dtTimer, 0).VersionInfoObtained = false;
    EXPECT_FALSE(commands->ResetFromRow(Display(dtTimer, 0)));
    const QString notReady = "I: In order to be able to reset a display, the display must have "
                             "been scanned for version information and it must be active.";
    EXPECT_EQ(prompts.TakeShown(), (QStringList{notReady, notReady}));

    prompts.Answers = {PromptAnswer::No};
    EXPECT_FALSE(commands->ResetFromRow(Display(dtCounting, 0)));
    lender.Refuse = true;
    EXPECT_FALSE(commands->ResetFromRow(Display(dtCounting, 0)));
    EXPECT_EQ(prompts.TakeShown(),
              (QStringList{"Q: Are you sure you want to reset display 001?",
                           "Q: Are you sure you want to reset display 001?",
                           "I: Unable to interrupt the data acquisition task for reset.  Please try "
                           "reseting this display again."}));
    EXPECT_EQ(lender.Pauses, 0);
    EXPECT_TRUE(server->ReceivedFrames().empty());
}

TEST_F(DeviceCommandsTest, RefusedResetQuotesTheByte) {
    server->SetFault("001", sim::Fault::RefuseCommands);
    EXPECT_FALSE(commands->ResetFromRow(Display(dtCounting, 0)));
    const QStringList shown = prompts.TakeShown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], "W: The response acknowledging a successfull reset was not received from "
                        "display001.  Check your display to see if it was reset, and then try again "
                        "if necessary.  Error: Response came back with unexpected value : \x15");
    EXPECT_EQ(lender.Resumes, 1);
}

TEST_F(DeviceCommandsTest, ResetAllGoesInTypeAndListOrderAndExportsEveryRow) {
    QStringList exported;
    commands->ExportOnReset = [&](TTarsaSeriesDisplay& display) { exported << display.DisplayAddress; };
    ASSERT_TRUE(commands->ResetAll(lists));
    EXPECT_EQ(Received(), (QStringList{"T001:IR", "T02:IR"}));
    EXPECT_EQ(exported, (QStringList{"001", "03", "02"})); // the inactive one too
    EXPECT_EQ(prompts.TakeShown(), QStringList{"Q: Are you sure you want to reset all of the displays?"});

    // One display refusing does not stop the run; the run reports the failure.
    server->ClearReceived();
    server->SetFault("001", sim::Fault::RefuseCommands);
    EXPECT_FALSE(commands->ResetAll(lists));
    EXPECT_EQ(Received(), (QStringList{"T001:IR", "T02:IR"}));
    EXPECT_EQ(prompts.TakeShown().size(), 2);

    prompts.Answers = {PromptAnswer::Cancel};
    server->ClearReceived();
    EXPECT_FALSE(commands->ResetAll(lists));
    EXPECT_TRUE(server->ReceivedFrames().empty());
}

TEST_F(DeviceCommandsTest, TriggerTellsTheOutcome) {
    ASSERT_TRUE(commands->TriggerInput(&Display(dtTimer, 0), 2));
    EXPECT_EQ(Received(), QStringList{"T02:I2"});
    EXPECT_EQ(prompts.TakeShown(), QStringList{"I: Input 2 was successfully triggered!"});

    server->SetFault("02", sim::Fault::Silent);
    EXPECT_FALSE(commands->TriggerInput(&Display(dtTimer, 0), 1));
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"W: Unit 02 is not responding.  Check your display to see if the input "
                          "was triggered, and then try again if necessary.  Error: Timeout trying "
                          "to get response: response never received.  InBuffCount: 0"});
    EXPECT_EQ(lender.Resumes, 2);
}

TEST_F(DeviceCommandsTest, UserValueReachesItsSubDisplay) {
    TTarsaSeriesDisplay& display = Display(dtCounting, 0);
    display.UserDefinedDispIndex = 2;
    display.UserDefinedValue = "LOT 42";
    ASSERT_TRUE(commands->WriteUserValue(display));
    EXPECT_EQ(Received(), QStringList{"T001;2:DLOT 42"});
    QString shown;
    sim::SimDisplay state;
    ASSERT_TRUE(server->Display("001", state, &shown));
    EXPECT_EQ(shown, "LOT 42");
    EXPECT_TRUE(prompts.TakeShown().isEmpty());

    server->SetFault("001", sim::Fault::RefuseCommands);
    EXPECT_FALSE(commands->WriteUserValue(display));
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"W: The response acknowledging a successfull modification of the user "
                          "defined variable was not received from display001.  Check your display "
                          "to see if it was indeed changed, and then try again if necessary.  "
                          "Error: Response came back with unexpected value : \x15"});
}

TEST_F(DeviceCommandsTest, ChannelThatDoesNotOpen) {
    server->Stop();
    EXPECT_FALSE(commands->WriteUserValue(Display(dtCounting, 0)));
    EXPECT_FALSE(commands->TriggerInput(&Display(dtCounting, 0), 1));
    const QStringList shown = prompts.TakeShown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith("W: An error occurred while trying to send the user defined "
                                    "value: cannot open TCP 127.0.0.1:"))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith(": ")) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].startsWith("W: An error occurred while trying to trigger the input: "));
    EXPECT_EQ(lender.Resumes, 2); // the line is given back on every way out
}

// A running poll lends its line to a command run off the workspace's thread, and takes it
// back; a poll the user paused is left as it is.
TEST_F(DeviceCommandsTest, RunningPollLendsItsLine) {
    QTemporaryDir home;
    TScriptedPrompts workspacePrompts;
    TWorkspace workspace(home.path(), workspacePrompts);
    ASSERT_TRUE(workspace.OpenLogs());
    workspace.Environment.Acquisition = settings;
    workspace.AcqDisplayLists()[dtCounting].push_back(test::MakeDisplay(dtCounting, "001"));
    workspace.AcqPlay(dtCounting);
    // The worker opens its channel on its own thread; Running follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.AcqStatus() == TWorkspace::RunStatus::Running; }, 10000));
    TDataPollThread* poll = workspace.DataPollThread();
    ASSERT_TRUE(poll->WaitForPass(0, 10000));

    TThreadPrompts threadPrompts(prompts, &workspace);
    TWorkspacePollLender workspaceLender(workspace, threadPrompts);
    TDeviceCommands borrowing(settings, threadPrompts, workspaceLender);
    borrowing.Timing.OpenSettleMs = 0;
    QSignalSpy borrowed(&workspace, &TWorkspace::AcqLineBorrowedChanged);
    QStringList panelWhileBorrowed;
    QObject::connect(&workspace, &TWorkspace::AcqLineBorrowedChanged, [&] {
        panelWhileBorrowed << workspace.AcqPanelText();
    });
    bool reset = false;
    RunInBackground([&] { reset = borrowing.ResetFromRow(*workspace.AcqDisplayLists()[dtCounting][0]); });
    EXPECT_TRUE(reset);
    EXPECT_EQ(prompts.TakeShown(), QStringList{"Q: Are you sure you want to reset display 001?"});
    ASSERT_EQ(borrowed.size(), 2);
    EXPECT_EQ(borrowed[0][0].toBool(), true);
    EXPECT_EQ(borrowed[1][0].toBool(), false);
    EXPECT_EQ(panelWhileBorrowed, (QStringList{"DA: Paused", "DA: Running"}));
    EXPECT_EQ(poll->RunState.load(), rsRunning);
    // The poll goes on with its own channel.
    const uint64_t passes = poll->PassCount();
    EXPECT_TRUE(poll->WaitForPass(passes, 10000));

    // While one command has the line (one from pollara-cli, say), another is refused: two
    // conversations never share the line.
    bool firstPaused = false;
    bool secondPaused = true;
    RunInBackground([&] {
        ASSERT_TRUE(workspaceLender.PauseDataPoll("first refused", firstPaused));
        TWorkspacePollLender second(workspace, threadPrompts);
        EXPECT_FALSE(second.PauseDataPoll("second refused", secondPaused));
        workspaceLender.ResumeDataPoll(firstPaused);
    });
    EXPECT_TRUE(firstPaused);
    EXPECT_FALSE(secondPaused);
    EXPECT_EQ(prompts.TakeShown(), QStringList{"I: second refused"});
    EXPECT_EQ(poll->RunState.load(), rsRunning);

    // Paused by the user: the command neither resumes nor pauses it again.
    workspace.AcqPause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.AcqStatus() == TWorkspace::RunStatus::Paused; }, 10000));
    borrowed.clear();
    RunInBackground([&] { reset = borrowing.TriggerInput(workspace.AcqDisplayLists()[dtCounting][0].get(), 1); });
    EXPECT_TRUE(reset);
    EXPECT_TRUE(borrowed.isEmpty());
    EXPECT_EQ(poll->RunState.load(), rsPaused);
    EXPECT_EQ(workspace.AcqPanelText(), "DA: Paused");
    workspace.AcqStop();
}

} // namespace
} // namespace pollara
