// pollara-cli monitor and poll --stats, run as programs against the simulator.
#include "sim/SimServer.h"
#include "support/CliTestSupport.h"
#include "support/DisplayFixtures.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace pollara {
namespace {

using test::CliRun;
using test::RunCli;

// Builds a counting display whose values are all "42" and do not move, so the monitor test can
// spell out the answer frame byte for byte.
sim::SimDisplay Counter(const char* address, sim::Fault fault) {
    sim::SimDisplay display;
    display.Type = dtCounting;
    display.Address = address;
    display.Motion = sim::Motion::Fixed;
    for (QString& value : display.Values)
        value = "42";
    display.Fault = fault;
    return display;
}

// Runs a simulator with a poll line and a message line on two local TCP ports, and writes an
// environment file that points the programs at them. Display 01 answers properly and 02 with a
// wrong checksum, so one run shows both outcomes.
class CliLinkInsight : public test::CliTest {
  protected:
    void SetUp() override {
        sim::SimConfig config;
        config.Displays = {Counter("01", sim::Fault::None),
                           Counter("02", sim::Fault::WrongChecksum)};
        config.MessageDisplays = {QStringLiteral("001")};
        m_sim = std::make_unique<sim::SimServer>(config);
        QString error;
        // Port 0 lets the system pick a free port. Both servers must be listening before the
        // environment is filled in, because the chosen port numbers are read from them.
        ASSERT_TRUE(m_sim->StartTcp(0, &error)) << error.toStdString();
        ASSERT_TRUE(m_sim->StartDistributionTcp(0, &error)) << error.toStdString();
        TEnvironmentData environment;
        environment.Acquisition = {0,     9600, "127.0.0.1", QString::number(m_sim->TcpPort()),
                                   false, {}};
        environment.Distribution = {
            0, 9600, "127.0.0.1", QString::number(m_sim->DistributionTcpPort()), false, {}};
        for (const char* address : {"01", "02"}) {
            auto display = test::MakeDisplay(dtCounting, address);
            display->DisplayName = QStringLiteral("Counter ") + address;
            environment.AcqDisplays[dtCounting].push_back(std::move(display));
        }
        test::WriteEnvironmentFile(m_home.path(), environment);
    }
    // Held by the fixture so that the simulator keeps answering until the test body has finished
    // with the programs it runs.
    std::unique_ptr<sim::SimServer> m_sim;
};

TEST_F(CliLinkInsight, PollStatsCountsEachDisplayAfterTheLastPass) {
    const CliRun run =
        RunCli({"poll", "--home", m_home.path(), "--cycles", "2", "--format", "jsonl", "--stats"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QList<QByteArray> lines = run.Out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4) << run.Out.toStdString(); // two passes, two displays
    const QJsonObject healthy = QJsonDocument::fromJson(lines[2]).object()["stats"].toObject();
    const QJsonObject failing = QJsonDocument::fromJson(lines[3]).object()["stats"].toObject();
    EXPECT_EQ(healthy["address"], "01");
    EXPECT_EQ(healthy["name"], "Counter 01");
    // The stop may land in a third pass: at least the two passes' queries, all answered.
    EXPECT_GE(healthy["queries_sent"].toInt(), 6);
    EXPECT_EQ(healthy["answers_taken"].toInt(), healthy["queries_sent"].toInt());
    EXPECT_EQ(failing["address"], "02");
    // Each of the two passes adds at least one failure. An answer with a wrong checksum is not
    // counted as taken, so that count stays at zero.
    EXPECT_GE(failing["checksum_failures"].toInt(), 2);
    EXPECT_EQ(failing["answers_taken"].toInt(), 0);
    EXPECT_TRUE(failing["last_failure"].toString().startsWith("Invalid CRC on Response."));

    const CliRun table = RunCli({"poll", "--home", m_home.path(), "--cycles", "1", "--stats"});
    ASSERT_EQ(table.ExitCode, 0) << table.Err.toStdString();
    EXPECT_TRUE(table.Out.contains("Queries  Answers  Time-outs")) << table.Out.toStdString();
}

// The environment from SetUp has no message display, so the test loads it, adds one with the
// default lines and writes it back before starting the monitor.
TEST_F(CliLinkInsight, MonitorPrintsTheFramesOfBothLines) {
    TEnvironmentData environment;
    QString message;
    const QString path = QDir(m_home.path()).filePath("Pollara.ini");
    ASSERT_TRUE(LoadEnvironment(path, environment, message)) << message.toStdString();
    auto w400 = std::make_unique<TDistributionDisplay>();
    w400->DisplayAddress = "001";
    auto text = std::make_unique<TDistributionMessage>();
    text->AddDefaultLines();
    w400->Messages.push_back(std::move(text));
    environment.DistDisplays[0].push_back(std::move(w400));
    test::WriteEnvironmentFile(m_home.path(), environment);

    const CliRun run = RunCli({"monitor", "--home", m_home.path(), "--seconds", "2"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QString out = QString::fromUtf8(run.Out);
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  "));
    // The checksum brings the sum of all bytes from SOH to CR up to a multiple of 0x100: the query
    // adds up to 0x155, and 0x100 - 0x55 gives AB.
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral(
        "(?m)^[0-9:.]{12}  Poll  TX  01   01 54 30 31 3A 58 0D 41 42   <SOH>T01:X<CR>AB$"))))
        << out.toStdString();
    // The answer has no SOH. Its bytes up to CR add up to 0x13E, which gives C2. The time at the
    // end differs from run to run, so only its form is matched.
    EXPECT_TRUE(out.contains(
        QRegularExpression(QStringLiteral("(?m)^[0-9:.]{12}  Poll  RX  01   30 31 3A 30 34 32 0D "
                                          "43 32   01:042<CR>C2   \\d+\\.\\d ms$"))))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(
        QStringLiteral("(?m)^[0-9:.]{12}  Msg   TX  001  1B 30 30 31 41 1B .*   "
                       "<ESC>001A<ESC>1F<ESC>-B<ESC>-b<ESC>0;3H<ESC>1i {40}<CR>$"))))
        << out.toStdString();
    // Every line must start with a time stamp, so stray output between the frames fails the test
    // as well.
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(time.match(line).hasMatch()) << line.toStdString();
}

} // namespace
} // namespace pollara
