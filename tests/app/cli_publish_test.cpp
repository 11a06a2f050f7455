// pollara-cli run publishing every pass to a real mosquitto broker on a loopback port, with
// the simulator as the display line.
#include "sim/SimServer.h"
#include "support/CliTestSupport.h"
#include "support/DisplayFixtures.h"
#include "support/MqttBroker.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace pollara {
namespace {

// Runs the program with a simulated display line on one side and an MQTT broker on the other, and
// checks what the broker hands to subscribers. StartLine() starts the simulator and writes the
// environment file, StartBroker() starts the broker, and Run() builds a command line that points
// at both. Messages() and ExpectPolledValues() turn subscriber output into one JSON object per
// address and compare it with the fixed counts. The tests cover retained messages, a broker
// restart, a killed run, passwords, TLS, a bad address and the order of steps when a run ends.
const QStringList kAddresses = {"07", "08", "09"};

class CliPublish : public test::CliTest {
  protected:
    // Three counting displays answering fixed counts 4711, 4712 and 4713.
    void StartLine(int latencyMs = 0) {
        sim::SimConfig config;
        for (int i = 0; i < kAddresses.size(); ++i) {
            sim::SimDisplay counter;
            counter.Address = kAddresses[i];
            counter.Motion = sim::Motion::Fixed;
            // Each display gets its own count, so a message under the wrong address is noticed: 07
            // answers 4711, 08 answers 4712 and 09 answers 4713.
            counter.Values[0] = counter.Values[2] = QString::number(4711 + i);
            counter.Values[3] = "12";
            config.Displays.push_back(counter);
        }
        config.LatencyMs = latencyMs;
        m_server = std::make_unique<sim::SimServer>(config);
        QString error;
        ASSERT_TRUE(m_server->StartTcp(0, &error)) << error.toStdString();
        TEnvironmentData environment;
        environment.Acquisition = {0,     9600, "127.0.0.1", QString::number(m_server->TcpPort()),
                                   false, {}};
        for (const QString& address : kAddresses)
            environment.AcqDisplays[dtCounting].push_back(test::MakeDisplay(dtCounting, address));
        test::WriteEnvironmentFile(m_home.path(), environment);
    }

    void StartBroker(const QString& user = {}, const QString& password = {}) {
        m_broker = std::make_unique<test::TMqttBroker>(m_brokerDir.path(), user, password);
        QString error;
        ASSERT_TRUE(m_broker->Start(error)) << error.toStdString();
    }

    // Reads the port from m_broker, so a broker has to exist before Url() or Run() is called.
    QString Url() const {
        return QStringLiteral("mqtt://127.0.0.1:%1/plant/line1").arg(m_broker->Port());
    }
    QStringList Run(const QStringList& more) const {
        return QStringList{"run", "--home", m_home.path(), "--mqtt", Url()} + more;
    }

    // "plant/line1/acq/07 {...}" lines as address -> message.
    static std::map<QString, QJsonObject> Messages(const QStringList& lines) {
        std::map<QString, QJsonObject> messages;
        for (const QString& line : lines) {
            // Cuts at the first space, because the JSON after it may hold spaces while these
            // topics have none.
            const qsizetype space = line.indexOf(u' ');
            const QString topic = line.left(space);
            if (!topic.startsWith("plant/line1/acq/")) continue;
            // The prefix "plant/line1/acq/" is 16 characters long, so "plant/line1/acq/07" is
            // stored under "07". A later message for the same address replaces the earlier one,
            // and status lines have been skipped above.
            messages[topic.mid(16)] =
                QJsonDocument::fromJson(line.mid(space + 1).toUtf8()).object();
        }
        return messages;
    }

    static void ExpectPolledValues(const std::map<QString, QJsonObject>& messages) {
        // Ends the check early when a display is missing or one too many arrived, because at()
        // below throws for an address that is not there.
        ASSERT_EQ(messages.size(), size_t(kAddresses.size()));
        // The time must carry milliseconds and a zone, as in 2026-12-16T01:30:05.120Z or the same
        // with +01:00 at the end. A local time without a zone fails.
        const QRegularExpression isoWithZone(
            R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$)");
        for (int i = 0; i < kAddresses.size(); ++i) {
            const QJsonObject message = messages.at(kAddresses[i]);
            EXPECT_EQ(message["address"].toString(), kAddresses[i]);
            EXPECT_EQ(message["name"].toString(), "Display " + kAddresses[i]);
            EXPECT_FALSE(message["type"].toString().isEmpty());
            EXPECT_TRUE(isoWithZone.match(message["time"].toString()).hasMatch())
                << message["time"].toString().toStdString();
            const QJsonObject values = message["values"].toObject();
            const QString count = QString::number(4711 + i);
            // The check does not depend on what the value is called: it is enough that one of them
            // equals the display's count.
            EXPECT_TRUE(std::any_of(values.begin(), values.end(), [&](const QJsonValue& v) {
                return v.toString() == count;
            })) << QJsonDocument(message).toJson().toStdString();
        }
    }

    // Declared before the broker and so destroyed after it: the folder is still there while the
    // broker object is taken down.
    QTemporaryDir m_brokerDir;
    std::unique_ptr<sim::SimServer> m_server;
    std::unique_ptr<test::TMqttBroker> m_broker;
};

TEST_F(CliPublish, EveryDisplayArrivesRetainedAndTheStatusFollowsTheRun) {
    StartBroker();
    StartLine();
    QProcess run;
    test::StartCli(run, Run({"--seconds", "4"}));
    // Waiting for "online" first shows that the run has connected before its display messages are
    // asked for.
    EXPECT_EQ(m_broker->Subscribe("plant/line1/status", 1, 10),
              QStringList{"plant/line1/status online"});
    ExpectPolledValues(Messages(m_broker->Subscribe("plant/line1/acq/#", 3, 10)));
    ASSERT_TRUE(run.waitForFinished(30000));
    const QString err = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("publishing: connected to " + Url())) << err.toStdString();

    // A subscriber that comes after the end gets the last state and "offline".
    const QStringList late = m_broker->Subscribe("plant/line1/#", 4, 5);
    EXPECT_TRUE(late.contains("plant/line1/status offline")) << late.join('\n').toStdString();
    ExpectPolledValues(Messages(late));

    // The run's own broker is not kept in the environment file.
    QFile ini(QDir(m_home.path()).filePath("Pollara.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("[Publishing]"));
}

// "DA pass N at 2026-12-16T01:30:05: ..." lines counted per whole second of the run.
std::map<QDateTime, int> PassesPerSecond(const QByteArray& out) {
    std::map<QDateTime, int> perSecond;
    // In "DA pass 3 at 2026-12-16T01:30:05: 4 displays" the capture stops before the colon that
    // has a space after it, which leaves 2026-12-16T01:30:05.
    static const QRegularExpression pass(R"(^DA pass \d+ at (\S+): )");
    for (const QString& line : QString::fromUtf8(out).split(u'\n')) {
        const QRegularExpressionMatch match = pass.match(line);
        // A second seen for the first time starts at zero in the map, so its first pass makes it
        // 1.
        if (match.hasMatch()) ++perSecond[QDateTime::fromString(match.captured(1), Qt::ISODate)];
    }
    return perSecond;
}

double MeanPasses(const std::map<QDateTime, int>& perSecond, const QDateTime& from,
                  const QDateTime& to) {
    int passes = 0;
    int seconds = 0;
    // Just the seconds that lie wholly between the two moments count. From 10.3 to 14.6 these are
    // 11, 12 and 13: second 10 began too early and second 14 ends too late. With 9, 10 and 11
    // passes in them the mean is 10.
    for (const auto& [second, count] : perSecond)
        if (second > from && second.addSecs(1) < to) {
            passes += count;
            ++seconds;
        }
    // Gives 0 instead of dividing by zero when no second fits. The caller checks for that before
    // it uses the result as a divisor.
    return seconds ? double(passes) / seconds : 0;
}

TEST_F(CliPublish, PublishingResumesAfterTheBrokerRestartsAndThePollKeepsItsPace) {
    StartBroker();
    StartLine(10); // a pass of some 100 ms
    QProcess run;
    const QDateTime started = QDateTime::currentDateTime();
    // The 17 seconds must hold the connection, 2.5 s with the broker, 4.5 s without it, and enough
    // time afterwards to reconnect and publish again. Longer pauses below need a longer run.
    test::StartCli(run, Run({"--seconds", "17"}));
    // The first message proves that the run is publishing before the time with the broker is
    // measured.
    ASSERT_EQ(m_broker->Subscribe("plant/line1/acq/07", 1, 10).size(), 1);
    QThread::msleep(2500);
    // Taken before the kill, as the restart time is taken before the start. The seconds in which
    // the change happens fall into neither mean.
    const QDateTime killed = QDateTime::currentDateTime();
    m_broker->Kill();
    QThread::msleep(4500);
    const QDateTime restarted = QDateTime::currentDateTime();
    QString error;
    ASSERT_TRUE(m_broker->Start(error)) << error.toStdString();
    // The restarted broker kept nothing: what arrives was published after the reconnection.
    ExpectPolledValues(Messages(m_broker->Subscribe("plant/line1/acq/#", 3, 12)));
    EXPECT_EQ(m_broker->Subscribe("plant/line1/status", 1, 2),
              QStringList{"plant/line1/status online"});

    ASSERT_TRUE(run.waitForFinished(40000));
    const QByteArray out = run.readAllStandardOutput();
    const QString err = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("publishing: lost the connection to " + Url())) << err.toStdString();
    // One connection at the start and one after the restart; more would mean that the connection
    // was dropped in between.
    EXPECT_EQ(err.count("publishing: connected to "), 2) << err.toStdString();

    const std::map<QDateTime, int> perSecond = PassesPerSecond(out);
    const double before = MeanPasses(perSecond, started, killed);
    const double away = MeanPasses(perSecond, killed, restarted);
    // The mean is the divisor of the ratio below, so the test stops here if no passes were
    // counted.
    ASSERT_GT(before, 0);
    const double ratio = away / before;
    std::printf("passes per second with the broker: %.1f, without: %.1f, ratio %.2f\n", before,
                away, ratio);
    // Passes counted in one-second bins on a shared machine: the bounds allow for that noise.
    EXPECT_GT(ratio, 0.6);
    // The two bounds mirror each other, as 1 / 0.6 is about 1.67. At 10 passes per second with the
    // broker, the pace without it must lie between 6 and 16.7.
    EXPECT_LT(ratio, 1.67);
}

TEST_F(CliPublish, AKilledRunLeavesTheStatusOffline) {
    StartBroker();
    StartLine();
    QProcess run;
    // No --seconds here, so the run does not end by itself before it is killed.
    test::StartCli(run, Run({}));
    ASSERT_EQ(m_broker->Subscribe("plant/line1/status", 1, 10),
              QStringList{"plant/line1/status online"});
    run.kill(); // SIGKILL: no clean end, the broker sends the last will
    ASSERT_TRUE(run.waitForFinished(5000));
    // The broker itself has to publish this one, and it replaces the retained "online".
    EXPECT_EQ(m_broker->Subscribe("plant/line1/status", 1, 5),
              QStringList{"plant/line1/status offline"});
}

TEST_F(CliPublish, AWrongPasswordIsRefusedClearlyAndThePollGoesOn) {
    StartBroker("line1", "right horse");
    StartLine();
    QProcessEnvironment wrong;
    // The password goes in through the environment, and this same wrong value is passed to the
    // second run as well.
    wrong.insert("POLLARA_MQTT_PASSWORD", "battery staple");
    const test::CliRun refused =
        test::RunCli(Run({"--seconds", "3", "--mqtt-user", "line1"}), wrong);
    const QString err = QString::fromUtf8(refused.Err);
    EXPECT_EQ(refused.ExitCode, 0) << err.toStdString();
    // The refusal is reported once in the whole run and not again with later attempts.
    EXPECT_EQ(err.count("the broker refused the connection"), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("(check the user name and the password)")) << err.toStdString();
    // Neither output may show the password; "battery" is part of the wrong one and has no other
    // reason to appear.
    EXPECT_FALSE(err.contains("battery")) << err.toStdString();
    EXPECT_FALSE(refused.Out.contains("battery"));
    // The third pass shows that polling went on without a broker, and the exit code 0 above that a
    // refused broker does not fail the run.
    EXPECT_TRUE(refused.Out.contains("DA pass 3 at ")) << refused.Out.toStdString();
    EXPECT_TRUE(m_broker->Subscribe("plant/line1/#", 1, 1).isEmpty());

    // The right one from a password file.
    const QString passwordFile = QDir(m_brokerDir.path()).filePath("line1.pw");
    QFile file(passwordFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The line break at the end must not count as part of the password, since the broker was set
    // up without one.
    file.write("right horse\n");
    file.close();
    // The wrong password is still in the environment, so a successful connection shows that the
    // file takes precedence over it.
    const test::CliRun accepted = test::RunCli(
        Run({"--seconds", "3", "--mqtt-user", "line1", "--mqtt-password-file", passwordFile}),
        wrong);
    EXPECT_EQ(accepted.ExitCode, 0) << accepted.Err.toStdString();
    ExpectPolledValues(Messages(m_broker->Subscribe("plant/line1/acq/#", 3, 5)));
}

TEST_F(CliPublish, MqttsChecksTheBrokerAgainstTheCaFile) {
    m_broker = std::make_unique<test::TMqttBroker>(m_brokerDir.path());
    // Has to be set before Start(), which is why StartBroker() is not used here.
    m_broker->Tls = true;
    QString error;
    ASSERT_TRUE(m_broker->Start(error)) << error.toStdString();
    StartLine();
    const QString url = QStringLiteral("mqtts://localhost:%1/plant/line1").arg(m_broker->Port());
    const test::CliRun run = test::RunCli({"run", "--home", m_home.path(), "--seconds", "3",
                                           "--mqtt", url, "--mqtt-ca", m_broker->CaPath()});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(run.Err).contains("publishing: connected to " + url))
        << run.Err.toStdString();
    ExpectPolledValues(Messages(m_broker->Subscribe("plant/line1/acq/#", 3, 5)));

    // A broker its CA file does not vouch for is not talked to; the poll goes on.
    const QString other = QStringLiteral("mqtts://localhost:%1/plant/other").arg(m_broker->Port());
    const test::CliRun refused =
        test::RunCli({"run", "--home", m_home.path(), "--seconds", "3", "--mqtt", other,
                      "--mqtt-ca", QDir(m_brokerDir.path()).filePath("broker.pem")});
    EXPECT_EQ(refused.ExitCode, 0) << refused.Err.toStdString();
    // Either wording is accepted for the failed handshake.
    EXPECT_TRUE(refused.Err.contains("TLS error") ||
                refused.Err.contains("certificate verify failed"))
        << refused.Err.toStdString();
    EXPECT_FALSE(refused.Err.contains("connected to")) << refused.Err.toStdString();
    EXPECT_TRUE(refused.Out.contains("DA pass 3 at ")) << refused.Out.toStdString();
    EXPECT_TRUE(m_broker->Subscribe("plant/other/#", 1, 1).isEmpty());
}

TEST_F(CliPublish, ABadBrokerAddressIsAUsageError) {
    StartBroker();
    StartLine();
    const test::CliRun run =
        test::RunCli({"run", "--home", m_home.path(), "--mqtt", "mqtt://user:pw@host/plant"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(
        run.Err.contains("Publishing cannot start: the broker address may not hold a user name"))
        << run.Err.toStdString();
    // The message may explain the refusal but must not repeat the password from the address.
    EXPECT_FALSE(run.Err.contains(":pw@"));
}

// A broker that takes the connection and every message but never acknowledges one: the run's
// "offline" goes unanswered, and the run must not have waited for it before saving.
TEST_F(CliPublish, TheRunSavesItsEnvironmentBeforeItTellsTheBrokerOffline) {
    StartLine();
    // A plain socket stands in for the broker so that the test controls what is answered. No port
    // is set, so bind() picks a free one and getsockname() writes it back into address for the URL
    // below.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Written by the broker thread and read by the test; 0 means that no second "offline" has been
    // seen.
    std::atomic<qint64> offlineAt{0};
    std::thread broker([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        QByteArray received;
        char buffer[4096];
        bool answered = false;
        // Runs until the other side closes the connection or recv() fails, which is what ends the
        // thread once the run is gone.
        for (ssize_t n; (n = ::recv(peer, buffer, sizeof buffer, 0)) > 0;) {
            // Everything received is kept, so an "offline" split over two reads is still found.
            received.append(buffer, n);
            // The connection is acknowledged once, after the first bytes arrive. Later messages
            // get no answer, and that includes the closing "offline".
            if (!answered) {
                const unsigned char connack[] = {0x20, 0x02, 0x00, 0x00};
                ::send(peer, connack, sizeof connack, MSG_NOSIGNAL);
                answered = true;
            }
            // The first "offline" is the last will, in the CONNECT.
            if (received.count("offline") >= 2 && offlineAt == 0)
                offlineAt = QDateTime::currentMSecsSinceEpoch();
        }
        ::close(peer);
    });
    const QString url =
        QStringLiteral("mqtt://127.0.0.1:%1/plant/line1").arg(ntohs(address.sin_port));
    QProcess run;
    test::StartCli(run, {"run", "--home", m_home.path(), "--mqtt", url});
    ASSERT_TRUE(run.waitForStarted());
    QByteArray out;
    // Waits up to 200 times 100 ms for two passes, so the run is well under way when it is told to
    // stop.
    for (int i = 0; i < 200 && out.count("DA pass") < 2; ++i)
        if (run.waitForReadyRead(100)) out += run.readAllStandardOutput();
    ASSERT_GE(out.count("DA pass"), 2) << out.toStdString();
    // Asks the run to end by itself, unlike kill(), so that it still saves its file and sends
    // "offline".
    run.terminate();
    ASSERT_TRUE(run.waitForFinished(20000));
    // The thread ends when the run's connection closes. Joining it here makes sure that offlineAt
    // is final before it is read.
    broker.join();
    ::close(listener);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    // Without a second "offline" there would be no moment to compare with the time of saving.
    ASSERT_NE(offlineAt.load(), 0);
    const qint64 savedAt =
        QFileInfo(QDir(m_home.path()).filePath("Pollara.ini")).lastModified().toMSecsSinceEpoch();
    // Both are milliseconds since the epoch. A file saved at 5000 and an "offline" seen at 5000 or
    // later pass; one seen at 4999 fails and is reported as 1 ms.
    EXPECT_LE(savedAt, offlineAt.load()) << "saved " << savedAt - offlineAt.load() << " ms later";
}

} // namespace
} // namespace pollara
