// pollara-cli distribute, run as a program against the simulator.
#include "sim/SimServer.h"
#include "support/CliTestSupport.h"
#include "support/DisplayFixtures.h"

#include <gtest/gtest.h>

namespace pollara {
namespace {

using test::CliRun;
using test::RunCli;

// Fixture that writes an environment file into m_home; a test passes the same directory to the
// program with --home, so the file has to be written before RunCli.
class CliDistribute : public test::CliTest {
  protected:
    // Counting display "07" on the poll line; W400 "001" showing "Count" and its value.
    void WriteEnvironment(quint16 pollPort, quint16 distributionPort, bool withW400 = true) {
        TEnvironmentData environment;
        environment.Acquisition = {0, 9600, "127.0.0.1", QString::number(pollPort), false, {}};
        environment.Distribution = {0,     19200, "127.0.0.1", QString::number(distributionPort),
                                    false, {}};
        environment.AcqDisplays[dtCounting].push_back(test::MakeDisplay(dtCounting, "07"));
        if (withW400) {
            // The display keeps its default address, which the frame test expects as "001". The
            // label takes 6 characters and the value 14, which together fill a line of 20.
            auto w400 = std::make_unique<TDistributionDisplay>();
            w400->Messages.push_back(test::LabelAndValueMessage("Count", 6, "7", 14));
            environment.DistDisplays[0].push_back(std::move(w400));
        }
        test::WriteEnvironmentFile(m_home.path(), environment);
    }
};

TEST_F(CliDistribute, PrintsEveryFrameAndTheW400ShowsThePolledCount) {
    sim::SimDisplay counter;
    counter.Address = "07";
    counter.Motion = sim::Motion::Fixed;
    // Fixed motion keeps the count at 4711, so one exact line can be expected.
    counter.Values[0] = "4711";
    sim::SimConfig config;
    config.Displays = {counter};
    sim::SimServer server(config);
    QString error;
    // Port 0 lets the system pick a free port, so the ports can be read, and the environment
    // written, only after both starts.
    ASSERT_TRUE(server.StartTcp(0, &error)) << error.toStdString();
    ASSERT_TRUE(server.StartDistributionTcp(0, &error)) << error.toStdString();
    WriteEnvironment(server.TcpPort(), server.DistributionTcpPort());

    const CliRun run = RunCli({"distribute", "--home", m_home.path(), "--seconds", "1.5"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // Trimming removes the final newline, which would otherwise give an empty last entry, but also
    // trailing blanks of the last line; the full text looked for below therefore has to match an
    // earlier one.
    const QList<QByteArray> lines = run.Out.trimmed().split('\n');
    ASSERT_GE(lines.size(), 3) << run.Out.toStdString(); // a frame about every 100 ms
    // Only the start is checked on each line, because a frame may go out before the count has been
    // polled.
    for (const QByteArray& line : lines)
        EXPECT_TRUE(line.startsWith("W400 001 | Count ")) << line.toStdString();
    const QByteArray shown = "W400 001 | Count           4711 | " + QByteArray(20, ' ');
    EXPECT_TRUE(lines.contains(shown)) << run.Out.toStdString();
    EXPECT_EQ(server.ShownLines("001").value(0), "Count           4711");
}

TEST_F(CliDistribute, RefusalsGiveAMessageAndExitCode) {
    // No simulator runs here: the missing displays must give 4, not the 3 of a distribution
    // channel that fails to open.
    WriteEnvironment(1, 1, false);
    const CliRun empty = RunCli({"distribute", "--home", m_home.path()});
    EXPECT_EQ(empty.ExitCode, 4);
    EXPECT_TRUE(empty.Err.contains("no message displays are defined in "))
        << empty.Err.toStdString();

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
        // The server lives only in this block. Once it is destroyed its port has no listener, so a
        // connection to it is refused.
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
