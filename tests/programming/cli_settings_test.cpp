// pollara-cli settings save, diff, restore and apply, run as programs against pollara-sim with
// counting displays of firmware 1.3.3 and 1.3.2, a timer, a production display and a unit that
// does not answer the programming link.
#include "fleet/SettingsSnapshot.h"
#include "sim/SimServer.h"
#include "storage/Environment.h"
#include "support/CliTestSupport.h"
#include "support/DisplayFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace pollara {
namespace {

using test::CliRun;

// Runs the settings commands end to end against five simulated displays and checks exit code,
// output, the units' memory and their count of finished writes. One table fills both the server
// and the environment file, so the two agree on types and addresses. Settings pass through a
// snapshot file, which later commands compare with the units or write back to them. The exit codes
// expected are 7 for differences found, 8 for no usable snapshot, 9 for a refused display, and 1
// for a save that missed a display or a question answered with no.
struct SimUnit {
    AcqDisplayType Type;
    const char* Address;
    const char* Firmware;
};
// The order matters: ApplyWritesOnlyTheChosenType picks units by position, taking 0 to 3 as those
// that answer and 2 as the timer.
const SimUnit kUnits[] = {{dtCounting, "01", "1.3.3"},
                          {dtCounting, "02", "1.3.2"},
                          {dtTimer, "03", "1.3.3"},
                          {dtProduction, "04", "1.3.3"},
                          {dtCounting, "05", "1.3.3"}}; // silent on the programming link

class CliSettings : public test::CliTest {
  protected:
    void SetUp() override {
        sim::SimConfig config;
        config.ParamsDirectory = QStringLiteral(POLLARA_BIN_DIR);
        for (const SimUnit& unit : kUnits) {
            sim::SimDisplay display;
            display.Type = unit.Type;
            display.Address = unit.Address;
            display.Firmware = unit.Firmware;
            // Wrapped to compare the text; == on two plain char pointers would compare addresses.
            if (QLatin1String(unit.Address) == QLatin1String("05"))
                display.ProgFault = sim::ProgFault::Silent;
            config.Displays.push_back(display);
        }
        server = std::make_unique<sim::SimServer>(config);
        QString error;
        ASSERT_TRUE(server->StartTcp(0, &error)) << error.toStdString();
        test::CopyParamsFiles(m_home.path());
        TEnvironmentData environment;
        environment.Acquisition = {0,     9600, "127.0.0.1", QString::number(server->TcpPort()),
                                   false, {}};
        for (const SimUnit& unit : kUnits) {
            auto display = test::MakeDisplay(unit.Type, unit.Address, 0, 0, 0);
            // No test here runs a scan, so the settings commands have to manage from displays
            // whose firmware is not yet known.
            display->VersionInfoObtained = false;
            environment.AcqDisplays[unit.Type].push_back(std::move(display));
        }
        test::WriteEnvironmentFile(m_home.path(), environment);
        snapshot = QDir(m_home.path()).filePath("taken.json");
    }
    // Puts settings in front and the home directory behind the subcommand, so save becomes
    // settings save --home and the directory. The input is what a user would type at the question;
    // with the default the program finds the end of input at once.
    CliRun Run(QStringList arguments, const QByteArray& input = {}) {
        arguments.insert(1, "--home");
        arguments.insert(2, m_home.path());
        QProcess process;
        test::StartCli(process, QStringList{"settings"} + arguments);
        process.write(input);
        process.closeWriteChannel(); // the answer typed, then the end of the input
        if (!process.waitForFinished(60000)) process.kill();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }
    QByteArray UserSetup(const char* address) {
        QByteArray block;
        EXPECT_TRUE(server->ProgMemory(address, nullptr, &block));
        return block;
    }
    // Counting catches a write that stored the same bytes again, which comparing memory would
    // miss. The start value of -1 keeps a failed lookup apart from a count of zero.
    int FinishedWrites(const char* address) {
        int writes = -1;
        EXPECT_TRUE(server->ProgMemory(address, nullptr, nullptr, &writes));
        return writes;
    }
    std::unique_ptr<sim::SimServer> server;
    QString snapshot;
};

TEST_F(CliSettings, SaveChangeDiffRestore) {
    // Every active display; the silent one is listed as not read, the others are saved.
    CliRun run = Run({"save", "--to", snapshot});
    // One display that could not be read is enough for exit code 1, although the file is written
    // and its path printed.
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, snapshot.toUtf8() + "\n");
    EXPECT_TRUE(run.Err.contains("05 not read: Unit is not responding.")) << run.Err.toStdString();
    TSettingsSnapshot saved;
    QString error;
    ASSERT_TRUE(ReadSnapshotFile(snapshot, saved, error)) << error.toStdString();
    ASSERT_EQ(saved.Displays.size(), 5u);
    // Fatal, because both entries are dereferenced below.
    ASSERT_TRUE(saved.FindDisplay("05") && saved.FindDisplay("02"));
    EXPECT_FALSE(saved.FindDisplay("05")->Read);
    EXPECT_EQ(saved.FindDisplay("05")->Reason, "Unit is not responding.");
    EXPECT_EQ(saved.FindDisplay("02")->Firmware, "1.3.2");
    const QByteArray block = saved.FindDisplay("01")->UserSetupBlock;
    // 24 bytes reach to the end of the pacing time in bytes 20 to 23. Without a lower limit an
    // empty block would pass the next check, which compares only as many bytes as were saved.
    EXPECT_GE(block.size(), 24);
    EXPECT_EQ(block, UserSetup("01").left(block.size()));
    const QByteArray before = UserSetup("01");

    // Goes through test::RunCli, because write is not a settings subcommand and Run would put
    // settings before it.
    ASSERT_EQ(test::RunCli({"write", "01", "preset1=200", "--home", m_home.path()}).ExitCode, 0);
    // Leaves out the silent 05, so that the exit codes below tell only about differences and
    // writes.
    const QStringList live = {"01", "02", "03", "04"};
    run = Run(QStringList{"diff", "--from", snapshot} + live);
    EXPECT_EQ(run.ExitCode, 7) << run.Err.toStdString();
    EXPECT_EQ(run.Out, "ADDRESS  FIELD     SNAPSHOT  NOW\n"
                       "01       Preset 1  150       200\n");
    run = Run({"diff", "--from", snapshot, "01", "--format", "jsonl"});
    EXPECT_EQ(run.Out, "{\"address\":\"01\",\"field\":\"preset1\",\"label\":\"Preset 1\","
                       "\"now\":\"200\",\"snapshot\":\"150\"}\n");

    run = Run(QStringList{"restore", "--from", snapshot, "--yes"} + live);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // Only the end of the output is compared, so text printed before the results does not matter
    // here.
    EXPECT_TRUE(run.Out.endsWith("01 written and verified: Preset 1 200 -> 150\n02 unchanged\n"
                                 "03 unchanged\n04 unchanged\n"))
        << run.Out.toStdString();
    EXPECT_EQ(UserSetup("01").toHex(' '), before.toHex(' '));
    run = Run(QStringList{"diff", "--from", snapshot} + live);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, "");
}

TEST_F(CliSettings, RestoreRefusesOtherFirmwareAndAsksFirst) {
    ASSERT_EQ(Run({"save", "--to", snapshot, "01", "02"}).ExitCode, 0);
    ASSERT_EQ(test::RunCli({"write", "01", "preset1=200", "--home", m_home.path()}).ExitCode, 0);
    // Changed after the save, so the snapshot says 1.3.2 for a display that now has 1.3.3.
    server->SetFirmware("02", "1.3.3");
    const QByteArray other = UserSetup("02");
    const int writes = FinishedWrites("02");

    CliRun run = Run({"restore", "--from", snapshot, "--yes", "02"});
    EXPECT_EQ(run.ExitCode, 9);
    EXPECT_TRUE(run.Out.contains("02 refused: the display has firmware 1.3.3, the snapshot's has "
                                 "1.3.2\n"))
        << run.Out.toStdString();
    EXPECT_EQ(UserSetup("02"), other);
    // Equal memory alone would not show a write of the same values; the count does.
    EXPECT_EQ(FinishedWrites("02"), writes);

    // Without --yes it asks after showing the differences; anything but yes writes nothing.
    const QByteArray changed = UserSetup("01");
    run = Run({"restore", "--from", snapshot, "01"}, "n\n");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Out.contains("01       Preset 1  150       200")) << run.Out.toStdString();
    EXPECT_TRUE(run.Err.contains("Write the snapshot's settings to 1 display(s)?"))
        << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("nothing was written")) << run.Err.toStdString();
    EXPECT_EQ(UserSetup("01"), changed);
    // The same command with y goes through, which shows that it was the answer that held back the
    // write above.
    run = Run({"restore", "--from", snapshot, "01"}, "y\n");
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_NE(UserSetup("01"), changed);
}

TEST_F(CliSettings, ApplyWritesOnlyTheChosenType) {
    // Copies of the four units that answer, in the order of kUnits, to show afterwards which of
    // them changed.
    QByteArray blocks[4];
    for (int i = 0; i < 4; ++i)
        blocks[i] = UserSetup(kUnits[i].Address);
    // No address is given, so the type alone chooses the display, here 03.
    CliRun run = Run({"apply", "--yes", "preset1=02:30", "--type", "timer"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, "03 written and verified: Preset 1 01:30 -> 02:30\n");
    // 02:30 is 150 seconds or 15000 hundredths, 3A98h, stored low byte first.
    EXPECT_EQ(UserSetup("03").mid(4, 4).toHex(), "983a0000"); // 15000 hundredths
    // Index 2 is the timer, the one unit that was meant to change.
    for (int i : {0, 1, 3})
        EXPECT_EQ(UserSetup(kUnits[i].Address), blocks[i]) << kUnits[i].Address;

    // A text one display refuses: nothing is written to any.
    run = Run({"apply", "--yes", "preset1=300.55", "factor1=2", "01", "02"});
    EXPECT_EQ(run.ExitCode, 9);
    EXPECT_TRUE(run.Out.contains("01 refused: The value 300.55 of Preset 1 has more decimal "
                                 "places than the display stores (1)."))
        << run.Out.toStdString();
    // The refusal of the preset also holds back factor1=2, for this display and for 02.
    EXPECT_EQ(UserSetup("01"), blocks[0]);
    EXPECT_EQ(UserSetup("02"), blocks[1]);
}

TEST_F(CliSettings, ASnapshotThatIsNotValidWritesNothing) {
    // A file cut off in the middle, a format version other than 1, and valid JSON that is
    // something else.
    const std::pair<QByteArray, const char*> cases[] = {
        {"{\"format\":\"pollara-settings-snapshot\",\"version\":1,\"taken\":\"2026-12-",
         "not valid JSON at byte"},
        {"{\"format\":\"pollara-settings-snapshot\",\"version\":2}",
         "snapshot format version 2; this program reads version 1"},
        {"{\"name\":\"something else\"}", "not a settings snapshot"},
    };
    const int writes = FinishedWrites("01");
    for (const auto& [text, message] : cases) {
        QFile file(snapshot);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        // With --all the silent 05 is among the displays, yet the exit code is 8: the file decides
        // the outcome.
        const CliRun run = Run({"restore", "--from", snapshot, "--yes", "--all"});
        EXPECT_EQ(run.ExitCode, 8) << message;
        EXPECT_TRUE(run.Err.contains(snapshot.toUtf8() + ": ")) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(message)) << run.Err.toStdString();
    }
    EXPECT_EQ(FinishedWrites("01"), writes);
    // No snapshot at all.
    const CliRun run = Run({"diff"});
    // The taken.json of the last case still lies in the home directory, but without --from it is
    // not picked up as a snapshot.
    EXPECT_EQ(run.ExitCode, 8);
    EXPECT_TRUE(run.Err.contains("no snapshot in")) << run.Err.toStdString();
}

// Beside a running `pollara-cli run` the commands run in it, between its polls; the files they
// name are the client's, relative to its working directory.
TEST_F(CliSettings, HandedOverToARunningService) {
    QProcess service;
    test::StartCli(service, {"run", "--home", m_home.path(), "--seconds", "60"});
    QByteArray out;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            service.waitForReadyRead(50);
            // Collected over the rounds, because the text waited for may arrive in pieces.
            out += service.readAllStandardOutput();
            return out.contains("DA pass");
        },
        20000))
        << out.toStdString();
    QTemporaryDir work;
    QProcess client;
    // A directory other than the home directory, so a file name resolved by the service instead of
    // the client would end up elsewhere and the read below would fail.
    client.setWorkingDirectory(work.path());
    test::StartCli(client,
                   {"settings", "save", "--home", m_home.path(), "--to", "taken.json", "01"});
    ASSERT_TRUE(client.waitForFinished(30000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    const QString path = QDir(work.path()).filePath("taken.json");
    // The path is printed in full although a bare file name was given.
    EXPECT_EQ(client.readAllStandardOutput(), path.toUtf8() + "\n");
    TSettingsSnapshot saved;
    QString error;
    EXPECT_TRUE(ReadSnapshotFile(path, saved, error)) << error.toStdString();
    // Ends the service well before its 60 seconds are over.
    service.terminate();
    EXPECT_TRUE(service.waitForFinished(20000));
}

} // namespace
} // namespace pollara
