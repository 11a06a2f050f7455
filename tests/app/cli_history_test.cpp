// pollara-cli history after pollara-cli poll and run against the simulator's demo network.
#include "sim/SimServer.h"
#include "support/CliTestSupport.h"
#include "support/DemoEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pollara {
namespace {

using test::CliRun;
using test::RunCli;

// Polls a simulated network with one answering and one silent display, then reads the recorded
// polls back with the history command and compares them with what the poll printed. Poll() and
// History() run as separate processes that share the fixture's home folder, so a test has to poll
// before there is anything to read. JsonLines() turns printed lines into objects for the
// comparison and gives an empty list for empty output. Other tests read while a run holds the
// folder, read from a read-only copy, and pass bad arguments.
QList<QJsonObject> JsonLines(const QByteArray& out) {
    QList<QJsonObject> objects;
    for (const QByteArray& line : out.trimmed().split('\n'))
        if (!line.isEmpty()) objects.append(QJsonDocument::fromJson(line).object());
    return objects;
}

class CliHistory : public test::CliTest {
  protected:
    void SetUp() override {
        // The addresses are copied out of the configuration before the server starts, and display
        // 1 is made silent so that failed polls are recorded too. Port 0 lets the system pick a
        // free port, which is then written into the environment file.
        sim::SimConfig config = sim::DemoConfig();
        m_good = config.Displays[0].Address;
        m_silent = config.Displays[1].Address;
        config.Displays[1].Fault = sim::Fault::Silent;
        m_server = std::make_unique<sim::SimServer>(config);
        QString error;
        ASSERT_TRUE(m_server->StartTcp(0, &error)) << error.toStdString();
        test::WriteDemoEnvironment(
            m_home.path(), {0, 9600, "127.0.0.1", QString::number(m_server->TcpPort()), false, {}});
    }
    CliRun History(QStringList arguments) {
        return RunCli(QStringList{"history", "--home", m_home.path()} + arguments);
    }
    CliRun Poll(int cycles) {
        return RunCli({"poll", "--home", m_home.path(), "--cycles", QString::number(cycles),
                       "--format", "jsonl"});
    }
    std::unique_ptr<sim::SimServer> m_server;
    QString m_good;
    QString m_silent;
};

TEST_F(CliHistory, ReadsBackEveryPollAsTheGridShowedItAndRunsAppend) {
    const CliRun poll = Poll(3);
    ASSERT_EQ(poll.ExitCode, 0) << poll.Err.toStdString();
    // What the poll printed of the good display, pass by pass.
    QList<QJsonObject> shown;
    // Picks the good display out of each pass, which gives three objects for three cycles, in the
    // order they were polled.
    for (const QJsonObject& pass : JsonLines(poll.Out))
        for (const QJsonValue& display : pass["displays"].toArray())
            if (display["address"] == m_good) shown.append(display.toObject());
    ASSERT_EQ(shown.size(), 3);

    const CliRun read = History({m_good, m_silent, "--format", "jsonl"});
    ASSERT_EQ(read.ExitCode, 0) << read.Err.toStdString();
    QList<QJsonObject> good;
    // Starts out invalid, which Qt orders before any valid time, so the first line passes the
    // order check.
    QDateTime last;
    // Each line is a copy because take() removes "time" from it. What is left has to equal the
    // display's object from the poll output, which carries no time of its own.
    for (QJsonObject line : JsonLines(read.Out)) {
        const QDateTime time =
            QDateTime::fromString(line.take("time").toString(), Qt::ISODateWithMs);
        ASSERT_TRUE(time.isValid());
        EXPECT_GE(time, last); // in time order
        last = time;
        if (line["address"] == m_good)
            good.append(line);
        else
            EXPECT_EQ(line["status"], "Comm. Failed") << line["status"].toString().toStdString();
    }
    EXPECT_EQ(good, shown); // the display's object exactly as poll printed it
    // Three polls of two displays make six lines, so the silent display is recorded in each pass
    // as well.
    EXPECT_EQ(JsonLines(read.Out).size(), 6);

    // A second run on the same home adds its polls to the first one's.
    ASSERT_EQ(Poll(2).ExitCode, 0);
    const CliRun csv = History({m_good});
    ASSERT_EQ(csv.ExitCode, 0) << csv.Err.toStdString();
    const QList<QByteArray> rows = csv.Out.trimmed().split('\n');
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows[0], "time,address,name,type,status,detail,value name,value");
    // CSV has one row for each value, not for each poll. With 4 values, say, the 3 + 2 polls would
    // give 20 rows below the header.
    const qsizetype valuesPerPoll = shown[0]["values"].toObject().size();
    EXPECT_EQ(rows.size() - 1, 5 * valuesPerPoll);
    EXPECT_TRUE(rows[1].contains("," + m_good.toUtf8() + ",Demo " + m_good.toUtf8() + ","));

    // A range that ends before the first poll holds nothing.
    const CliRun before = History({m_good, "--to", "2000-01-01T00:00:00", "--format", "jsonl"});
    EXPECT_EQ(before.ExitCode, 0);
    EXPECT_TRUE(before.Out.isEmpty());
}

TEST_F(CliHistory, ReadsWhileRunHoldsTheProgramsDirectory) {
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("POLLARA_HOME");
    run.setProcessEnvironment(environment);
    run.start(POLLARA_BIN_DIR "/pollara-cli", {"run", "--home", m_home.path(), "--seconds", "30"});
    ASSERT_TRUE(run.waitForStarted());
    CliRun read;
    // The run needs time to start and record its first poll, and until then the history output may
    // be empty. Up to 100 tries with 100 ms between them allow at least ten seconds for it.
    for (int i = 0; i < 100 && read.Out.isEmpty(); ++i) {
        QThread::msleep(100);
        read = History({m_good, "--format", "jsonl"});
    }
    EXPECT_EQ(read.ExitCode, 0) << read.Err.toStdString();
    EXPECT_FALSE(read.Out.isEmpty());
    // Reading works beside the run, but a second poll needs the folder for itself and ends with 2.
    EXPECT_EQ(RunCli({"poll", "--home", m_home.path(), "--cycles", "1"}).ExitCode, 2); // it is held
    run.terminate();
    EXPECT_TRUE(run.waitForFinished(20000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
}

// The whole file as it is on disk.
QByteArray Bytes(const QString& path) {
    QFile file(path);
    // The marker keeps a file that cannot be opened from looking the same as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST_F(CliHistory, ReadsAReadOnlyCopyAndLeavesItByteForByte) {
    ASSERT_EQ(Poll(2).ExitCode, 0);
    // A copy in a folder of its own, file and folder read-only; as root the reader is another
    // user, for whom the modes hold.
    QTemporaryDir copy;
    const QString path = QDir(copy.path()).filePath("Pollara.db");
    ASSERT_TRUE(QFile::copy(QDir(m_home.path()).filePath("Pollara.db"), path));
    const QByteArray before = Bytes(path);
    ::chmod(QFile::encodeName(path).constData(), 0444);
    ::chmod(QFile::encodeName(copy.path()).constData(), 0555);
    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("POLLARA_HOME");
    reader.setProcessEnvironment(environment);
    // The range ends long before the polls, so a successful read prints just the header line,
    // whatever the copy holds.
    QStringList arguments{"history", "--home", copy.path(), m_good, "--to", "2000-01-01"};
    // Root is not bound by file modes, so the reader is started under another user and group id.
    // That user must also be able to pass through the folder above the copy, hence the chmod on
    // "..".
    if (::geteuid() == 0) {
        ::chmod(QFile::encodeName(QDir(copy.path()).filePath("..")).constData(), 0755);
        reader.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                            POLLARA_BIN_DIR "/pollara-cli"} +
                                    arguments);
    } else {
        reader.start(POLLARA_BIN_DIR "/pollara-cli", arguments);
    }
    ASSERT_TRUE(reader.waitForFinished(30000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    EXPECT_EQ(reader.readAllStandardOutput(),
              "time,address,name,type,status,detail,value name,value\n");
    ::chmod(QFile::encodeName(copy.path()).constData(), 0755);
    EXPECT_EQ(Bytes(path), before);
    // The reader must not leave a helper file beside the database either.
    EXPECT_EQ(QDir(copy.path()).entryList(QDir::Files), QStringList{"Pollara.db"});

    // --to with a date alone takes in the whole of that day: today's polls are all there.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // Without --to this is the full record of both polls, the yardstick for the range that ends
    // today.
    const CliRun all = History({m_good, "--format", "jsonl"});
    const CliRun toToday = History({m_good, "--format", "jsonl", "--to", today});
    EXPECT_EQ(JsonLines(all.Out).size(), 2);
    EXPECT_EQ(toToday.Out, all.Out) << toToday.Err.toStdString();
    // With a time given, the end is that exact moment: midnight at the start of today lies before
    // both polls, and just the CSV header remains.
    EXPECT_TRUE(History({m_good, "--to", today + "T00:00:00"}).Out.count('\n') == 1);
}

TEST_F(CliHistory, RefusesBadCommandLines) {
    // February has no 30th, and an offset's minutes stop at 59, so 05:75 is no offset. The time
    // zones in use reach from -12:00 to +14:00, which rules out -13:00 as well as +99:00.
    const QStringList cases[] = {
        {},                              // no address
        {m_good, "--from", "yesterday"}, // not ISO 8601
        {m_good, "--to", "2026-02-30"},
        {m_good, "--from", "2026-12-16T10:00:00+99:00"}, // no place has that offset
        {m_good, "--to", "2026-12-16T10:00:00-13:00"},
        {m_good, "--to", "2026-12-16T10:00:00+05:75"},
        {m_good, "--format", "xml"},
        {m_good, "--colour", "red"},
    };
    for (const QStringList& arguments : cases) {
        const CliRun run = History(arguments);
        EXPECT_EQ(run.ExitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_FALSE(run.Err.isEmpty());
    }
    // The same address without a bad option gets past the argument checks and ends with 4, so the
    // 1 above comes from the arguments and not from the empty record.
    EXPECT_EQ(History({m_good}).ExitCode, 4); // nothing recorded yet
}

} // namespace
} // namespace pollara
