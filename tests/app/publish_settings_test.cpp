// The publishing settings: the broker address, their place in the environment file, the
// password's sources, and the topic and message of one display.
#include "publishing/MqttPublisher.h"
#include "publishing/Publishing.h"
#include "storage/Environment.h"
#include "storage/ProgramHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace pollara {
namespace {

TEST(BrokerUrl, AcceptsHostsPortsAndPrefixes) {
    struct Case {
        const char* Text;
        bool Tls;
        const char* Host;
        uint16_t Port;
        const char* Prefix;
    };
    const Case cases[] = {
        {"mqtt://broker:1884/plant", false, "broker", 1884, "plant"},
        {"mqtt://broker/plant/line1", false, "broker", 1883, "plant/line1"},
        {"MQTTS://broker.example.com/plant", true, "broker.example.com", 8883, "plant"},
        {"mqtts://10.0.0.5:9999/a/b/c", true, "10.0.0.5", 9999, "a/b/c"},
        {"mqtt://[::1]:1883/line", false, "::1", 1883, "line"},
        {"mqtt://h:65535/x y", false, "h", 65535, "x y"},
    };
    for (const Case& c : cases) {
        TBrokerAddress address;
        QString error;
        ASSERT_TRUE(ParseBrokerUrl(QString::fromUtf8(c.Text), address, error))
            << c.Text << ": " << error.toStdString();
        EXPECT_EQ(address.Tls, c.Tls) << c.Text;
        EXPECT_EQ(address.Host, c.Host) << c.Text;
        EXPECT_EQ(address.Port, c.Port) << c.Text;
        EXPECT_EQ(address.Prefix, c.Prefix) << c.Text;
    }
    TBrokerAddress ipv6;
    QString error;
    ASSERT_TRUE(ParseBrokerUrl(u"mqtt://[::1]/line", ipv6, error));
    EXPECT_EQ(BrokerUrlText(ipv6), "mqtt://[::1]:1883/line");
}

TEST(BrokerUrl, RefusesWhatCannotBeATopicOrAnAddressWithItsReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "must start with mqtt:// or mqtts://"},
        {"http://broker/plant", "must start with mqtt:// or mqtts://"},
        {"mqtt://broker", "needs a topic prefix"},
        {"mqtt://broker/", "needs a topic prefix"},
        {"mqtt:///plant", "names no host"},
        {"mqtt://broker:0/plant", "from 1 to 65535"},
        {"mqtt://broker:65536/plant", "from 1 to 65535"},
        {"mqtt://broker:12a/plant", "from 1 to 65535"},
        {"mqtt://broker:/plant", "from 1 to 65535"},
        {"mqtt://bro ker/plant", "host name is not valid"},
        {"mqtt://[::1/plant", "no closing"},
        {"mqtt://[]/plant", "IPv6 address is not valid"},
        {"mqtt://[::1]x/plant", "host name is not valid"},
        {"mqtt://user:secret@broker/plant", "may not hold a user name or password"},
        {"mqtt://broker/plant/+", "may not hold \"+\", \"#\""},
        {"mqtt://broker/plant/#", "may not hold \"+\", \"#\""},
        {"mqtt://broker/plant\nx", "control characters"},
        {"mqtt://broker//plant", "empty level"},
        {"mqtt://broker/plant/", "empty level"},
        {"mqtt://broker/a//b", "empty level"},
    };
    for (const auto& [text, reason] : cases) {
        TBrokerAddress address;
        QString error;
        EXPECT_FALSE(ParseBrokerUrl(QString::fromUtf8(text), address, error)) << text;
        EXPECT_TRUE(error.contains(QString::fromUtf8(reason)))
            << text << ": " << error.toStdString();
        // Nothing of a refused password is repeated.
        EXPECT_FALSE(error.contains("secret"));
    }
}

TEST(PublishSettingsFile, OnlySettingsThatDifferFromTheDefaultsAreWritten) {
    // A default environment has no publishing section at all.
    TEnvironmentData defaults;
    const QByteArray plain = SaveEnvironmentToBytes(defaults);
    EXPECT_FALSE(plain.contains("[Publishing]"));

    TEnvironmentData data;
    data.Publishing.Enabled = true;
    data.Publishing.BrokerUrl = "mqtt://broker:1883/plant/line1";
    const QByteArray bytes = SaveEnvironmentToBytes(data);
    EXPECT_TRUE(bytes.startsWith(plain)); // the rest of the file as it was
    EXPECT_TRUE(bytes.endsWith(
        "[Publishing]\r\nEnabled=1\r\nBrokerUrl=mqtt://broker:1883/plant/line1\r\n\r\n"))
        << bytes.right(120).toStdString();

    data.Publishing.CaFile = "/etc/plant/ca.pem";
    data.Publishing.UserName = "line1";
    data.Publishing.PasswordFile = "/etc/plant/line1.pw";
    TEnvironmentData loaded;
    QString error;
    ASSERT_TRUE(LoadEnvironmentFromBytes(SaveEnvironmentToBytes(data), loaded, error));
    EXPECT_EQ(loaded.Publishing, data.Publishing);

    // Turned off again with its address kept: only the address stays.
    data.Publishing = {};
    data.Publishing.BrokerUrl = "mqtt://broker/x";
    EXPECT_TRUE(
        SaveEnvironmentToBytes(data).endsWith("[Publishing]\r\nBrokerUrl=mqtt://broker/x\r\n\r\n"));
}

TEST(BrokerPassword, ComesFromTheNamedFileOrTheEnvironmentAndIsNeverStored) {
    QTemporaryDir dir;
    const QString path = dir.filePath("line1.pw");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("s3cret pass\r\nsecond line\n");
    }
    qputenv("POLLARA_MQTT_PASSWORD", "from-environment");
    TPublishSettings settings;
    settings.Enabled = true;
    settings.BrokerUrl = "mqtt://broker/plant";
    settings.UserName = "line1";
    QString password;
    QString error;
    ASSERT_TRUE(ReadBrokerPassword(settings, password, error));
    EXPECT_EQ(password, "from-environment");
    settings.PasswordFile = path;
    ASSERT_TRUE(ReadBrokerPassword(settings, password, error));
    EXPECT_EQ(password, "s3cret pass");

    TEnvironmentData data;
    data.Publishing = settings;
    const QByteArray bytes = SaveEnvironmentToBytes(data);
    EXPECT_FALSE(bytes.contains("s3cret")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("from-environment"));

    settings.PasswordFile = dir.filePath("missing.pw");
    EXPECT_FALSE(ReadBrokerPassword(settings, password, error));
    EXPECT_TRUE(error.contains("missing.pw\" cannot be read")) << error.toStdString();
    qunsetenv("POLLARA_MQTT_PASSWORD");

    // The start of publishing refuses what cannot work before any connection.
    TPassListeners listeners;
    TPublishing publishing(listeners);
    EXPECT_FALSE(publishing.Apply(settings, error));
    EXPECT_TRUE(error.startsWith("Publishing cannot start: the password file"))
        << error.toStdString();
    settings.PasswordFile.clear();
    settings.CaFile = "/etc/ca.pem";
    EXPECT_FALSE(publishing.Apply(settings, error));
    EXPECT_TRUE(error.contains("mqtts:// address only")) << error.toStdString();
    settings.BrokerUrl = "mqtts://broker/plant";
    settings.CaFile = dir.filePath("no-ca.pem");
    EXPECT_FALSE(publishing.Apply(settings, error));
    EXPECT_TRUE(error.contains("no-ca.pem\" cannot be read")) << error.toStdString();
    EXPECT_FALSE(publishing.Active());
    EXPECT_TRUE(listeners.Empty());
}

TEST(PublishSettingsFile, WhatTheFileCannotKeepIsRefusedAndRelativeFilesAreTheProgramFolders) {
    TPublishSettings settings;
    settings.BrokerUrl = "mqtts://broker/plant";
    settings.CaFile = QString::fromUtf8("/etc/ssl/Сертификат.pem");
    EXPECT_EQ(PublishSettingsKeepProblem(settings),
              QString::fromUtf8("The CA file cannot hold the character \"С\": the environment "
                                "file and the displays keep only the characters of the "
                                "Windows-1252 code page."));
    settings.CaFile = QString::fromUtf8("/etc/ssl/Café.pem");
    EXPECT_EQ(PublishSettingsKeepProblem(settings), QString());

    // A relative CA file named in the environment file is looked for in the program's folder,
    // not in the folder the program was started from.
    QTemporaryDir home;
    QFile ca(QDir(home.path()).filePath("broker-ca.pem"));
    ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
    ca.close();
    const QStringList arguments{"test", "--home", home.path()};
    std::vector<QByteArray> bytes;
    std::vector<const char*> argv;
    for (const QString& argument : arguments)
        bytes.push_back(argument.toLocal8Bit());
    for (const QByteArray& argument : bytes)
        argv.push_back(argument.constData());
    SetProgramHomeFromArgs(int(argv.size()), argv.data());
    settings.CaFile = "broker-ca.pem";
    TPublisherOptions options;
    QString error;
    EXPECT_TRUE(PublisherOptionsFrom(settings, options, error)) << error.toStdString();
    EXPECT_EQ(options.CaFile, QDir(home.path()).filePath("broker-ca.pem"));
    const char* none[] = {"test"};
    SetProgramHomeFromArgs(1, none);
}

// Each Apply replaces the publisher, which ends on a thread of its own; a thread that has ended
// is joined (at the next Apply, or when asked), not kept to the end of the program.
TEST(Publishing, ApplyAgainAndAgainKeepsNoEndedThreads) {
    QTcpServer closed; // a port nobody listens on: each publisher's connect is refused
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    TPassListeners listeners;
    TPublishing publishing(listeners);
    TPublishSettings settings;
    settings.Enabled = true;
    settings.BrokerUrl = QStringLiteral("mqtt://127.0.0.1:%1/plant").arg(port);
    for (int apply = 0; apply < 8; ++apply) {
        QString error;
        ASSERT_TRUE(publishing.Apply(settings, error)) << error.toStdString();
        // The one replaced has ended and is joined: none is kept.
        size_t ending = 1;
        for (int waited = 0; waited < 500 && (ending = publishing.JoinEndedPublishers()) > 0;
             ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ending, 0U);
    }
}

TEST(DisplayMessage, IsTheDisplaysJsonWithItsTimeAndZoneUnderItsOwnTopicLevel) {
    TShownDisplay display;
    display.Type = "Counting";
    display.Address = "07";
    display.Name = "Line 1 \"A\"";
    display.Status = "Waiting";
    display.Values = {{"Count", "4711"}, {"Rate", "12.5"}};
    const QDateTime time(QDate(2026, 12, 16), QTime(3, 4, 5, 67), Qt::OffsetFromUTC, 3600);
    EXPECT_EQ(DisplayPayload(display, PassTimeText(time)),
              R"({"address":"07","detail":"","name":"Line 1 \"A\"","status":"Waiting",)"
              R"("time":"2026-12-16T03:04:05.067+01:00","type":"Counting",)"
              R"("values":{"Count":"4711","Rate":"12.5"}})");
    const QDateTime utc(QDate(2026, 12, 16), QTime(2, 4, 5), Qt::UTC);
    EXPECT_TRUE(DisplayPayload(display, PassTimeText(utc))
                    .contains(R"("time":"2026-12-16T02:04:05.000Z")"));

    // Written directly for speed, the message must stay the document's own text.
    const QDateTime now = QDateTime::currentDateTime();
    const QString texts[] = {"",
                             "plain",
                             "quote \" backslash \\ slash /",
                             "\b\f\n\r\t",
                             QString(QChar(1)) + QChar(0x1f) + QChar(0x7f),
                             "Zähler € 日本 😀"};
    for (const QString& text : texts) {
        TShownDisplay tricky;
        tricky.Type = text;
        tricky.Address = text;
        tricky.Name = text + "!";
        tricky.Status = text;
        tricky.Detail = text;
        tricky.Values = {{"b", text}, {"a", "1"},  {"B", "2"},
                         {"ä", "3"},  {text, "4"}, {"a", "last"}};
        QJsonObject object = ShownDisplayJson(tricky);
        object.insert("time", now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs));
        EXPECT_EQ(DisplayPayload(tricky, PassTimeText(now)),
                  QJsonDocument(object).toJson(QJsonDocument::Compact))
            << text.toStdString();
    }
    TShownDisplay noValues;
    QJsonObject object = ShownDisplayJson(noValues);
    object.insert("time", now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs));
    EXPECT_EQ(DisplayPayload(noValues, PassTimeText(now)),
              QJsonDocument(object).toJson(QJsonDocument::Compact));

    const std::pair<const char*, const char*> topics[] = {
        {"07", "plant/line1/acq/07"},
        {"a/b", "plant/line1/acq/a%2Fb"},
        {"+#%", "plant/line1/acq/%2B%23%25"},
    };
    for (const auto& [address, topic] : topics)
        EXPECT_EQ(DisplayTopic("plant/line1", QString::fromUtf8(address)), topic);
}

} // namespace
} // namespace pollara
