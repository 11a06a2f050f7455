// pollara-cli version and dump, run as programs against pollara-sim.
#include "sim/SimServer.h"
#include "support/CliTestSupport.h"

#include <gtest/gtest.h>

namespace pollara {
namespace {

using test::CliRun;
using test::RunCli;

// Starts one simulated display per test and compares what the version and dump commands print, and
// how they exit, with the server's memory and the faults set on it. SetUp has to start the server
// before writing the environment file, which carries the port the server was given. The file lists
// no display, so the commands work from the address on the command line alone.
class CliProgram : public test::CliTest {
  protected:
    void SetUp() override {
        sim::SimDisplay display;
        display.Address = "01";
        display.Firmware = "1.3.3";
        config.Displays.push_back(display);
        server = std::make_unique<sim::SimServer>(config);
        QString error;
        ASSERT_TRUE(server->StartTcp(0, &error)) << error.toStdString();
        TEnvironmentData environment;
        environment.Acquisition = {0,     9600, "127.0.0.1", QString::number(server->TcpPort()),
                                   false, {}};
        test::WriteEnvironmentFile(m_home.path(), environment);
    }
    sim::SimConfig config;
    std::unique_ptr<sim::SimServer> server;
};

TEST_F(CliProgram, VersionPrintsTheFirmwareVersion) {
    // The address 1 reaches the unit configured as 01.
    const CliRun run = RunCli({"version", "--home", m_home.path(), "1"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, "1.3.3\n");
}

TEST_F(CliProgram, DumpPrintsBothBlocks) {
    // 40h and 21h are the 64 and 33 in the headings. With 32 bytes to a row, 64 gives two full
    // rows and 33 leaves a last row of a single byte.
    server->SetProgBlockLengths("01", 0x40, 0x21);
    const CliRun run = RunCli({"dump", "--home", m_home.path(), "1"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    QByteArray system, userSetup;
    ASSERT_TRUE(server->ProgMemory("01", &system, &userSetup));
    const QByteArray expected = "SYSTEM 1000 64\n" + system.left(32).toHex() + "\n" +
                                system.mid(32).toHex() + "\n" + "USERSETUP 2000 33\n" +
                                userSetup.left(32).toHex() + "\n" + userSetup.mid(32).toHex() +
                                "\n";
    EXPECT_EQ(run.Out, expected);
    EXPECT_EQ(system.left(4).toHex(), "1114171a"); // lower-case hex of the unit's first bytes
}

TEST_F(CliProgram, FailuresPrintTheSessionsMessage) {
    struct Case {
        const char* command;
        sim::ProgFault fault;
        const char* message;
    };
    const Case cases[] = {
        {"version", sim::ProgFault::Silent, "Unit is not responding."},
        {"dump", sim::ProgFault::Error, "Unit is not in Program Mode."},
    };
    for (const Case& c : cases) {
        // The server is shared by the cases; setting a fault replaces the one of the case before.
        server->SetProgFault("01", c.fault);
        const CliRun run = RunCli({c.command, "--home", m_home.path(), "1"});
        EXPECT_EQ(run.ExitCode, 1) << c.command;
        // Nothing may reach the standard output on a failure, so a script cannot take a message
        // for a version or a dump.
        EXPECT_TRUE(run.Out.isEmpty()) << c.command;
        EXPECT_TRUE(run.Err.contains(c.message)) << run.Err.toStdString();
    }
}

TEST_F(CliProgram, RefusesABadAddress) {
    const CliRun run = RunCli({"version", "--home", m_home.path(), "seven"});
    // Only a non-zero code is asked for; which one is left open.
    EXPECT_NE(run.ExitCode, 0);
    EXPECT_TRUE(run.Err.contains("address")) << run.Err.toStdString();
}

} // namespace
} // namespace pollara
