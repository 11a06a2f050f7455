// pollara-cli reset, trigger and uservalue, run as a program against an in-process simulated
// display network.
#include "sim/SimServer.h"
#include "support/CliTestSupport.h"
#include "support/DisplayFixtures.h"

#include <gtest/gtest.h>

namespace pollara {
namespace {

using test::CliRun;
using test::RunCli;

// Runs the program against a simulated network and looks at three things: the exit code, the
// program's output and the frames that reached the network.
class CliDeviceCommands : public test::CliTest {
  protected:
    // The environment file is written last, since the program learns of the displays and the port
    // from that file and not from the fixture's copy. Active displays are 001 and 02; 03 is on the
    // network but switched off.
    void SetUp() override {
        sim::SimConfig config;
        for (const char* address : {"001", "02", "03"}) {
            sim::SimDisplay display;
            display.Address = address;
            display.Motion = sim::Motion::Fixed;
            config.Displays.push_back(display);
        }
        server = std::make_unique<sim::SimServer>(config);
        QString error;
        ASSERT_TRUE(server->StartTcp(0, &error)) << error.toStdString();

        environment.Acquisition = {0,     9600, "127.0.0.1", QString::number(server->TcpPort()),
                                   false, {}};
        environment.AcqDisplays[dtCounting].push_back(test::MakeDisplay(dtCounting, "001"));
        environment.AcqDisplays[dtCounting].push_back(test::MakeDisplay(dtCounting, "03"));
        environment.AcqDisplays[dtCounting].back()->Active = false;
        auto production = test::MakeDisplay(dtProduction, "02");
        production->HasUserDefinedDisplay = true;
        // Display 02 has a sub-display with index 1 that holds 8 characters. The user value tests
        // depend on both numbers.
        production->UserDefinedDispIndex = 1;
        production->UserDefinedDispSize = 8;
        environment.AcqDisplays[dtProduction].push_back(std::move(production));
        test::WriteEnvironmentFile(m_home.path(), environment);
    }

    // Puts the home directory right behind the command: "reset", "001" becomes "reset", "--home",
    // the path, "001". The list must therefore start with a command.
    CliRun Run(QStringList arguments) {
        arguments.insert(1, "--home");
        arguments.insert(2, m_home.path());
        return RunCli(arguments);
    }

    // The frames the network received, without SOH and checksum, as text.
    QStringList Received() const {
        // Drops the SOH in front and three bytes at the end, the CR and two checksum digits: a
        // frame of 11 bytes leaves the 7 characters "T001:IR".
        QStringList frames;
        for (const QByteArray& frame : server->ReceivedFrames())
            frames << QString::fromLatin1(frame.mid(1, frame.size() - 4));
        return frames;
    }

    std::unique_ptr<sim::SimServer> server;
    TEnvironmentData environment;
};

TEST_F(CliDeviceCommands, ResetByAddressAndAll) {
    CliRun run = Run({"reset", "001"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The whole frame: SOH, "T001:IR", CR and the checksum "38". The nine bytes before the
    // checksum add up to 456, and adding hex 38, which is 56, gives 512, whose low byte is zero.
    EXPECT_EQ(server->ReceivedFrames().at(0), QByteArray::fromHex("01543030313A49520D3338"));
    EXPECT_TRUE(run.Out.contains("Display 001 was reset.")) << run.Out.toStdString();

    // Forgets the frames of the first reset, so the next comparison sees those of --all alone.
    server->ClearReceived();
    run = Run({"reset", "--all"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(Received(), (QStringList{"T001:IR", "T02:IR"})); // the inactive 03 is skipped

    // An inactive display is refused with the window's message; nothing is sent.
    server->ClearReceived();
    run = Run({"reset", "03"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("the display must have been scanned for version information and "
                                 "it must be active."))
        << run.Err.toStdString();
    EXPECT_TRUE(server->ReceivedFrames().empty());

    // An address missing from the environment gets a message of its own, different from the one
    // for an inactive display.
    run = Run({"reset", "77"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("no acquisition display with the address 77"))
        << run.Err.toStdString();
    // The command wants either an address or --all; neither and both are refused.
    EXPECT_EQ(Run({"reset"}).ExitCode, 1);
    EXPECT_EQ(Run({"reset", "001", "--all"}).ExitCode, 1);
}

TEST_F(CliDeviceCommands, RefusedResetFailsWithTheByte) {
    // The simulated display now answers commands with the byte hex 15, which the program has to
    // repeat in its error text.
    server->SetFault("001", sim::Fault::RefuseCommands);
    const CliRun run = Run({"reset", "001"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("The response acknowledging a successfull reset was not received "
                                 "from display001.") &&
                run.Err.contains("Error: Response came back with unexpected value : \x15"))
        << run.Err.toStdString();
}

TEST_F(CliDeviceCommands, TriggerInput) {
    CliRun run = Run({"trigger", "02", "2"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The input number goes into the frame behind the letter I.
    EXPECT_EQ(Received(), QStringList{"T02:I2"});
    EXPECT_TRUE(run.Out.contains("Input 2 was successfully triggered!")) << run.Out.toStdString();

    server->SetFault("02", sim::Fault::RefuseCommands);
    run = Run({"trigger", "02", "1"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("Unit 02 is not responding.")) << run.Err.toStdString();
    EXPECT_EQ(Run({"trigger", "02", "3"}).ExitCode, 1);
}

TEST_F(CliDeviceCommands, UserValueIsStoredAndSent) {
    CliRun run = Run({"uservalue", "02", "LOT 42"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The 1 behind the semicolon is the index of the sub-display, and the text follows the D
    // unchanged, blank included.
    EXPECT_EQ(Received(), QStringList{"T02;1:DLOT 42"});
    QString shown;
    sim::SimDisplay state;
    ASSERT_TRUE(server->Display("02", state, &shown));
    EXPECT_EQ(shown, "LOT 42");
    // Loaded from the file again: the program runs on its own and cannot change the fixture's
    // environment, so the file shows whether the value was stored.
    TEnvironmentData saved;
    QString error;
    ASSERT_TRUE(LoadEnvironment(QDir(m_home.path()).filePath("Pollara.ini"), saved, error));
    EXPECT_EQ(saved.AcqDisplays[dtProduction][0]->UserDefinedValue, "LOT 42");

    // Longer than the sub-display, or a display without one: refused before anything is sent.
    server->ClearReceived();
    // Nine characters against the eight that the sub-display holds.
    run = Run({"uservalue", "02", "123456789"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(Run({"uservalue", "001", "X"}).ExitCode, 1);
    EXPECT_TRUE(server->ReceivedFrames().empty());

    // The value now passes the checks and is sent, but the display refuses it, so the command must
    // fail.
    server->SetFault("02", sim::Fault::RefuseCommands);
    run = Run({"uservalue", "02", "NEXT"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("modification of the user defined variable was not received from "
                                 "display02."))
        << run.Err.toStdString();

    // The window's rule: firmware before 1.3.0 takes no user defined value.
    auto older = test::MakeDisplay(dtProduction, "04", 1, 2, 9);
    older->HasUserDefinedDisplay = true;
    older->UserDefinedDispSize = 8;
    environment.AcqDisplays[dtProduction].push_back(std::move(older));
    // The program reads the file at each run, so the new display has to be written before the next
    // one.
    test::WriteEnvironmentFile(m_home.path(), environment);
    server->ClearReceived();
    run = Run({"uservalue", "04", "X"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("display 04 takes no user defined value"))
        << run.Err.toStdString();
    EXPECT_TRUE(server->ReceivedFrames().empty());
}

} // namespace
} // namespace pollara
