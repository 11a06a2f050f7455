// The built programs run as a user runs them: a second start while the first runs hands over
// to the first and ends without a window and without touching its logs or environment; SIGTERM
// closes the window like "E&xit", saving the environment. The window and pollara-cli keep out
// of a program folder the other holds, and a killed holder frees it at once.
#include "GuiTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace pollara::test;

namespace {

class ProgramTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    void Start(QProcess& process) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("POLLARA_HOME", home.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(POLLARA_BIN_DIR "/pollara"), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    void StartCli(QProcess& process, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("POLLARA_HOME");
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(POLLARA_BIN_DIR "/pollara-cli"),
                      arguments + QStringList{"--home", home.path()});
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // Runs pollara-cli to its end; -1 when it did not end normally.
    int RunCli(const QStringList& arguments, QByteArray* err = nullptr) {
        QProcess process;
        StartCli(process, arguments);
        if (!process.waitForFinished(60000)) process.kill();
        if (err) *err = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // An environment with one acquisition display and one message display on TCP channels to
    // `server`, which takes connections and never answers.
    void WriteEnvironment(const QTcpServer& server) {
        const QByteArray port = QByteArray::number(server.serverPort());
        WriteFile(
            Path("Pollara.ini"),
            "[General]\r\nDataAcquisitionComPort=0\r\nDataAcquisitionHostAddress=127.0.0.1\r\n"
            "DataAcquisitionHostPort=" +
                port +
                "\r\n"
                "DataDistributionComPort=0\r\nDataDistributionHostAddress=127.0.0.1\r\n"
                "DataDistributionHostPort=" +
                port +
                "\r\n"
                "NumberOf140Displays=1\r\nNumberOfW400Displays=1\r\n\r\n"
                "[140Display0]\r\nDisplayAddress=00\r\nDisplayName=Line 1\r\n\r\n"
                "[W400Display0]\r\nDisplayAddress=001\r\n");
    }
    QString Path(const char* name) const { return QDir(home.path()).filePath(name); }
    bool WaitForLogs() const {
        return QTest::qWaitFor([&] { return QFile::exists(Path("TransactionLog.txt")); }, 15000);
    }
    void AppendToErrorLog(const QByteArray& line) const {
        QFile log(Path("ErrorLog.txt"));
        ASSERT_TRUE(log.open(QIODevice::Append));
        log.write(line);
    }

    QTemporaryDir home;
};

const QByteArray BusyMessage = "Pollara is already running on ";
const QByteArray BusyAdvice = ": close it first, or use another --home.";

TEST_F(ProgramTest, SecondStartLeavesOneWindowAndUntouchedLogs) {
    QProcess first;
    Start(first);
    // The first copy opens its logs after it has taken the guard.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(Path("TransactionLog.txt")); }, 15000));
    QFile log(Path("ErrorLog.txt"));
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.write("first copy's line\r\n");
    log.close();

    QProcess second;
    Start(second);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(ReadFile(Path("ErrorLog.txt")), "first copy's line\r\n");
    EXPECT_FALSE(QFile::exists(Path("Pollara.ini")));

    // SIGTERM closes the first copy the way "E&xit" does: the environment is written.
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(ReadFile(Path("Pollara.ini")).startsWith("[General]\r\n"));
    EXPECT_EQ(ReadFile(Path("ErrorLog.txt")), "first copy's line\r\n");
}

TEST_F(ProgramTest, CliIsRefusedOnAFolderTheWindowHoldsAndWorksOnceTheWindowIsKilled) {
    QTcpServer field;
    ASSERT_TRUE(field.listen(QHostAddress::LocalHost));
    WriteEnvironment(field);
    QProcess window;
    Start(window);
    ASSERT_TRUE(WaitForLogs());
    AppendToErrorLog("window's line\r\n");
    const QByteArray environment = ReadFile(Path("Pollara.ini"));
    const QByteArray errorLog = ReadFile(Path("ErrorLog.txt"));
    const QByteArray transactionLog = ReadFile(Path("TransactionLog.txt"));

    for (const char* command : {"poll", "distribute"}) {
        SCOPED_TRACE(command);
        QByteArray err;
        EXPECT_EQ(RunCli({command, "--seconds", "30"}, &err), 2);
        EXPECT_TRUE(
            err.contains(BusyMessage + QDir::toNativeSeparators(home.path()).toUtf8() + BusyAdvice))
            << err.toStdString();
    }
    EXPECT_EQ(ReadFile(Path("Pollara.ini")), environment);
    EXPECT_EQ(ReadFile(Path("ErrorLog.txt")), errorLog);
    EXPECT_EQ(ReadFile(Path("TransactionLog.txt")), transactionLog);
    QTest::qWait(200);
    EXPECT_FALSE(field.hasPendingConnections()) << "a refused command opened its channel";
    EXPECT_EQ(window.state(), QProcess::Running);

    // A killed window leaves no hold behind.
    window.kill();
    ASSERT_TRUE(window.waitForFinished(15000));
    QByteArray err;
    EXPECT_EQ(RunCli({"poll", "--cycles", "1"}, &err), 0) << err.toStdString();
}

TEST_F(ProgramTest, ARunningCliKeepsOutASecondCliAndTheWindowUntilItIsKilled) {
    QTcpServer field;
    ASSERT_TRUE(field.listen(QHostAddress::LocalHost));
    WriteEnvironment(field);
    QProcess cli;
    StartCli(cli, {"poll", "--seconds", "120"});
    ASSERT_TRUE(WaitForLogs());
    AppendToErrorLog("cli's line\r\n");

    QByteArray err;
    EXPECT_EQ(RunCli({"distribute", "--seconds", "30"}, &err), 2);
    EXPECT_TRUE(err.contains(BusyAdvice)) << err.toStdString();

    // The window says so in a box (and on standard error) before it touches anything.
    QProcess refused;
    Start(refused);
    QByteArray shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            shown += refused.readAllStandardError();
            return shown.contains(BusyAdvice) || refused.state() != QProcess::Running;
        },
        15000));
    EXPECT_EQ(refused.state(), QProcess::Running) << "the box was not shown";
    refused.kill();
    refused.waitForFinished(15000);
    EXPECT_EQ(ReadFile(Path("ErrorLog.txt")), "cli's line\r\n");
    EXPECT_EQ(cli.state(), QProcess::Running);

    // SIGKILL: the next start, a window, runs at once and starts its logs afresh.
    cli.kill();
    ASSERT_TRUE(cli.waitForFinished(15000));
    QProcess window;
    Start(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFile(Path("ErrorLog.txt")).isEmpty(); }, 15000));
    ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
    ASSERT_TRUE(window.waitForFinished(15000));
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 0);
}

} // namespace
