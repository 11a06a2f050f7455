// pollara-cli run, the headless service, run as a program against the simulator.
#include "export/XlsxReadBack.h"
#include "sim/SimServer.h"
#include "support/CliTestSupport.h"
#include "support/DisplayFixtures.h"
#include "support/FullListener.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

namespace pollara {
namespace {

using test::CliRun;
using test::RunCli;

// Runs the command-line program as a separate process against a simulator living in the test
// process, and judges it by its exit code, its output and the files left in m_home. Where a test
// needs real answers, StartSimulator has to come before WriteEnvironment, because the simulator's
// ports are known after it has started and are then written into the environment the program
// loads.
class CliRunService : public test::CliTest {
  protected:
    // Counting display "07" answering a count of 4711; a W400 showing it when `withW400`;
    // `inactive` more counting displays that are never polled.
    void WriteEnvironment(quint16 pollPort, quint16 distributionPort, bool withW400,
                          int inactive = 0) {
        TEnvironmentData environment;
        environment.Acquisition = {0, 9600, "127.0.0.1", QString::number(pollPort), false, {}};
        environment.Distribution = {0,     19200, "127.0.0.1", QString::number(distributionPort),
                                    false, {}};
        environment.AcqDisplays[dtCounting].push_back(test::MakeDisplay(dtCounting, "07"));
        // Addresses count up from 100, so they cannot clash with "07": 150 inactive displays get
        // 100 to 249.
        for (int i = 0; i < inactive; ++i) {
            auto display = test::MakeDisplay(dtCounting, QString::number(100 + i));
            display->Active = false;
            environment.AcqDisplays[dtCounting].push_back(std::move(display));
        }
        if (withW400) {
            auto w400 = std::make_unique<TDistributionDisplay>();
            w400->Messages.push_back(test::LabelAndValueMessage("Count", 6, "7", 14));
            environment.DistDisplays[0].push_back(std::move(w400));
        }
        test::WriteEnvironmentFile(m_home.path(), environment);
    }

    void StartSimulator() {
        sim::SimDisplay counter;
        counter.Address = "07";
        counter.Motion = sim::Motion::Fixed;
        counter.Values[0] = "4711";
        counter.Values[2] = "4711";
        counter.Values[3] = "12";
        sim::SimConfig config;
        config.Displays = {counter};
        m_server = std::make_unique<sim::SimServer>(config);
        QString error;
        // Port 0 lets the system choose a free port, so nothing else on the machine can be in the
        // way; TcpPort and DistributionTcpPort give the chosen ones.
        ASSERT_TRUE(m_server->StartTcp(0, &error)) << error.toStdString();
        ASSERT_TRUE(m_server->StartDistributionTcp(0, &error)) << error.toStdString();
    }

    // pollara-cli run exporting "Line A" every second, left running.
    void StartRun(QProcess& process) {
        // A POLLARA_HOME set on the developer's machine is taken out of the child's environment,
        // so that --home alone names the home folder. The test's own environment is untouched.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("POLLARA_HOME");
        process.setProcessEnvironment(environment);
        process.start(
            QStringLiteral(POLLARA_BIN_DIR "/pollara-cli"),
            {"run", "--home", m_home.path(), "--export", "Line A", "--export-every", "1"});
        ASSERT_TRUE(process.waitForStarted());
    }

    QString WorkbookPath() const {
        return QDir(m_home.path()).filePath("Excel Export Files/Line A.xlsx");
    }

    // Held by the fixture so that the simulator goes on answering after StartSimulator returns,
    // for as long as the child process polls. It stays null in a test that does not start it.
    std::unique_ptr<sim::SimServer> m_server;
};

TEST_F(CliRunService, PollsSendsExportsAndSavesTheWorkbookAndTheEnvironment) {
    StartSimulator();
    WriteEnvironment(m_server->TcpPort(), m_server->DistributionTcpPort(), true);
    QFile::remove(QDir(m_home.path()).filePath("Pollara.ini.bak"));

    const CliRun run = RunCli({"run", "--home", m_home.path(), "--seconds", "3.5", "--export",
                               "Line A", "--export-every", "1"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QString out = QString::fromUtf8(run.Out);
    EXPECT_TRUE(out.contains("DA pass 1 at ")) << out.toStdString();
    EXPECT_TRUE(out.contains("DD pass 1 at ")) << out.toStdString();
    EXPECT_TRUE(out.contains("Export 1 (Automatic) at ")) << out.toStdString();
    // One row, because the environment has a single counting display.
    EXPECT_TRUE(out.contains(": 1 rows, saving ")) << out.toStdString();
    // The save report must be the last output: a line after it would mean that work went on behind
    // the final save.
    EXPECT_TRUE(out.trimmed().endsWith("Saved " + WorkbookPath())) << out.toStdString();

    const test::ReadWorkbook book = test::ReadXlsx(WorkbookPath());
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    ASSERT_EQ(book.Sheets.size(), 1u);
    const test::ReadSheet& sheet = book.Sheets[0];
    EXPECT_EQ(sheet.Name, "07");
    EXPECT_EQ(sheet.Text(7, 4), "Count");
    EXPECT_EQ(sheet.Text(8, 3), "Automatic");
    // The first pass may not have answered yet; a later export has the count.
    bool counted = false;
    // Data rows start at 8, below the headings in row 7. The cell must also be a number, as a text
    // cell would read 4711 just the same.
    for (int row = 8; row <= sheet.LastRow(); ++row)
        counted = counted || (sheet.Text(row, 4) == "4711" && sheet.IsNumber(row, 4));
    EXPECT_TRUE(counted);

    TEnvironmentData saved;
    QString error;
    ASSERT_TRUE(LoadEnvironment(QDir(m_home.path()).filePath("Pollara.ini"), saved, error))
        << error.toStdString();
    ASSERT_EQ(saved.AcqDisplays[dtCounting].size(), 1u);
    EXPECT_EQ(saved.DistDisplays[0].size(), 1u);
    EXPECT_EQ(saved.Window.ExportEveryIncrement, "60"); // the run's own interval is not kept
}

TEST_F(CliRunService, RefusalsGiveAMessageAndAnExitCode) {
    // Nothing has to listen on port 1: the two runs using this environment are expected to be
    // refused for their arguments.
    WriteEnvironment(1, 1, false);
    const CliRun every = RunCli({"run", "--home", m_home.path(), "--export-every", "5"});
    EXPECT_EQ(every.ExitCode, 1);
    EXPECT_TRUE(every.Err.contains("--export-every needs --export NAME"))
        << every.Err.toStdString();
    const CliRun escape = RunCli({"run", "--home", m_home.path(), "--export", "../outside"});
    EXPECT_EQ(escape.ExitCode, 1);
    EXPECT_TRUE(escape.Err.contains("cannot be used")) << escape.Err.toStdString();

    // A workbook the program did not write is never replaced: the export goes beside it.
    StartSimulator();
    WriteEnvironment(m_server->TcpPort(), m_server->DistributionTcpPort(), false);
    QDir(m_home.path()).mkpath("Excel Export Files");
    {
        // The block ends the life of this QFile, which flushes and closes it before the program
        // looks at the folder.
        QFile old(WorkbookPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("last week's workbook");
    }
    const CliRun exists =
        RunCli({"run", "--home", m_home.path(), "--seconds", "1", "--export", "Line A"});
    EXPECT_EQ(exists.ExitCode, 0) << exists.Err.toStdString();
    EXPECT_TRUE(exists.Out.contains("Line A (2).xlsx")) << exists.Out.toStdString();
    QFile old(WorkbookPath());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "last week's workbook");

    const CliRun rollover =
        RunCli({"run", "--home", m_home.path(), "--export", "Line A", "--rollover", "hourly"});
    EXPECT_EQ(rollover.ExitCode, 1);
    EXPECT_TRUE(rollover.Err.contains("--rollover takes daily, weekly or shift="))
        << rollover.Err.toStdString();
    const CliRun replace = RunCli({"run", "--home", m_home.path(), "--replace"});
    EXPECT_EQ(replace.ExitCode, 1);
    EXPECT_TRUE(replace.Err.contains("need --export NAME")) << replace.Err.toStdString();
}

#ifndef _WIN32
// SIGTERM while the acquisition channel's TCP connect neither succeeds nor fails: the connect
// is interrupted and the service ends at once, in order, as a stop at any other time.
TEST_F(CliRunService, StopDuringAHungConnectEndsWithinItsBound) {
    // The listener has to live as long as the process: with it gone, the connect would be refused
    // at once instead of hanging.
    test::FullListener hung;
    ASSERT_NE(hung.Port, 0);
    WriteEnvironment(hung.Port, 1, false);
    QProcess process;
    test::StartCli(process, {"run", "--home", m_home.path()});
    ASSERT_TRUE(process.waitForStarted());
    // The logs are made once a stop is heard; the connect follows.
    const QString errorLog = QDir(m_home.path()).filePath("ErrorLog.txt");
    QElapsedTimer waited;
    waited.start();
    // Waits up to 10 seconds for the log. A SIGTERM sent before the program listens for it would
    // end the process by the signal's default action and fail the NormalExit check below.
    while (!QFile::exists(errorLog) && waited.elapsed() < 10000)
        QThread::msleep(10);
    QThread::msleep(500);
    ASSERT_EQ(process.state(), QProcess::Running) << "the connect did not hang";

    QElapsedTimer clock;
    clock.start();
    process.terminate();
    // Waits far longer than the bound, so that a slow stop is measured and printed instead of just
    // timing out.
    ASSERT_TRUE(process.waitForFinished(10000));
    const qint64 stopMs = clock.elapsed();
    std::printf("pollara-cli run stopped during a TCP connect in %lld ms (bound 1000 ms)\n",
                static_cast<long long>(stopMs));
    EXPECT_LT(stopMs, 1000);
    // NormalExit means the program returned by itself; an exit code says nothing after a death by
    // signal.
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray());
    QFile errors(errorLog);
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    // The entry starts with a varying part, so its end is compared; this also proves that nothing
    // was logged after the interruption.
    EXPECT_TRUE(errors.readAll().endsWith(" Data Poll Thread Error opening com port: Opening the "
                                          "communication port was interrupted.\r\n"));
}
#endif

// The service killed outright after some exports and started again with the same name:
// every export it reported is a row of the workbook, and the new rows follow.
TEST_F(CliRunService, KilledAndStartedAgainKeepsEveryReportedExportAndGoesOn) {
    StartSimulator();
    WriteEnvironment(m_server->TcpPort(), m_server->DistributionTcpPort(), false);
    QProcess process;
    StartRun(process);
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000 && process.state() == QProcess::Running &&
           !out.contains("Export 4 (Automatic)")) {
        process.waitForReadyRead(20);
        out += process.readAllStandardOutput();
    }
    process.kill(); // SIGKILL: no shutdown save
    process.waitForFinished();
    // Reports still in the pipe at the kill count too. Without them `reported` could be too low
    // and the upper limit on the rows below would fail.
    out += process.readAllStandardOutput();
    const int reported = int(out.count("(Automatic) at "));
    ASSERT_GE(reported, 4) << out.toStdString();

    // The same name again, without a question of replacing: this workbook is the program's own, so
    // the run continues in it.
    const CliRun again = RunCli({"run", "--home", m_home.path(), "--seconds", "2.5", "--export",
                                 "Line A", "--export-every", "1"});
    ASSERT_EQ(again.ExitCode, 0) << again.Err.toStdString();
    const int more = int(again.Out.count("(Automatic) at "));
    EXPECT_GE(more, 1) << again.Out.toStdString();
    EXPECT_TRUE(
        again.Out.contains("Exporting to " + QDir::toNativeSeparators(WorkbookPath()).toUtf8()))
        << again.Out.toStdString();

    const test::ReadWorkbook book = test::ReadXlsx(WorkbookPath());
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    ASSERT_EQ(book.Sheets.size(), 1u);
    const test::ReadSheet& sheet = book.Sheets[0];
    EXPECT_EQ(sheet.Text(7, 1), "Date");
    // Every reported row is there, one after the other, then the new run's rows.
    // (The kill may fall between a commit and its report: one row more, never one less.)
    EXPECT_GE(sheet.LastRow(), 7 + reported + more);
    EXPECT_LE(sheet.LastRow(), 8 + reported + more);
    double previous = 0;
    for (int row = 8; row <= sheet.LastRow(); ++row) {
        EXPECT_EQ(sheet.Text(row, 3), "Automatic") << row;
        // A date cell holds whole days and a time cell the fraction of a day, so their sum is one
        // moment that can be compared across midnight.
        const double when = sheet.Text(row, 1).toDouble() + sheet.Text(row, 2).toDouble();
        EXPECT_GE(when, previous) << row;
        previous = when;
    }
}

TEST_F(CliRunService, KilledInTheMiddleOfASaveLeavesThePreviousWorkbookReadable) {
    StartSimulator();
    // Many sheets make every save long enough to be caught in the middle.
    WriteEnvironment(m_server->TcpPort(), m_server->DistributionTcpPort(), false, 150);
    QProcess process;
    StartRun(process);

    // After the first automatic export, wait for the next save's temporary file and kill the
    // program while it is there.
    const QDir folder(QDir(m_home.path()).filePath("Excel Export Files"));
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    bool caught = false;
    while (waited.elapsed() < 60000 && process.state() == QProcess::Running) {
        process.waitForReadyRead(1);
        out += process.readAllStandardOutput();
        if (!out.contains("Export 1 (Automatic)")) continue;
        if (!folder.entryList({"*.tmp"}, QDir::Files).isEmpty()) {
            process.kill();
            caught = true;
            break;
        }
    }
    // Reached by timeout or by the program's own end as well; without the kill, a program still
    // running would keep waitForFinished waiting.
    if (!caught) process.kill();
    process.waitForFinished();
    ASSERT_TRUE(out.contains("Export 1 (Automatic)"))
        << out.toStdString() << process.readAllStandardError().toStdString();
    // A leftover temporary file shows that the kill hit a running save. Timing cannot be forced,
    // so the other case is just noted; the checks below must hold in both.
    const bool leftOver = !folder.entryList({"*.tmp"}, QDir::Files).isEmpty();
    if (!leftOver) std::cout << "note: the kill came after the save had ended\n";

    QString report;
    // An .xlsx file is a ZIP archive, so the archive is checked as a whole before its sheets are
    // read.
    ASSERT_TRUE(test::ArchiveIntact(WorkbookPath(), &report)) << report.toStdString();
    const test::ReadWorkbook book = test::ReadXlsx(WorkbookPath());
    ASSERT_TRUE(book.Error.isEmpty()) << book.Error.toStdString();
    // One polled display plus 150 inactive ones. The heading in the last sheet shows that the
    // workbook is complete to its end.
    ASSERT_EQ(book.Sheets.size(), 151u);
    EXPECT_EQ(book.Sheets[0].Name, "07");
    EXPECT_EQ(book.Sheets[150].Text(7, 6), "Comment");
}

} // namespace
} // namespace pollara
