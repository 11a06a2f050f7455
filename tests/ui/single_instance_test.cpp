// The built program run as a user runs it: a second start while the first runs hands over to
// the first and ends without a window and without touching its logs or environment; SIGTERM
// closes the window like "E&xit", saving the environment.
#include "GuiTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace pollara::test;

namespace {

class ProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    void Start(QProcess& process)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("POLLARA_HOME", home.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(POLLARA_BIN_DIR "/pollara"), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    QString Path(const char* name) const { return QDir(home.path()).filePath(name); }

    QTemporaryDir home;
};

TEST_F(ProgramTest, SecondStartLeavesOneWindowAndUntouchedLogs)
{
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

} // namespace
