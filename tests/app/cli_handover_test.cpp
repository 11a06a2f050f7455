// Commands that reach the running program: `pollara-cli run` holds the folder and polls the
// simulated network while other pollara-cli processes hand it reset, scan, write and trigger.
// Each prints what it prints alone, the line carries one conversation at a time, and the
// poll goes on. Requests that are garbage, too large or abandoned change nothing of that.
#include "handover/CommandLink.h"
#include "handover/LocalSocketPlace.h"
#include "handover/SingleInstance.h"
#include "sim/SimServer.h"
#include "support/CliTestSupport.h"
#include "support/DisplayFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pollara {
namespace {

using test::CliRun;

struct TSimDisplay {
    int Type;
    const char* Address;
};
const TSimDisplay kDisplays[] = {
    {dtCounting, "01"}, {dtTimer, "02"}, {dtProduction, "03"}, {dtCounting, "04"}};

class CliHandOver : public test::CliTest {
  protected:
    void SetUp() override {
        sim::SimConfig config;
        config.ParamsDirectory = QStringLiteral(POLLARA_BIN_DIR);
        for (const TSimDisplay& shown : kDisplays) {
            sim::SimDisplay display;
            display.Type = shown.Type;
            display.Address = shown.Address;
            display.Firmware = "1.3.3";
            display.Motion = sim::Motion::Fixed;
            config.Displays.push_back(display);
        }
        server = std::make_unique<sim::SimServer>(config);
        QString error;
        ASSERT_TRUE(server->StartTcp(0, &error)) << error.toStdString();
        test::CopyParamsFiles(m_home.path());
        TEnvironmentData environment;
        environment.Acquisition = {0,     9600, "127.0.0.1", QString::number(server->TcpPort()),
                                   false, {}};
        for (const TSimDisplay& shown : kDisplays)
            environment.AcqDisplays[shown.Type].push_back(
                test::MakeDisplay(shown.Type, shown.Address));
        test::WriteEnvironmentFile(m_home.path(), environment);
    }

    void TearDown() override {
        m_watching = false;
        if (m_watcher.joinable()) m_watcher.join();
        if (m_service.state() != QProcess::NotRunning) {
            m_service.terminate();
            if (!m_service.waitForFinished(20000)) m_service.kill();
        }
    }

    QStringList WithHome(QStringList arguments) const {
        arguments.insert(1, "--home");
        arguments.insert(2, m_home.path());
        return arguments;
    }
    CliRun Run(const QStringList& arguments) const { return test::RunCli(WithHome(arguments)); }

    void StartProcess(QProcess& process, const QStringList& arguments) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("POLLARA_HOME");
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(POLLARA_BIN_DIR "/pollara-cli"), WithHome(arguments));
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Starts `pollara-cli run` and waits for its first poll pass.
    void StartService() {
        StartProcess(m_service, {"run", "--seconds", "120"});
        ASSERT_TRUE(WaitForPass([](const QString&) { return true; })) << m_serviceOut.toStdString();
    }

    // Waits for a "DA pass" line of the service that `accept` takes.
    bool WaitForPass(const std::function<bool(const QString&)>& accept, int timeoutMs = 20000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            while (m_service.canReadLine()) {
                const QString line = QString::fromUtf8(m_service.readLine()).trimmed();
                m_serviceOut += line + u'\n';
                if (line.startsWith("DA pass") && accept(line)) return true;
            }
            if (!m_service.waitForReadyRead(200) && m_service.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }
    bool WaitForAllWaiting() {
        return WaitForPass(
            [](const QString& line) { return line.endsWith(": 4 displays: 4 Waiting"); });
    }

    // Counts the connections to the simulated line from now on: more than one at a time
    // would be two conversations on one line.
    void WatchConnections() {
        m_watching = true;
        m_watcher = std::thread([this] {
            while (m_watching) {
                m_mostConnections = std::max(m_mostConnections.load(), server->ConnectionCount());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    QStringList ErrorLogLines() const {
        QFile log(QDir(m_home.path()).filePath("ErrorLog.txt"));
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
    }

    std::unique_ptr<sim::SimServer> server;
    QProcess m_service;
    QString m_serviceOut;
    std::thread m_watcher;
    std::atomic<bool> m_watching{false};
    std::atomic<int> m_mostConnections{0};
};

TEST_F(CliHandOver, CommandsRunBetweenThePollsWithTheOutputTheyHaveAlone) {
    const QStringList commands[] = {
        {"reset", "01"}, {"scan", "02"}, {"write", "01", "preset1=200.5"}, {"trigger", "03", "1"}};
    // Alone first: the folder is free, each command claims it and uses the line itself.
    std::vector<CliRun> alone;
    for (const QStringList& command : commands) {
        alone.push_back(Run(command));
        ASSERT_EQ(alone.back().ExitCode, 0) << alone.back().Err.toStdString();
    }
    EXPECT_EQ(alone[0].Out, "Display 01 was reset.\n");

    StartService();
    WatchConnections();
    // All at once, from four processes: the service runs them one after the other.
    QProcess clients[std::size(commands)];
    for (size_t i = 0; i < std::size(commands); ++i)
        StartProcess(clients[i], commands[i]);
    for (size_t i = 0; i < std::size(commands); ++i) {
        const QString name = commands[i].join(' ');
        ASSERT_TRUE(clients[i].waitForFinished(60000)) << name.toStdString();
        EXPECT_EQ(clients[i].exitCode(), alone[i].ExitCode) << name.toStdString();
        EXPECT_EQ(clients[i].readAllStandardOutput(), alone[i].Out) << name.toStdString();
        EXPECT_EQ(clients[i].readAllStandardError(), alone[i].Err) << name.toStdString();
    }
    EXPECT_TRUE(WaitForAllWaiting()) << m_serviceOut.toStdString();
    m_watching = false;
    m_watcher.join();
    EXPECT_EQ(m_mostConnections.load(), 1);
    EXPECT_EQ(server->OverlappingTraffic(), 0);

    // A command that is not handed over is refused as before; a failing one fails as alone.
    CliRun refused = Run({"displays", "add", "0"});
    EXPECT_EQ(refused.ExitCode, 2);
    EXPECT_TRUE(refused.Err.contains("Pollara is already running on")) << refused.Err.toStdString();
    CliRun missing = Run({"reset", "77"});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_TRUE(missing.Err.startsWith("pollara-cli: no acquisition display with the address 77"))
        << missing.Err.toStdString();
    const CliRun listed = Run({"displays", "list"});
    EXPECT_EQ(listed.ExitCode, 0);
    EXPECT_EQ(listed.Out.count('\n'), 5) << listed.Out.toStdString();

    m_service.terminate();
    ASSERT_TRUE(m_service.waitForFinished(20000));
    EXPECT_EQ(m_service.exitCode(), 0) << m_service.readAllStandardError().toStdString();
    EXPECT_TRUE(ErrorLogLines().isEmpty()) << ErrorLogLines().join('\n').toStdString();
}

// Sends raw bytes as a client would and returns the replies, until the service closes.
QString CommandSocketPath(const QString& home) {
    QString error;
    return socketplace::PathFor(CommandServerName(home), error);
}

QByteArray Exchange(const QString& home, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(CommandSocketPath(home));
    if (!socket.waitForConnected(3000)) return "not connected";
    socket.write(bytes);
    socket.waitForBytesWritten(3000);
    QByteArray answer;
    while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

QByteArray Frame(const QByteArray& payload) {
    QByteArray frame(4, '\0');
    const quint32 size = quint32(payload.size());
    frame[0] = char(size >> 24);
    frame[1] = char(size >> 16);
    frame[2] = char(size >> 8);
    frame[3] = char(size);
    return frame + payload;
}

TEST_F(CliHandOver, GarbageLargeAndAbandonedRequestsLeaveTheServicePolling) {
    // Display 04 is to be scanned by a client killed while it waits.
    {
        TEnvironmentData environment;
        QString error;
        const QString path = QDir(m_home.path()).filePath("Pollara.ini");
        ASSERT_TRUE(LoadEnvironment(path, environment, error));
        environment.AcqDisplays[dtCounting][1]->VersionInfoObtained = false;
        test::WriteEnvironmentFile(m_home.path(), environment);
    }
    StartService();

    const QByteArray refusedEnd = Frame("X1");
    const std::pair<QByteArray, const char*> refusals[] = {
        {Frame("garbage"), "the running program refused the request: the request is not a command"},
        {Frame(QByteArray("Cdisplays\0add\0000\0", 17)),
         "\"displays\" is not a command the running program takes over"},
        {QByteArray::fromHex("00100000") + QByteArray(64, 'C'),
         "the request is larger than 16384 bytes"},
    };
    for (const auto& [request, reason] : refusals) {
        const QByteArray answer = Exchange(m_home.path(), request);
        EXPECT_TRUE(answer.contains(reason)) << answer.toStdString();
        EXPECT_TRUE(answer.endsWith(refusedEnd)) << answer.toHex().toStdString();
    }
    // Half a request, then gone: nothing to answer, nothing run.
    Exchange(m_home.path(), Frame("Creset\0000").left(6));

    QProcess killed;
    StartProcess(killed, {"scan", "04"});
    QThread::msleep(300);
    killed.kill();
    killed.waitForFinished(5000);
    // The scan finishes without its client: the service saves what it learnt.
    const QString path = QDir(m_home.path()).filePath("Pollara.ini");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            TEnvironmentData saved;
            QString error;
            return LoadEnvironment(path, saved, error) &&
                   saved.AcqDisplays[dtCounting][1]->VersionInfoObtained;
        },
        20000));

    EXPECT_TRUE(WaitForAllWaiting()) << m_serviceOut.toStdString();
    const CliRun reset = Run({"reset", "01"});
    EXPECT_EQ(reset.ExitCode, 0) << reset.Err.toStdString();
    // One error-log line per refused request.
    const QStringList errors = ErrorLogLines();
    ASSERT_EQ(errors.size(), 3) << errors.join('\n').toStdString();
    for (const QString& line : errors)
        EXPECT_TRUE(line.contains("Refused a request from pollara-cli: "));
}

TEST_F(CliHandOver, ANameTakenFirstIsReportedAndNeverSpokenTo) {
    // Something else got the command socket's name before the service started.
    const QString path = CommandSocketPath(m_home.path());
    QFile intruder(path);
    ASSERT_TRUE(intruder.open(QIODevice::WriteOnly));
    intruder.write("not a socket");
    intruder.close();

    StartService();
    const CliRun scan = Run({"scan", "01"});
    EXPECT_EQ(scan.ExitCode, 2);
    EXPECT_EQ(scan.Err, "pollara-cli: the command socket " + path.toUtf8() +
                            " is not Pollara's: it is a regular file; the command was not sent\n"
                            "pollara-cli: " +
                            TProgramHomeLock::BusyMessage(m_home.path()).toUtf8() + "\n");
    EXPECT_TRUE(scan.Out.isEmpty());

    m_service.terminate();
    ASSERT_TRUE(m_service.waitForFinished(20000));
    const QString said = QString::fromUtf8(m_service.readAllStandardError());
    EXPECT_TRUE(said.contains("pollara-cli: commands from other pollara-cli processes are not "
                              "taken: the name " +
                              path + " is taken by a regular file"))
        << said.toStdString();
    EXPECT_TRUE(ErrorLogLines().join('\n').contains("is taken by a regular file"));
    ASSERT_TRUE(intruder.open(QIODevice::ReadOnly));
    EXPECT_EQ(intruder.readAll(), "not a socket");
    QFile::remove(path);
}

} // namespace
} // namespace pollara
