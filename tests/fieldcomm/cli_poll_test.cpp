// pollara-cli poll, run as a program against the simulator's demo network.
#include "sim/SimServer.h"
#include "support/CliTestSupport.h"
#include "support/DemoEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

namespace pollara {
namespace {

using test::CliRun;
using test::RunCli;

using test::WriteDemoEnvironment;

using CliPoll = test::CliTest;

TEST_F(CliPoll, ShowsLiveValuesOfTheDemoNetwork) {
    sim::SimServer server(sim::DemoConfig());
    QString error;
    ASSERT_TRUE(server.StartTcp(0, &error));
    WriteDemoEnvironment(m_home.path(),
                         {0, 9600, "127.0.0.1", QString::number(server.TcpPort()), false, {}});

    const CliRun run =
        RunCli({"poll", "--home", m_home.path(), "--cycles", "3", "--format", "jsonl"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QList<QByteArray> lines = run.Out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    // Every display answers with its values. A heavily loaded machine may let one answer miss
    // its time-out now and then, so one good pass of each display out of the three is enough.
    std::map<QString, QString> answered; // address -> "Display Value" of a "Waiting" pass
    QJsonArray displays;
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonObject pass = QJsonDocument::fromJson(lines[i]).object();
        EXPECT_EQ(pass["pass"].toInt(), i + 1);
        displays = pass["displays"].toArray();
        ASSERT_EQ(displays.size(), qsizetype(sim::DemoConfig().Displays.size()));
        for (const QJsonValue& value : displays) {
            const QJsonObject display = value.toObject();
            const QString status = display["status"].toString();
            EXPECT_TRUE(status == "Waiting" || status == "Stopped" || status == "Comm. Failed")
                << status.toStdString();
            if (status == "Waiting")
                answered[display["address"].toString()] =
                    display["values"].toObject()["Display Value"].toString();
        }
    }
    for (const sim::SimDisplay& simDisplay : sim::DemoConfig().Displays) {
        SCOPED_TRACE(simDisplay.Address.toStdString());
        ASSERT_TRUE(answered.count(simDisplay.Address));
        EXPECT_FALSE(answered[simDisplay.Address].isEmpty());
    }
    const QJsonObject first = displays[0].toObject();
    EXPECT_EQ(first["type"], "140 (Count)");
    EXPECT_TRUE(first["values"].toObject().contains("Unit Count"));
    EXPECT_TRUE(QFile::exists(QDir(m_home.path()).filePath("ErrorLog.txt")));

    const CliRun table = RunCli({"poll", "--home", m_home.path(), "--cycles", "1"});
    ASSERT_EQ(table.ExitCode, 0) << table.Err.toStdString();
    EXPECT_TRUE(table.Out.contains("Display Value=")) << table.Out.toStdString();
    EXPECT_TRUE(table.Out.contains("490 (Production)"));
}

TEST_F(CliPoll, ChannelThatCannotOpenGivesAMessageAndExitCode) {
    quint16 port = 0;
    {
        sim::SimServer server(sim::SimConfig{});
        QString error;
        ASSERT_TRUE(server.StartTcp(0, &error));
        port = server.TcpPort();
    }
    WriteDemoEnvironment(m_home.path(), {0, 9600, "127.0.0.1", QString::number(port), false, {}});
    const CliRun run = RunCli({"poll", "--home", m_home.path(), "--cycles", "1"});
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_TRUE(run.Err.contains("cannot open the acquisition channel (TCP 127.0.0.1:" +
                                 QByteArray::number(port) + "): Connection refused"))
        << run.Err.toStdString();
}

// A program's directory that cannot take the logs (as an installed program's folder for a
// user) is named, with the way to keep the environment elsewhere.
TEST_F(CliPoll, FolderThatCannotTakeTheLogsPointsToHome) {
    WriteDemoEnvironment(m_home.path(), {0, 9600, "127.0.0.1", "1", false, {}});
    ASSERT_TRUE(QDir(m_home.path()).mkdir("ErrorLog.txt")); // in the way even for root
    const CliRun run = RunCli({"poll", "--home", m_home.path(), "--cycles", "1"});
    EXPECT_EQ(run.ExitCode, 3); // the run itself goes on to the channel
    EXPECT_TRUE(run.Err.contains("logs not written: Cannot delete")) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("cannot be written. Start Pollara with --home DIR, or set "
                                 "POLLARA_HOME"))
        << run.Err.toStdString();
}

TEST_F(CliPoll, BadCommandLinesAreRefused) {
    for (const QStringList& arguments :
         {QStringList{"poll", "--cycles", "0"},
          QStringList{"poll", "--cycles", "1", "--seconds", "1"},
          QStringList{"poll", "--format", "xml"}, QStringList{"poll", "--bogus"},
          QStringList{"no-such-command"}}) {
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.ExitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.Err.startsWith("pollara-cli: ")) << run.Err.toStdString();
    }
}

TEST_F(CliPoll, EnvironmentWithoutDisplaysSaysSo) {
    const CliRun run = RunCli({"poll", "--home", m_home.path(), "--cycles", "1"});
    EXPECT_EQ(run.ExitCode, 4);
    EXPECT_TRUE(run.Err.contains("no acquisition displays are defined")) << run.Err.toStdString();
}

} // namespace
} // namespace pollara
