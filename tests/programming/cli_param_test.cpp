// pollara-cli scan, read and write, run as programs against pollara-sim.
#include "sim/SimServer.h"
#include "storage/Environment.h"
#include "support/CliTestSupport.h"
#include "support/DisplayFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pollara {
namespace {

using test::CliRun;
using test::RunCli;

// Runs pollara-cli as a separate program against simulated displays served from the test process,
// and checks the result from three sides: exit code and printed text, the memory of the simulated
// unit, and the saved environment file. SetUp starts the server first, because the port it gets
// goes into the environment file that the program reads from m_home. Run adds that directory to a
// command, and UserSetup fetches the block that shows what a write really changed. The reads and
// writes meant to succeed come after a scan, since the displays are stored without version
// information.
class CliParams : public test::CliTest {
  protected:
    void SetUp() override {
        sim::SimConfig config;
        config.ParamsDirectory = QStringLiteral(POLLARA_BIN_DIR);
        // The same types and addresses are listed again below for the environment file. The two
        // lists have to agree, or the program would ask for a display that the server does not
        // have.
        for (const auto& [type, address] : {std::pair{dtCounting, "01"}, std::pair{dtTimer, "02"},
                                            std::pair{dtProduction, "03"}}) {
            sim::SimDisplay display;
            display.Type = type;
            display.Address = address;
            display.Firmware = "1.3.3";
            config.Displays.push_back(display);
        }
        server = std::make_unique<sim::SimServer>(config);
        QString error;
        // Port 0 lets the system pick a free port; the number it picked is read with TcpPort
        // below, so the environment can only be filled in after this.
        ASSERT_TRUE(server->StartTcp(0, &error)) << error.toStdString();
        test::CopyParamsFiles(m_home.path());
        TEnvironmentData environment;
        environment.Acquisition = {0,     9600, "127.0.0.1", QString::number(server->TcpPort()),
                                   false, {}};
        for (const auto& [type, address] : {std::pair{dtCounting, "01"}, std::pair{dtTimer, "02"},
                                            std::pair{dtProduction, "03"}}) {
            auto display = test::MakeDisplay(type, address, 0, 0, 0);
            // Cleared so that a read is refused until a scan has learnt the firmware;
            // ScanReadAndWrite checks the refusal and, at its end, that the flag is set in the
            // saved file.
            display->VersionInfoObtained = false;
            environment.AcqDisplays[type].push_back(std::move(display));
        }
        test::WriteEnvironmentFile(m_home.path(), environment);
    }
    // The first argument has to be the command, because the home directory is inserted right
    // behind it: read 01 becomes read, --home, the directory, 01.
    CliRun Run(QStringList arguments) {
        arguments.insert(1, "--home");
        arguments.insert(2, m_home.path());
        return RunCli(arguments);
    }
    // Takes the block directly from the simulated unit and not through the program, so a mistake
    // in the program's own reading cannot hide a wrong write.
    QByteArray UserSetup(const char* address) {
        QByteArray block;
        EXPECT_TRUE(server->ProgMemory(address, nullptr, &block));
        return block;
    }
    std::unique_ptr<sim::SimServer> server;
};

TEST_F(CliParams, ScanReadAndWrite) {
    CliRun run = Run({"read", "01"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("run pollara-cli scan 01 first")) << run.Err.toStdString();

    run = Run({"scan", "01", "2"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The address is printed as it was typed: 2 finds the display stored as 02 and is still shown
    // as 2.
    EXPECT_EQ(run.Out, "01 version 1.3.3\n2 version 1.3.3\n");

    run = Run({"read", "01", "--format", "json"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QJsonObject shown = QJsonDocument::fromJson(run.Out).object();
    EXPECT_EQ(shown.value("Preset 1").toString(), "150"); // 1500 with one implied decimal
    EXPECT_EQ(shown.value("Initial Value").toString(), "0");
    EXPECT_EQ(shown.value("Input 1 Factor").toString(), "10");
    EXPECT_EQ(shown.value("Clock Offset").toString("missing"), ""); // greyed, empty
    EXPECT_FALSE(shown.contains("Pacing Time"));

    const QByteArray before = UserSetup("01");
    run = Run({"write", "01", "preset1=200.5"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    QByteArray expected = before;
    // 200.5 with one implied decimal is 2005, or 7D5h, which is stored low byte first as D5 07 00
    // 00 in bytes 4 to 7. The whole block is compared, so a change to any other byte fails as
    // well.
    expected.replace(4, 4, QByteArray::fromHex("d5070000")); // 2005 at USERSETUP_LowPreset
    EXPECT_EQ(UserSetup("01").toHex(' '), expected.toHex(' '));

    run = Run({"read", "01"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The label is filled up to 16 columns: 8 characters of text and 8 blanks.
    EXPECT_TRUE(run.Out.contains("Preset 1        200.5\n")) << run.Out.toStdString();

    // The environment file keeps what was learnt.
    TEnvironmentData saved;
    QString error;
    ASSERT_TRUE(LoadEnvironment(QDir(m_home.path()).filePath("Pollara.ini"), saved, error));
    EXPECT_TRUE(saved.AcqDisplays[dtCounting][0]->VersionInfoObtained);
    // The environment keeps the stored digits without the decimal point, not the text 200.5 that
    // the user sees.
    EXPECT_EQ(saved.AcqDisplays[dtCounting][0]->Preset1, "2005");
}

// The scan comes first so that the refusals are about the arguments and not about a missing
// version. The memory comparison covers display 01; the cases for 02 and 09 rest on exit code and
// message.
TEST_F(CliParams, RefusedValuesSendNothing) {
    ASSERT_EQ(Run({"scan", "--all"}).ExitCode, 0);
    const QByteArray before = UserSetup("01");
    // Each case is refused for another reason. In 05:75 it is the seconds, 75 being above 59.
    const std::pair<QStringList, const char*> cases[] = {
        {{"write", "01", "factor1=0"}, "The input factor must be greater than zero."},
        {{"write", "01", "colour=3"}, "is not FIELD=TEXT"},
        {{"write", "01", "pacing=30"}, "pacing can only be written to a production display"},
        {{"write", "02", "preset1=05:75"}, "must be between 0 and 59"},
        {{"write", "09", "preset1=1"}, "no acquisition display has the address 09"},
    };
    for (const auto& [arguments, message] : cases) {
        const CliRun run = Run(arguments);
        EXPECT_EQ(run.ExitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.Err.contains(message)) << run.Err.toStdString();
    }
    EXPECT_EQ(UserSetup("01"), before);
}

TEST_F(CliParams, PacingAndFailures) {
    ASSERT_EQ(Run({"scan", "03"}).ExitCode, 0);
    CliRun run = Run({"write", "03", "pacing=45"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains("Pacing Time     45 seconds per piece")) << run.Out.toStdString();
    // 45 seconds are 4500 hundredths, or 1194h, stored low byte first in bytes 20 to 23.
    EXPECT_EQ(UserSetup("03").mid(20, 4).toHex(), "94110000"); // 4500 hundredths

    server->SetProgFault("01", sim::ProgFault::Silent);
    run = Run({"scan", "01", "03"});
    EXPECT_EQ(run.ExitCode, 1);
    // A display that does not answer does not end the scan: 03 is still asked and printed, while
    // the exit code tells that not all went well.
    EXPECT_EQ(run.Out, "01 failed: Unit is not responding.\n03 version 1.3.3\n");
    EXPECT_TRUE(run.Err.contains("Unit is not responding.")) << run.Err.toStdString();
}

// Greyed fields are printed too, with their text and a mark.
TEST_F(CliParams, ReadPrintsEveryFieldOfThePage) {
    ASSERT_EQ(Run({"scan", "01"}).ExitCode, 0);
    const CliRun run = Run({"read", "01"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QStringList lines = QString::fromUtf8(run.Out).split(u'\n', Qt::SkipEmptyParts);
    // Fatal on a wrong count, because the loop and the last check index the lines up to 5.
    ASSERT_EQ(lines.size(), 6) << run.Out.toStdString();
    const QStringList labels = {"Preset 1",       "Preset 2",       "Initial Value",
                                "Input 1 Factor", "Input 2 Factor", "Clock Offset"};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(lines[i].startsWith(labels[i])) << lines[i].toStdString();
    // The value is empty, so the mark follows directly on the label filled up to 16 columns.
    EXPECT_EQ(lines[5], "Clock Offset    (read-only)");
}

// A unit that answers memory reads with half of the bytes: once, the write changes exactly
// the value written; always, it fails, says so and changes nothing, the pacing kept included.
TEST_F(CliParams, AShortMemoryReadNeverBecomesData) {
    // Scanned before the faults are set, so that only the write commands meet the short reads.
    ASSERT_EQ(Run({"scan", "01", "03"}).ExitCode, 0);
    QByteArray before = UserSetup("01");
    server->SetProgFault("01", sim::ProgFault::ShortRead);
    CliRun run = Run({"write", "01", "preset1=123.4"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // 123.4 is stored as 1234, or 4D2h, low byte first. The rest of the expected block stays as it
    // was, so bytes filled in from a short read would show up here.
    before.replace(4, 4, QByteArray::fromHex("d2040000")); // 1234 at USERSETUP_LowPreset
    EXPECT_EQ(UserSetup("01").toHex(' '), before.toHex(' '));

    for (const char* address : {"01", "03"})
        server->SetProgFault(address, sim::ProgFault::ShortReadAlways);
    // Taken anew, because the write above has changed the block since the first copy.
    const QByteArray unchanged = UserSetup("01");
    run = Run({"write", "01", "preset1=1"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("Connection has been lost!")) << run.Err.toStdString();
    EXPECT_EQ(UserSetup("01"), unchanged);

    const QByteArray production = UserSetup("03");
    run = Run({"write", "03", "pacing=60"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(UserSetup("03"), production);
}

// The pacing time reaches the environment only with a write that succeeded: here the read
// works and the write finds other firmware.
TEST_F(CliParams, PacingIsKeptOnlyWhenWritten) {
    ASSERT_EQ(Run({"scan", "03"}).ExitCode, 0);
    const QString path = QDir(m_home.path()).filePath("Pollara.ini");
    TEnvironmentData saved;
    QString error;
    ASSERT_TRUE(LoadEnvironment(path, saved, error));
    const QString pacing = saved.AcqDisplays[dtProduction][0]->PacingTime;
    // Changed after the scan: the environment still says 1.3.3 while the unit now reports 1.3.2.
    server->SetFirmware("03", "1.3.2");
    const CliRun run = Run({"write", "03", "pacing=60"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("different version of firmware")) << run.Err.toStdString();
    ASSERT_TRUE(LoadEnvironment(path, saved, error));
    EXPECT_EQ(saved.AcqDisplays[dtProduction][0]->PacingTime, pacing);
    // 60 seconds would be kept as 6000. Had that been the value from the start, the comparison
    // above would pass even if the refused write had stored it.
    EXPECT_NE(pacing, "6000");
}

TEST_F(CliParams, ConstantReadLogsEveryRead) {
    ASSERT_EQ(Run({"scan", "01"}).ExitCode, 0);
    CliRun run = Run({"constant-read", "01", "2"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    QFile log(QDir(m_home.path()).filePath("ConstantReadLog.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromLocal8Bit(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
    // The reads are numbered from 0 and log two lines each, so a count of 2 gives 1 + 2 * 2 = 5
    // lines. Only the ends of the lines are compared; what stands before them is left open.
    const QStringList tails = {"Log file opened", "Start read of Parms 0",
                               "Parms Read Successfully", "Start read of Parms 1",
                               "Parms Read Successfully"};
    ASSERT_EQ(lines.size(), tails.size()) << lines.join('\n').toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].endsWith(" " + tails[i])) << lines[i].toStdString();

    // A count that is not a number: the log is opened and the failure reported.
    run = Run({"constant-read", "01", "x"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("An error occurred: ")) << run.Err.toStdString();
}

} // namespace
} // namespace pollara
