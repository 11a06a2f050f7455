// pollara-cli test-port, run as a program against the simulator's loopback line and against a
// line where nothing answers.
#include "sim/SimServer.h"
#include "support/CliTestSupport.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace pollara {
namespace {

using test::CliRun;
using test::RunCli;

// Runs the port test against a TCP line that sends everything back and against one that stays
// silent. TestPort() first writes an environment file that points both the acquisition and the
// distribution line at the given port, then starts the program, so the server must be listening
// before the call.
class CliPortTest : public test::CliTest {
  protected:
    CliRun TestPort(quint16 port, const QStringList& options = {}) {
        TEnvironmentData environment;
        environment.Acquisition = {0, 9600, "127.0.0.1", QString::number(port), false, {}};
        environment.Distribution = environment.Acquisition;
        test::WriteEnvironmentFile(m_home.path(), environment);
        return RunCli(QStringList{"test-port", "--home", m_home.path()} + options);
    }
};

TEST_F(CliPortTest, BridgedLinePassesOnEitherLine) {
    sim::SimConfig config;
    config.Loopback = true;
    sim::SimServer server(config);
    QString error;
    ASSERT_TRUE(server.StartTcp(0, &error)) << error.toStdString();
    // No option at all must work like a named line, so the default is covered along with the
    // distribution line.
    for (const QStringList& options : {QStringList{}, QStringList{"--line", "distribution"}}) {
        const CliRun run = TestPort(server.TcpPort(), options);
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.contains("Status : Test completed successfully.\n"))
            << run.Out.toStdString();
        // The five characters sent must come back unchanged and in order.
        EXPECT_TRUE(run.Out.contains("Characters sent:     12345\nCharacters received: 12345\n"))
            << run.Out.toStdString();
    }
}

TEST_F(CliPortTest, ALineThatSendsNothingBackFailsAndABadLineIsRefused) {
    QTcpServer silent; // accepts and never answers
    // Without a port argument, listen() takes a free one, which serverPort() then reports.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    CliRun run = TestPort(silent.serverPort());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_FALSE(run.Out.contains("Test completed successfully")) << run.Out.toStdString();
    // The characters count as sent although none came back: the report still shows what went out
    // when the test fails.
    EXPECT_TRUE(run.Out.contains("Characters sent:     12345\n")) << run.Out.toStdString();
    EXPECT_FALSE(run.Err.isEmpty());

    // A wrong line name also ends with 1, so the message is what tells it from a failed test.
    run = TestPort(silent.serverPort(), {"--line", "modem"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("--line is acquisition or distribution"));
}

} // namespace
} // namespace pollara
