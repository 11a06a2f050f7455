// The simulator as a peer on the wire: raw clients send hand-computed frames over TCP and a
// pseudo-terminal and check the bytes that come back.
#include "RawClient.h"
#include "sim/SimServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <termios.h>

using namespace pollara::sim;

namespace {

SimDisplay FixedDisplay(const QString& address, int type,
                        std::initializer_list<std::pair<int, QString>> values) {
    SimDisplay display;
    display.Address = address;
    display.Type = type;
    display.Motion = Motion::Fixed;
    for (const auto& [code, text] : values)
        display.Values[size_t(code)] = text;
    return display;
}

// "001" and "05", "12" answer fixed values; "20" is a counter that stands still at 100
// until it is triggered or reset.
SimConfig TestNetwork() {
    SimConfig config;
    config.Displays.push_back(FixedDisplay("001", 0, {{0, "7"}, {2, "45"}}));
    config.Displays.push_back(FixedDisplay("05", 0, {{0, "123"}}));
    config.Displays.push_back(FixedDisplay("12", 4, {{0, ""}}));
    SimDisplay counter = FixedDisplay("20", 0, {{0, "100"}});
    counter.Motion = Motion::CountUp;
    counter.Rate = 0;
    config.Displays.push_back(counter);
    config.MessageDisplays = {"001", "002"};
    config.LateAnswerMs = 200;
    return config;
}

// Queries and their answers, every byte worked out by hand.
const QByteArray Query001 = Hex("01 54 30 30 31 3A 58 0D 37 42");
const QByteArray Answer001 = Hex("30 30 31 3A 30 37 0D 43 31"); // "001:07" CR "C1"
const QByteArray Query05 = Hex("01 54 30 35 3A 58 0D 41 37");
const QByteArray Answer05 = Hex("30 35 3A 30 31 32 33 0D 38 45"); // "05:0123" CR "8E"
const QByteArray Query20 = Hex("01 54 32 30 3A 58 0D 41 41");
const QByteArray Ack = Hex("06");

class SimServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(server.StartTcp(0, &error)) << error.toStdString();
        ASSERT_TRUE(server.StartDistributionTcp(0, &error)) << error.toStdString();
        ASSERT_TRUE(client.Connect(server.TcpPort()));
    }

    QByteArray Ask(const QByteArray& query, qsizetype answerBytes) {
        EXPECT_TRUE(client.Send(query));
        return client.Read(answerBytes);
    }

    SimServer server{TestNetwork()};
    RawClient client;
};

TEST_F(SimServerTest, AnswersQueriesByteForByte) {
    struct Case {
        const char* query;
        const char* answer;
    };
    const Case cases[] = {
        {"01 54 30 30 31 3A 58 0D 37 42", "30 30 31 3A 30 37 0D 43 31"},       // "001", plain
        {"01 54 30 30 31 3A 58 32 0D 34 39", "30 30 31 3A 30 34 35 0D 38 46"}, // "001", code "2"
        {"01 54 30 35 3A 58 0D 41 37", "30 35 3A 30 31 32 33 0D 38 45"},       // "05", value 123
        {"01 54 31 32 3A 58 0D 41 39", "31 32 3A 30 0D 32 36"},                // "12", empty value
    };
    for (const Case& c : cases) {
        const QByteArray expected = Hex(c.answer);
        EXPECT_EQ(Ask(Hex(c.query), expected.size()), expected) << c.query;
    }
    ASSERT_TRUE(server.WaitForFrames(4, 5000));
    const std::vector<QByteArray> received = server.ReceivedFrames();
    ASSERT_EQ(received.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(received[i], Hex(cases[i].query));
    server.ClearReceived();
    EXPECT_TRUE(server.ReceivedFrames().empty());
    EXPECT_EQ(server.MalformedFrames(), 0);
}

// Two hosts on the poll line: taking turns (one lets go before the other talks) is no fault;
// talking while the other, still connected, talks is.
TEST_F(SimServerTest, OverlappingTrafficOfTwoClientsIsCounted) {
    EXPECT_EQ(Ask(Query05, Answer05.size()), Answer05);
    RawClient second;
    ASSERT_TRUE(second.Connect(server.TcpPort()));
    client.Close(); // lets go before the second talks
    EXPECT_TRUE(second.Send(Query05));
    EXPECT_EQ(second.Read(Answer05.size()), Answer05);
    EXPECT_EQ(server.OverlappingTraffic(), 0);

    RawClient third;
    ASSERT_TRUE(third.Connect(server.TcpPort()));
    EXPECT_TRUE(third.Send(Query05));
    EXPECT_EQ(third.Read(Answer05.size()), Answer05);
    EXPECT_TRUE(second.Send(Query05)); // still connected, and talks again
    EXPECT_EQ(second.Read(Answer05.size()), Answer05);
    EXPECT_EQ(server.OverlappingTraffic(), 1);
}

TEST_F(SimServerTest, FaultsShapeTheAnswer) {
    struct Case {
        Fault fault;
        const char* answer;
    };
    const Case cases[] = {
        {Fault::None, "30 35 3A 30 31 32 33 0D 38 45"},
        {Fault::WrongChecksum, "30 35 3A 30 31 32 33 0D 38 46"},     // "8F"
        {Fault::LowerCaseChecksum, "30 35 3A 30 31 32 33 0D 38 65"}, // "8e"
        {Fault::Status5, "30 35 3A 35 31 32 33 0D 38 39"},           // "05:5123" "89"
        {Fault::Status1, "30 35 3A 31 31 32 33 0D 38 44"},           // "05:1123" "8D"
        {Fault::StatusLetter, "30 35 3A 45 31 32 33 0D 37 39"},      // "05:E123" "79"
        {Fault::MissingCr, "30 35 3A 30 31 32 33 38 45"},
        {Fault::NoiseBefore, "40 23 30 35 3A 30 31 32 33 0D 38 45"},
        {Fault::NoiseAfter, "30 35 3A 30 31 32 33 0D 38 45 40 23"},
    };
    for (const Case& c : cases) {
        server.SetFault("05", c.fault);
        const QByteArray expected = Hex(c.answer);
        EXPECT_EQ(Ask(Query05, expected.size()), expected) << FaultName(c.fault).toStdString();
    }
}

TEST_F(SimServerTest, LowerCaseChecksumShowsALetterEvenWhenTheDigitsHaveNone) {
    // "12:0" CR has the checksum "26"; two blanks after the value make it "E6", sent as "e6".
    server.SetFault("12", Fault::LowerCaseChecksum);
    const QByteArray expected = Hex("31 32 3A 30 20 20 0D 65 36");
    EXPECT_EQ(Ask(Hex("01 54 31 32 3A 58 0D 41 39"), expected.size()), expected);
}

TEST_F(SimServerTest, SilentDisplaysAndUnknownAddressesSendNothing) {
    server.SetFault("05", Fault::Silent);
    ASSERT_TRUE(client.Send(Query05));
    ASSERT_TRUE(client.Send(Hex("01 54 39 39 3A 58 0D 39 41"))); // "99": nobody there
    // The first bytes to come back answer the query after them.
    EXPECT_EQ(Ask(Query001, Answer001.size()), Answer001);
    ASSERT_TRUE(server.WaitForFrames(3, 5000));
    EXPECT_EQ(server.MalformedFrames(), 0);
}

TEST_F(SimServerTest, LateAnswerArrivesAfterTheNextDisplaysAnswer) {
    server.SetFault("05", Fault::LateAnswer);
    ASSERT_TRUE(client.Send(Query05));
    ASSERT_TRUE(client.Send(Query001));
    EXPECT_EQ(client.Read(Answer001.size() + Answer05.size()), Answer001 + Answer05);
}

TEST_F(SimServerTest, DropConnectionFaultBreaksTheLinkAndTheNextClientIsServed) {
    server.SetFault("05", Fault::DropConnection);
    ASSERT_TRUE(client.Send(Query05));
    EXPECT_TRUE(client.WaitClosed());
    RawClient again;
    ASSERT_TRUE(again.Connect(server.TcpPort()));
    ASSERT_TRUE(again.Send(Query001));
    EXPECT_EQ(again.Read(Answer001.size()), Answer001);
}

TEST_F(SimServerTest, DeviceCommandsAreAcknowledgedAndChangeTheDisplay) {
    // Reset "001": the bytes a reset sends.
    EXPECT_EQ(Ask(Hex("01 54 30 30 31 3A 49 52 0D 33 38"), 1), Ack);

    // Input 1 of "20" counts one; a reset brings it back to its initial 100.
    EXPECT_EQ(Ask(Hex("01 54 32 30 3A 49 31 0D 38 38"), 1), Ack);
    EXPECT_EQ(Ask(Query20, 10), Hex("32 30 3A 30 31 30 31 0D 39 35")); // "20:0101" "95"
    EXPECT_EQ(Ask(Hex("01 54 32 30 3A 49 52 0D 36 37"), 1), Ack);
    EXPECT_EQ(Ask(Query20, 10), Hex("32 30 3A 30 31 30 30 0D 39 36")); // "20:0100" "96"

    // User value "HELLO" on sub-display 2 of "001".
    EXPECT_EQ(Ask(Hex("01 54 30 30 31 3B 32 3A 44 48 45 4C 4C 4F 0D 41 45"), 1), Ack);
    SimDisplay display;
    QString userValue;
    ASSERT_TRUE(server.Display("001", display, &userValue));
    EXPECT_EQ(userValue, "HELLO");

    // A display that refuses answers NAK.
    server.SetFault("001", Fault::Status5);
    EXPECT_EQ(Ask(Hex("01 54 30 30 31 3A 49 52 0D 33 38"), 1), Hex("15"));
    EXPECT_EQ(server.MalformedFrames(), 0);
}

TEST_F(SimServerTest, FrameWithABadChecksumIsCountedAndNotAnswered) {
    ASSERT_TRUE(client.Send(Hex("01 54 30 30 31 3A 49 52 0D 33 39"))); // reset with "39" for "38"
    EXPECT_EQ(Ask(Query001, Answer001.size()), Answer001);
    EXPECT_EQ(server.MalformedFrames(), 1);
    EXPECT_EQ(server.ReceivedFrames().size(), 2u); // complete frames are recorded either way
}

TEST_F(SimServerTest, RandomBytesNeverStopTheServer) {
    std::mt19937 random(20240607);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20; ++round) {
        QByteArray noise;
        for (int i = 0; i < 1000; ++i)
            noise += char(byte(random));
        ASSERT_TRUE(client.Send(noise));
    }
    // Whatever the noise left half-read, the next SOH starts afresh. Answers that the noise
    // happened to ask for come first; the last bytes answer the real query.
    ASSERT_TRUE(client.Send(Query001));
    ASSERT_TRUE(server.WaitForFrames(1, 5000));
    QByteArray answers;
    while (!answers.endsWith(Answer001)) {
        const QByteArray more = client.Read(1);
        ASSERT_FALSE(more.isEmpty()) << "no answer after the noise";
        answers += more;
    }
    EXPECT_GT(server.MalformedFrames(), 0);
}

TEST_F(SimServerTest, DroppedAndRefusedClientsComeBackWhenAccepting) {
    server.SetAccepting(false);
    server.DropConnections();
    EXPECT_TRUE(client.WaitClosed());
    RawClient refused;
    EXPECT_FALSE(refused.Connect(server.TcpPort()));

    server.SetAccepting(true);
    RawClient again;
    ASSERT_TRUE(again.Connect(server.TcpPort()));
    ASSERT_TRUE(again.Send(Query001));
    EXPECT_EQ(again.Read(Answer001.size()), Answer001);
}

// The W400 example: address "001", a top line of a five-letter word and an empty bottom line.
QByteArray W400Frame(const QByteArray& address, const QByteArray& text) {
    return "\x1b" + address +
           "A\x1b"
           "1F\x1b-B\x1b-b\x1b"
           "0;3H\x1b"
           "1i" +
           text + "\r";
}

TEST_F(SimServerTest, W400FramesSetTheShownLines) {
    RawClient line;
    ASSERT_TRUE(line.Connect(server.DistributionTcpPort()));
    EXPECT_TRUE(server.ShownLines("001").isEmpty());

    const QByteArray example =
        W400Frame("001", "HELLO" + QByteArray(15, ' ') + QByteArray(20, ' '));
    ASSERT_EQ(example.size(), 22 + 40 + 1);
    for (char byte : example) // a frame may arrive in pieces
        ASSERT_TRUE(line.Send(QByteArray(1, byte)));
    ASSERT_TRUE(server.WaitForShownChange("001", 5000) || !server.ShownLines("001").isEmpty());
    const QString top = QString("HELLO") + QString(15, ' ');
    const QString bottom(20, ' ');
    EXPECT_EQ(server.ShownLines("001"), QStringList({top, bottom}));
    EXPECT_TRUE(server.Log().contains("W400 001 | " + top + " | " + bottom));

    // A broken header, an address not on the line and noise change nothing; the next good
    // frame is shown.
    ASSERT_TRUE(line.Send("\x1b"
                          "001A\x1b"
                          "2F\x1b-B\x1b-b\x1b"
                          "0;3H\x1b"
                          "1iBROKEN\r"));
    ASSERT_TRUE(line.Send(W400Frame("007", "OTHER")));
    ASSERT_TRUE(line.Send("noise\r"));
    ASSERT_TRUE(line.Send(W400Frame("001", "12345678901234567890ABC")));
    ASSERT_TRUE(server.WaitForShownChange("001", 5000) ||
                server.ShownLines("001")[0] == "12345678901234567890");
    EXPECT_EQ(server.ShownLines("001"),
              QStringList({"12345678901234567890", "ABC" + QString(17, ' ')}));
    EXPECT_EQ(server.MalformedFrames(), 2);
    EXPECT_TRUE(server.ShownLines("007").isEmpty());
}

TEST_F(SimServerTest, W400SideSurvivesRandomBytes) {
    RawClient line;
    ASSERT_TRUE(line.Connect(server.DistributionTcpPort()));
    std::mt19937 random(77);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray noise;
    for (int i = 0; i < 20000; ++i) // escape-heavy noise reaches deep into the header check
        noise += (i % 7 == 0) ? '\x1b' : char(byte(random));
    ASSERT_TRUE(line.Send(noise));
    ASSERT_TRUE(line.Send(W400Frame("002", "AFTER THE NOISE")));
    ASSERT_TRUE(server.WaitForShownChange("002", 5000) || !server.ShownLines("002").isEmpty());
    EXPECT_EQ(server.ShownLines("002").value(0), "AFTER THE NOISE     ");
    EXPECT_GT(server.MalformedFrames(), 0);
}

// Opens the device path as a serial program would: raw bytes, no echo.
int OpenTerminal(const QString& path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

TEST(SimServerPty, BothEndpointsWorkOnPseudoTerminals) {
    SimServer server(TestNetwork());
    QString pollPath, distPath, error;
    ASSERT_TRUE(server.StartPty(&pollPath, &error)) << error.toStdString();
    ASSERT_TRUE(server.StartDistributionPty(&distPath, &error)) << error.toStdString();
    EXPECT_NE(pollPath, distPath);

    RawClient poll(OpenTerminal(pollPath));
    ASSERT_GE(poll.Fd(), 0) << pollPath.toStdString();
    ASSERT_TRUE(poll.Send(Query05));
    EXPECT_EQ(poll.Read(Answer05.size()), Answer05);

    RawClient dist(OpenTerminal(distPath));
    ASSERT_GE(dist.Fd(), 0) << distPath.toStdString();
    ASSERT_TRUE(dist.Send(W400Frame("001", "VIA A TERMINAL")));
    ASSERT_TRUE(server.WaitForShownChange("001", 5000) || !server.ShownLines("001").isEmpty());
    EXPECT_EQ(server.ShownLines("001").value(0), "VIA A TERMINAL      ");

    // Closing and reopening the device (a paused poll thread does so) keeps it working.
    poll.Close();
    RawClient reopened(OpenTerminal(pollPath));
    ASSERT_GE(reopened.Fd(), 0);
    ASSERT_TRUE(reopened.Send(Query001));
    EXPECT_EQ(reopened.Read(Answer001.size()), Answer001);
}

TEST(SimServerLoopback, EveryByteComesBackOnTcpAndTerminals) {
    SimConfig config = TestNetwork();
    config.Loopback = true;
    SimServer server(config);
    QString pollPath, distPath, error;
    ASSERT_TRUE(server.StartTcp(0, &error)) << error.toStdString();
    ASSERT_TRUE(server.StartPty(&pollPath, &error)) << error.toStdString();
    ASSERT_TRUE(server.StartDistributionPty(&distPath, &error)) << error.toStdString();

    // A poll query is echoed, not answered; bytes that are no frame at all come back too.
    RawClient tcp;
    ASSERT_TRUE(tcp.Connect(server.TcpPort()));
    ASSERT_TRUE(tcp.Send(Query05));
    EXPECT_EQ(tcp.Read(Query05.size()), Query05);
    const QByteArray everyByte = [] {
        QByteArray bytes;
        for (int i = 0; i < 256; ++i)
            bytes.append(char(i));
        return bytes;
    }();
    ASSERT_TRUE(tcp.Send(everyByte));
    EXPECT_EQ(tcp.Read(everyByte.size()), everyByte);

    for (const QString& path : {pollPath, distPath}) {
        SCOPED_TRACE(path.toStdString());
        RawClient terminal(OpenTerminal(path));
        ASSERT_GE(terminal.Fd(), 0);
        ASSERT_TRUE(terminal.Send("12345"));
        EXPECT_EQ(terminal.Read(5), "12345");
    }
    EXPECT_EQ(server.MalformedFrames(), 0);
    EXPECT_TRUE(server.ReceivedFrames().empty());
}

TEST(SimServerTiming, LineSpeedAndLatencyDelayTheAnswer) {
    // At 9600 baud a byte takes 10/9600 s: the 9 query bytes and 10 answer bytes take at
    // least 19.8 ms on the wire, and a latency of 50 ms comes on top.
    SimConfig config = TestNetwork();
    config.Baud = 9600;
    SimServer server(config);
    QString error;
    ASSERT_TRUE(server.StartTcp(0, &error));
    RawClient client;
    ASSERT_TRUE(client.Connect(server.TcpPort()));

    auto timedAsk = [&] {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(client.Send(Query05));
        EXPECT_EQ(client.Read(Answer05.size()), Answer05);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    EXPECT_GE(timedAsk(), 19.0 * 10 / 9.6 - 0.5);
    server.SetLatency(50);
    EXPECT_GE(timedAsk(), 50 + 19.0 * 10 / 9.6 - 0.5);
}

TEST(SimServerLifecycle, StopsAndStartsAgainWithoutLeakingClients) {
    SimServer server(TestNetwork());
    QString error;
    ASSERT_TRUE(server.StartTcp(0, &error));
    RawClient client;
    ASSERT_TRUE(client.Connect(server.TcpPort()));
    server.Stop();
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(server.ConnectionCount(), 0);

    ASSERT_TRUE(server.StartTcp(0, &error));
    ASSERT_TRUE(client.Connect(server.TcpPort()));
    ASSERT_TRUE(client.Send(Query001));
    EXPECT_EQ(client.Read(Answer001.size()), Answer001);
    server.Stop();
    server.Stop(); // twice is harmless
}

} // namespace

// The programming link shares the poll line: display "05" is unit 5. Every byte by hand.
TEST_F(SimServerTest, ProgrammingFramesAndPollQueriesShareTheLine) {
    const QByteArray open = Hex("01 4F 42 10 45 03 76 5C");      // 'O' 'B' 05h
    const QByteArray acknowledged = Hex("01 41 80 03 10 41 66"); // 'A' 80h
    EXPECT_EQ(Ask(open, acknowledged.size()), acknowledged);
    EXPECT_EQ(Ask(Query05, Answer05.size()), Answer05);
    const QByteArray majorVersion = Hex("01 64 81 17 10 4D D4 02 47 43 03 F0 C1"); // 'd' 07h 03h
    const QByteArray word = Hex("01 52 81 17 7A D1 02 10 40 10 41 03 27 3B");      // 'R' 00h 01h
    EXPECT_EQ(Ask(majorVersion, word.size()), word);
    EXPECT_EQ(Ask(Hex("01 51 42 10 45 03 BD AE"), word.size()), word); // a query repeats it
    // A close is acknowledged with the next sequence byte; a query after it finds no session.
    EXPECT_EQ(Ask(Hex("01 43 03 68 FC"), 7), Hex("01 41 82 03 67 10 44"));
    EXPECT_EQ(Ask(Hex("01 51 42 10 45 03 BD AE"), 5), Hex("01 55 03 C1 29"));
    EXPECT_EQ(Ask(Query001, Answer001.size()), Answer001);
    EXPECT_EQ(server.MalformedFrames(), 0);
}
