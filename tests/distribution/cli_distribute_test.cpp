// pollara-cli distribute, run as a program against the simulator.
#include "app/Environment.h"
#include "sim/SimServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pollara {
namespace {

struct CliRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

CliRun RunCli(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("POLLARA_HOME");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(POLLARA_BIN_DIR "/pollara-cli"), arguments);
    if (!process.waitForFinished(60000)) process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

class CliDistribute : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "cli_distribute_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    // Counting display "07" on the poll line; W400 "001" showing "Count" and its value.
    void WriteEnvironment(quint16 pollPort, quint16 distributionPort, bool withW400 = true) {
        TEnvironmentData environment;
        environment.Acquisition = {0, 9600, "127.0.0.1", QString::number(pollPort), false, {}};
        environment.Distribution = {0, 19200, "127.0.0.1", QString::number(distributionPort), false, {}};
        auto counter = std::make_unique<TTarsaSeriesDisplay>();
        counter->DisplayAddress = "07";
        counter->VersionInfoObtained = true;
        counter->MajorVersion = 1;
        counter->MinorRevision = 3;
        counter->RevisionRelease = 3;
        environment.AcqDisplays[dtCounting].push_back(std::move(counter));
        if (withW400) {
            auto message = std::make_unique<TDistributionMessage>();
            message->AddDefaultLines();
            TDistMsgLineSection& label = *message->Lines[0]->Sections[0];
            label.TextValue = "Count";
            label.NumberOfChars = 6;
            TDistMsgLineSection& value = message->Lines[0]->AddDefaultSection();
            value.Number = 2;
            value.Type = stVariable;
            value.NumberOfChars = 14;
            value.DisplayVariable.DisplayAddress = "7";
            value.DisplayVariable.DisplayVariable = "";
            auto w400 = std::make_unique<TDistributionDisplay>();
            w400->Messages.push_back(std::move(message));
            environment.DistDisplays[0].push_back(std::move(w400));
        }
        QString error;
        ASSERT_TRUE(SaveEnvironment(QDir(m_home.path()).filePath("Pollara.ini"), environment, error))
            << error.toStdString();
    }

    QTemporaryDir m_home;
};

TEST_F(CliDistribute, PrintsEveryFrameAndTheW400ShowsThePolledCount) {
    sim::SimDisplay counter;
    counter.Address = "07";
    counter.Motion = sim::Motion::Fixed;
    counter.Values[0] = "4711";
    sim::SimConfig config;
    config.Displays = {counter};
    sim::SimServer server(config);
    QString error;
    ASSERT_TRUE(server.StartTcp(0, &error)) << error.toStdString();
    ASSERT_TRUE(server.StartDistributionTcp(0, &error)) << error.toStdString();
    WriteEnvironment(server.TcpPort(), server.DistributionTcpPort());

    const CliRun run = RunCli({"distribute", "--home", m_home.path(), "--seconds", "1.5"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QList<QByteArray> lines = run.Out.trimmed().split('\n');
    ASSERT_GE(lines.size(), 3) << run.Out.toStdString(); // a frame about every 100 ms
    for (const QByteArray& line : lines)
        EXPECT_TRUE(line.startsWith("W400 001 | Count ")) << line.toStdString();
    const QByteArray shown = "W400 001 | Count           4711 | " + QByteArray(20, ' ');
    EXPECT_TRUE(lines.contains(shown)) << run.Out.toStdString();
    EXPECT_EQ(server.ShownLines("001").value(0), "Count           4711");
}

TEST_F(CliDistribute, RefusalsGiveAMessageAndExitCode) {
    WriteEnvironment(1, 1, false);
    const CliRun empty = RunCli({"distribute", "--home", m_home.path()});
    EXPECT_EQ(empty.ExitCode, 4);
    EXPECT_TRUE(empty.Err.contains("no message displays are defined in ")) << empty.Err.toStdString();

    for (const QStringList& arguments : {QStringList{"distribute", "--seconds", "0"},
                                         QStringList{"distribute", "--cycles", "1"}}) {
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.ExitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.Err.startsWith("pollara-cli: ")) << run.Err.toStdString();
    }
}

TEST_F(CliDistribute, DistributionChannelThatCannotOpenGivesExitCode3) {
    quint16 port = 0;
    {
        sim::SimServer server(sim::SimConfig{});
        QString error;
        ASSERT_TRUE(server.StartDistributionTcp(0, &error));
        port = server.DistributionTcpPort();
    }
    WriteEnvironment(port, port);
    const CliRun run = RunCli({"distribute", "--home", m_home.path(), "--seconds", "1"});
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_TRUE(run.Err.contains("cannot open the distribution channel (TCP 127.0.0.1:" +
                                 QByteArray::number(port) + "): Connection refused"))
        << run.Err.toStdString();
}

} // namespace
} // namespace pollara
