// The device commands against an in-process simulated display network: what reaches the
// displays, what the user is told, and the line lent to them by a running poll as jobs of the
// line's owner.
#include "fieldcomm/DataPollThread.h"
#include "lines/DeviceCommands.h"
#include "lines/LineJobs.h"
#include "sim/SimServer.h"
#include "support/CoreApplication.h"
#include "support/DisplayFixtures.h"
#include "support/ScriptedPrompts.h"
#include "workspace/BackgroundWork.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

#include <gtest/gtest.h>

namespace pollara {
namespace {

// Each test gets its own simulated network, command object and display lists. A command is judged
// from three sides: its return value, the frames the server received and the texts the scripted
// prompts were shown.
class DeviceCommandsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pollara::test::EnsureCoreApplication(); }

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
        // Port 0 lets the system pick a free one, so the settings can only be filled in after the
        // server has started.
        ASSERT_TRUE(server->StartTcp(0, &error)) << error.toStdString();
        settings = {0, 9600, "127.0.0.1", QString::number(server->TcpPort()), false, {}};
        commands = std::make_unique<TDeviceCommands>(settings, prompts);
        // No settling pause, to keep the tests quick. The acknowledge timeout bounds how long a
        // command waits for a display that stays silent.
        commands->Timing.OpenSettleMs = 0;
        commands->Timing.AcknowledgeTimeoutMs = 1500;

        // 001 and 03 are counting displays, 03 inactive, and 02 is a timer. The tests rely on this
        // layout: Display(dtCounting, 1) is the inactive 03, as the index is the place in the list
        // and not the address.
        lists[dtCounting].push_back(test::MakeDisplay(dtCounting, "001"));
        lists[dtCounting].push_back(test::MakeDisplay(dtCounting, "03"));
        lists[dtCounting].back()->Active = false;
        lists[dtTimer].push_back(test::MakeDisplay(dtTimer, "02"));
    }

    TTarsaSeriesDisplay& Display(int type, size_t index) { return *lists[type][index]; }

    // The grid row's Reset as the window gives it: the question, then the command.
    bool ResetRow(TTarsaSeriesDisplay& display) {
        // The command runs only if the question was passed, so a refusal or a No leaves the line
        // untouched.
        return commands->MayResetRow(display) && commands->ResetFromRow(display);
    }
    bool ResetAllAsked() {
        return prompts.ConfirmYes(commandtext::ConfirmResetAll) && commands->ResetAll(lists);
    }

    // The frames the network received, without their checksums, as text.
    QStringList Received() const {
        // Drops the leading 01 byte and the last three, the carriage return and two checksum
        // characters. The 11 bytes of a reset for 001 become mid(1, 7), "T001:IR".
        QStringList frames;
        for (const QByteArray& frame : server->ReceivedFrames())
            frames << QString::fromLatin1(frame.mid(1, frame.size() - 4));
        return frames;
    }

    std::unique_ptr<sim::SimServer> server;
    ChannelSettings settings;
    TScriptedPrompts prompts;
    // Declared after the prompts it reports to, so it is destroyed before them.
    std::unique_ptr<TDeviceCommands> commands;
    TAcqDisplayLists lists;
};

TEST_F(DeviceCommandsTest, ResetFromRowIsAcknowledged) {
    ASSERT_TRUE(ResetRow(Display(dtCounting, 0)));
    ASSERT_TRUE(server->WaitForFrames(1, 5000));
    const std::vector<QByteArray> frames = server->ReceivedFrames();
    // In order: 01, the text "T001:IR", a carriage return and the checksum as the two characters
    // "38". fromHex skips the blank.
    EXPECT_EQ(frames[0], QByteArray::fromHex("0154303031 3A49520D3338"));
    EXPECT_EQ(prompts.TakeShown(), QStringList{"Q: Are you sure you want to reset display 001?"});
}

TEST_F(DeviceCommandsTest, RowRefusalsSendNothing) {
    // An inactive display and one without version information are refused with the same notice,
    // and the user is not asked the question at all.
    EXPECT_FALSE(ResetRow(Display(dtCounting, 1))); // inactive
    Display(dtTimer, 0).VersionInfoObtained = false;
    EXPECT_FALSE(ResetRow(Display(dtTimer, 0)));
    const QString notReady = "I: In order to be able to reset a display, the display must have "
                             "been scanned for version information and it must be active.";
    EXPECT_EQ(prompts.TakeShown(), (QStringList{notReady, notReady}));

    // A No ends it quietly: the question is the only text shown.
    prompts.Answers = {PromptAnswer::No};
    EXPECT_FALSE(ResetRow(Display(dtCounting, 0)));
    EXPECT_EQ(prompts.TakeShown(), (QStringList{"Q: Are you sure you want to reset display 001?"}));
    EXPECT_TRUE(server->ReceivedFrames().empty());
}

TEST_F(DeviceCommandsTest, RefusedResetQuotesTheByte) {
    // The display does answer, but with 15 hex, the negative acknowledgement, instead of the
    // expected byte. The first text shown is the question, the second the warning that quotes that
    // byte.
    server->SetFault("001", sim::Fault::RefuseCommands);
    EXPECT_FALSE(ResetRow(Display(dtCounting, 0)));
    const QStringList shown = prompts.TakeShown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1],
              "W: The response acknowledging a successfull reset was not received from "
              "display001.  Check your display to see if it was reset, and then try again "
              "if necessary.  Error: Response came back with unexpected value : \x15");
}

TEST_F(DeviceCommandsTest, ResetAllGoesInTypeAndListOrderAndExportsEveryRow) {
    QStringList exported;
    // The hook is called for each row of the lists, whether or not a reset is sent to it: 03 is
    // exported although no frame goes to it.
    commands->ExportOnReset = [&](TTarsaSeriesDisplay& display) {
        exported << display.DisplayAddress;
    };
    ASSERT_TRUE(ResetAllAsked());
    EXPECT_EQ(Received(), (QStringList{"T001:IR", "T02:IR"}));
    EXPECT_EQ(exported, (QStringList{"001", "03", "02"})); // the inactive one too
    // One question covers the whole run; the rows do not ask again.
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"Q: Are you sure you want to reset all of the displays?"});

    // One display refusing does not stop the run; the run reports the failure.
    server->ClearReceived();
    // 001 refuses, yet 02 still gets its frame. The two texts are the question and a single
    // warning, and one failed display is enough to make the result false.
    server->SetFault("001", sim::Fault::RefuseCommands);
    EXPECT_FALSE(ResetAllAsked());
    EXPECT_EQ(Received(), (QStringList{"T001:IR", "T02:IR"}));
    EXPECT_EQ(prompts.TakeShown().size(), 2);

    // Cancel counts like No: nothing is sent.
    prompts.Answers = {PromptAnswer::Cancel};
    server->ClearReceived();
    EXPECT_FALSE(ResetAllAsked());
    EXPECT_TRUE(server->ReceivedFrames().empty());
}

TEST_F(DeviceCommandsTest, TriggerTellsTheOutcome) {
    // The input number goes into the frame as it is, so input 2 of display 02 becomes "T02:I2".
    ASSERT_TRUE(commands->TriggerInput(&Display(dtTimer, 0), 2));
    EXPECT_EQ(Received(), QStringList{"T02:I2"});
    EXPECT_EQ(prompts.TakeShown(), QStringList{"I: Input 2 was successfully triggered!"});

    // The command gives up after the acknowledge timeout from SetUp. No byte came in, which is why
    // the text ends in a count of 0.
    server->SetFault("02", sim::Fault::Silent);
    EXPECT_FALSE(commands->TriggerInput(&Display(dtTimer, 0), 1));
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"W: Unit 02 is not responding.  Check your display to see if the input "
                          "was triggered, and then try again if necessary.  Error: Timeout trying "
                          "to get response: response never received.  InBuffCount: 0"});
}

TEST_F(DeviceCommandsTest, UserValueReachesItsSubDisplay) {
    TTarsaSeriesDisplay& display = Display(dtCounting, 0);
    // The index follows the address after a semicolon and the value follows the D, giving
    // "T001;2:DLOT 42".
    display.UserDefinedDispIndex = 2;
    display.UserDefinedValue = "LOT 42";
    ASSERT_TRUE(commands->WriteUserValue(display));
    EXPECT_EQ(Received(), QStringList{"T001;2:DLOT 42"});
    QString shown;
    sim::SimDisplay state;
    ASSERT_TRUE(server->Display("001", state, &shown));
    EXPECT_EQ(shown, "LOT 42");
    // Unlike a trigger, a written value is not reported to the user when it succeeds.
    EXPECT_TRUE(prompts.TakeShown().isEmpty());

    server->SetFault("001", sim::Fault::RefuseCommands);
    EXPECT_FALSE(commands->WriteUserValue(display));
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"W: The response acknowledging a successfull modification of the user "
                          "defined variable was not received from display001.  Check your display "
                          "to see if it was indeed changed, and then try again if necessary.  "
                          "Error: Response came back with unexpected value : \x15"});
}

// A character Windows-1252 cannot carry is refused before the line is borrowed; the euro
// sign goes out as its one byte.
TEST_F(DeviceCommandsTest, UserValueGoesOutInWindows1252) {
    TTarsaSeriesDisplay& display = Display(dtCounting, 0);
    display.UserDefinedValue = QString::fromUtf16(u"5 \u03a9");
    EXPECT_FALSE(commands->WriteUserValue(display));
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{QString::fromUtf16(u"I: The user defined value cannot hold the character "
                                             u"\"\u03a9\": the display shows only the characters "
                                             u"of the Windows-1252 code page.")});
    // The refusal comes before anything is encoded for the line; no substitute character is sent
    // in its place.
    EXPECT_TRUE(server->ReceivedFrames().empty());

    display.UserDefinedValue = QString::fromUtf16(u"\u20ac5");
    ASSERT_TRUE(commands->WriteUserValue(display));
    ASSERT_TRUE(server->WaitForFrames(1, 5000));
    // The eleven bytes after the leading 01 are "T001;0:D", the euro sign as 80 hex, the 5 and the
    // carriage return. The literal is split because a hex escape takes every hex digit that
    // follows, so "\x805" would be one character too large for a byte.
    EXPECT_EQ(server->ReceivedFrames()[0].mid(1, 11), QByteArray("T001;0:D\x80"
                                                                 "5\r"));
    // The text the job is refused with when the poll does not let go of the line in time.
    EXPECT_EQ(commandtext::UserValuePause,
              "Unable to interrupt the data acquisition task to set the user defined value.  "
              "Please try again.");
}

TEST_F(DeviceCommandsTest, ChannelThatDoesNotOpen) {
    // The settings still name the port that has just been closed, so opening the channel fails.
    // Neither command asks a question first, which leaves one warning from each.
    server->Stop();
    EXPECT_FALSE(commands->WriteUserValue(Display(dtCounting, 0)));
    EXPECT_FALSE(commands->TriggerInput(&Display(dtCounting, 0), 1));
    const QStringList shown = prompts.TakeShown();
    ASSERT_EQ(shown.size(), 2);
    // Only the beginning and the end are compared, because the port number between them differs
    // from run to run.
    EXPECT_TRUE(shown[0].startsWith("W: An error occurred while trying to send the user defined "
                                    "value: cannot open TCP 127.0.0.1:"))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith(": ")) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].startsWith("W: An error occurred while trying to trigger the input: "));
}

// A job that cannot have the line in time is refused with the command's own text, and
// nothing is sent.
TEST_F(DeviceCommandsTest, ACommandThatCannotHaveTheLineInTimeIsRefused) {
    TLineOwner line(QStringLiteral("Data Poll"));
    std::mutex held;
    // Locked before the first job is submitted, so that job is sure to block and keep the line
    // busy until the unlock below.
    std::unique_lock hold(held);
    TLineJob busy;
    busy.Work = [&](bool) {
        std::lock_guard wait(held); // until the test lets go
        return TJobOutcome{true, {}};
    };
    const auto first = line.Submit(std::move(busy));
    TCommandTiming timing;
    // The test holds the line for at least 100 ms, twice this limit, so the time is up before the
    // line becomes free. A shorter hold could let the second job run.
    timing.PauseTimeoutMs = 50;
    // ResetRow would begin by asking its question, so the empty prompts at the end show that the
    // work was never called, not merely that nothing was sent.
    const auto reply = line.Submit(CommandJob(
        timing, [&] { return ResetRow(Display(dtCounting, 0)); }, commandtext::RowPause));
    QTest::qWait(100);
    hold.unlock();
    ASSERT_TRUE(reply->Wait(5000));
    EXPECT_EQ(reply->GetState(), TLineReply::State::Refused);
    EXPECT_EQ(reply->Outcome().Message, commandtext::RowPause);
    // The refusal concerns only the waiting job; the one that held the line ends normally.
    EXPECT_EQ(first->GetState(), TLineReply::State::Done);
    EXPECT_TRUE(prompts.TakeShown().isEmpty());
    EXPECT_TRUE(server->ReceivedFrames().empty());
}

// A running poll lends its line to a command given to the line's owner, and takes it back; a
// poll the user paused is left as it is.
TEST_F(DeviceCommandsTest, RunningPollLendsItsLine) {
    QTemporaryDir home;
    // The workspace gets prompts of its own, so that the texts counted below come from the command
    // alone.
    TScriptedPrompts workspacePrompts;
    TWorkspace workspace(home.path(), workspacePrompts);
    ASSERT_TRUE(workspace.OpenLogs());
    workspace.Environment.Acquisition = settings;
    workspace.AcqDisplayLists()[dtCounting].push_back(test::MakeDisplay(dtCounting, "001"));
    workspace.AcqPlay(dtCounting);
    // The worker opens its channel on the line's thread; Running follows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return workspace.AcqStatus() == TWorkspace::RunStatus::Running; }, 10000));
    // Waits until the pass count has gone beyond 0. The poll has then really used the line before
    // the command asks for it.
    ASSERT_TRUE(workspace.WaitForAcqPass(0, 10000));

    // The question is asked here on the test's thread, but the reset runs as a job of the line's
    // owner, so its prompts go through this wrapper.
    TThreadPrompts threadPrompts(prompts, &workspace);
    TDeviceCommands borrowing(settings, threadPrompts);
    borrowing.Timing.OpenSettleMs = 0;
    // Spy and handler are connected before the job is given, as the first signal could otherwise
    // be missed. The handler reads the panel text at the moment of each change, which a look
    // afterwards could not recover.
    QSignalSpy borrowed(&workspace, &TWorkspace::AcqLineBorrowedChanged);
    QStringList panelWhileBorrowed;
    QObject::connect(&workspace, &TWorkspace::AcqLineBorrowedChanged,
                     [&] { panelWhileBorrowed << workspace.AcqPanelText(); });
    TTarsaSeriesDisplay& display = *workspace.AcqDisplayLists()[dtCounting][0];
    // Asked before the job is submitted, so the poll keeps its line while the user is still
    // deciding.
    ASSERT_TRUE(borrowing.MayResetRow(display));
    auto reply = workspace.SubmitAcqJob(CommandJob(
        borrowing.Timing, [&] { return borrowing.ResetFromRow(display); }, commandtext::RowPause));
    // Both conditions are needed: the reply can be finished before the signal that the line was
    // given back has arrived.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return reply->IsFinished() && borrowed.size() == 2; }, 10000));
    EXPECT_TRUE(reply->Outcome().Ok);
    EXPECT_EQ(prompts.TakeShown(), QStringList{"Q: Are you sure you want to reset display 001?"});
    // The signal carries true when the line is lent and false when it is taken back. The panel
    // shows Paused and then Running in step with it.
    EXPECT_EQ(borrowed[0][0].toBool(), true);
    EXPECT_EQ(borrowed[1][0].toBool(), false);
    EXPECT_EQ(panelWhileBorrowed, (QStringList{"DA: Paused", "DA: Running"}));
    EXPECT_TRUE(workspace.DataPollRunning());
    // The poll goes on with its own channel.
    const uint64_t passes = workspace.AcqPassCount();
    // Passes counted before this point do not satisfy the wait; the poll has to complete another
    // one after the loan.
    EXPECT_TRUE(workspace.WaitForAcqPass(passes, 10000));

    // Paused by the user: the command neither resumes nor pauses it again.
    workspace.AcqPause();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return workspace.AcqStatus() == TWorkspace::RunStatus::Paused; }, 10000));
    // Forgets the two signals of the first loan, so that whatever the spy holds later comes from
    // the command given during the pause.
    borrowed.clear();
    reply = workspace.SubmitAcqJob(
        CommandJob(borrowing.Timing, [&] { return borrowing.TriggerInput(&display, 1); }, {}));
    // The job refers to locals of this test, so it must have finished before they go out of scope.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->IsFinished(); }, 10000));
    EXPECT_TRUE(reply->Outcome().Ok);
    // Leaves time for a late signal to be delivered; checked at once, the empty spy would prove
    // little.
    QTest::qWait(50);
    EXPECT_TRUE(borrowed.isEmpty());
    EXPECT_EQ(workspace.AcqStatus(), TWorkspace::RunStatus::Paused);
    EXPECT_EQ(workspace.AcqPanelText(), "DA: Paused");
    workspace.AcqStop();
}

// Whether a display takes a user defined value, and how long it may be: one rule for the
// window's field and pollara-cli.
TEST(UserValueRule, FirmwareAndSubDisplayDecide) {
    // An empty Limit means that the display takes no user value at all; otherwise it is the
    // greatest length allowed.
    struct Case {
        uint8_t Minor, Release;
        bool HasSubDisplay;
        int Size;
        std::optional<int> Limit;
    };
    // Firmware 1.2.9 is too old and 1.3.0 is enough, but only with a sub-display. The size is held
    // between 1 and 64: 0 becomes 1 and 200 becomes 64. Minor 10 must compare as a number, since
    // as text it would sort before 3.
    const Case cases[] = {
        {2, 9, true, 8, std::nullopt},
        {3, 0, false, 8, std::nullopt},
        {3, 0, true, 8, 8},
        {3, 3, true, 0, 1},
        {10, 0, true, 200, 64},
    };
    for (const Case& c : cases) {
        auto display = test::MakeDisplay(dtProduction, "02", 1, c.Minor, c.Release);
        display->HasUserDefinedDisplay = c.HasSubDisplay;
        display->UserDefinedDispSize = c.Size;
        // The two numbers are cast to int for the message because a uint8_t would be printed as a
        // character.
        EXPECT_EQ(UserValueLimit(display->Snapshot()), c.Limit)
            << "1." << int(c.Minor) << '.' << int(c.Release);
    }
}

} // namespace
} // namespace pollara
