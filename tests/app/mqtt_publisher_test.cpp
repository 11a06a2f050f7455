// The publisher on its own threads against a real mosquitto: while the broker is away only the
// latest state of each display is kept, and a new connection sends it at once.
#include "publishing/MqttPublisher.h"
#include "support/CoreApplication.h"
#include "support/MqttBroker.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QFile>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace pollara {
namespace {

TPassResultPtr Pass(uint64_t number, const QString& count) {
    auto pass = std::make_shared<TPassResult>();
    pass->Pass = number;
    pass->Time = QDateTime::currentDateTime();
    for (const char* address : {"07", "08"}) {
        TShownDisplay display;
        display.Type = "Counting";
        display.Address = QString::fromLatin1(address);
        display.Status = "Waiting";
        display.Values = {{"Count", count}};
        pass->Displays.push_back(display);
    }
    return pass;
}

bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
}

TEST(MqttPublisher, KeepsTheLatestStateWhileTheBrokerIsAwayAndSendsItOnConnecting) {
    test::EnsureCoreApplication();
    QTemporaryDir dir;
    test::TMqttBroker broker(dir.path());
    QString error;
    ASSERT_TRUE(broker.Start(error)) << error.toStdString();
    broker.Kill(); // its port is known; nobody listens there yet

    TPublisherOptions options;
    options.Broker = {false, "127.0.0.1", broker.Port(), "plant/line1"};
    options.MaxReconnectSeconds = 1;
    TMqttPublisher publisher(options);
    ASSERT_TRUE(publisher.Start(error)) << error.toStdString();
    publisher.Offer(Pass(1, "100"));
    publisher.Offer(Pass(2, "200"));
    // Both states of the first pass were replaced before they could leave.
    EXPECT_TRUE(WaitFor([&] { return publisher.Counts().Dropped == 2; }))
        << publisher.Counts().Dropped;
    EXPECT_EQ(publisher.Counts().Sent, 0u);
    EXPECT_FALSE(publisher.Counts().Connected);

    ASSERT_TRUE(broker.Start(error)) << error.toStdString();
    EXPECT_TRUE(WaitFor([&] { return publisher.Counts().Sent == 2; })) << publisher.Counts().Sent;
    EXPECT_TRUE(publisher.StateText().startsWith("connected to mqtt://127.0.0.1:"))
        << publisher.StateText().toStdString();
    const QStringList retained = broker.Subscribe("plant/line1/acq/#", 2, 5);
    ASSERT_EQ(retained.size(), 2);
    for (const QString& line : retained)
        EXPECT_TRUE(line.contains(R"("values":{"Count":"200"})")) << line.toStdString();
    EXPECT_EQ(publisher.Counts().Dropped, 2u);

    publisher.Stop();
    EXPECT_EQ(broker.Subscribe("plant/line1/status", 1, 5),
              QStringList{"plant/line1/status offline"});
}

TEST(MqttStreamGuard, PassesTheBrokersSmallAnswersAndStopsAtTheFirstLargePacket) {
    // CONNACK, PUBACK, PINGRESP, then a PUBLISH announced at 4097 bytes (1 + 2 + 4094).
    const QByteArray answers = QByteArray::fromHex("20020000"
                                                   "40020001"
                                                   "d000");
    const QByteArray large = QByteArray::fromHex("30fe1f") + QByteArray(10, 'x');
    for (const int step : {1, 3, 1000}) {
        TMqttStreamGuard guard(4096);
        const QByteArray stream = answers + large;
        bool passed = true;
        qsizetype at = 0;
        for (; at < stream.size() && passed; at += step)
            passed = guard.Take(reinterpret_cast<const unsigned char*>(stream.constData()) + at,
                                std::min<qsizetype>(step, stream.size() - at));
        EXPECT_FALSE(passed) << step;
        EXPECT_EQ(guard.Announced(), 4097) << step;
        if (step == 1) EXPECT_EQ(at, answers.size() + 3); // stopped at the length's last byte
    }
    TMqttStreamGuard exact(4096);
    const QByteArray fits = QByteArray::fromHex("30fd1f") + QByteArray(4093, 'x') + answers;
    EXPECT_TRUE(exact.Take(reinterpret_cast<const unsigned char*>(fits.constData()), fits.size()));
    TMqttStreamGuard malformed(4096);
    const QByteArray five = QByteArray::fromHex("30ffffffff01");
    EXPECT_FALSE(
        malformed.Take(reinterpret_cast<const unsigned char*>(five.constData()), five.size()));
    EXPECT_EQ(malformed.Announced(), -1);
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const char* name) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(name) + ':'))
            return line.mid(qsizetype(std::strlen(name)) + 1).trimmed().split(' ')[0].toLong();
    return -1;
}

TEST(MqttPublisher, ABrokerThatSendsAHugeMessageIsCutOffBeforeItTakesTheMemory) {
    test::EnsureCoreApplication();
    // A hostile broker: it accepts the connection, then sends one message of 200 MB.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    constexpr uint32_t kHuge = 200u * 1024 * 1024;
    std::atomic<int64_t> sent{0};
    std::thread hostile([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        char connect[256];
        [[maybe_unused]] const ssize_t got = ::recv(peer, connect, sizeof connect, 0);
        const unsigned char head[] = {0x20,
                                      0x02,
                                      0x00,
                                      0x00, // CONNACK: accepted
                                      0x30,
                                      uint8_t(0x80 | (kHuge & 127)),
                                      uint8_t(0x80 | ((kHuge >> 7) & 127)),
                                      uint8_t(0x80 | ((kHuge >> 14) & 127)),
                                      uint8_t(kHuge >> 21)};
        ::send(peer, head, sizeof head, MSG_NOSIGNAL);
        const std::vector<char> chunk(64 * 1024, 'x');
        while (sent < kHuge) {
            const ssize_t n = ::send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += n;
        }
        ::close(peer);
    });

    const long normal = StatusKiB("VmRSS");
    TPublisherOptions options;
    options.Broker = {false, "127.0.0.1", ntohs(address.sin_port), "plant/line1"};
    options.MinReconnectSeconds = 30; // one connection is enough
    options.MaxReconnectSeconds = 30;
    TMqttPublisher publisher(options);
    QString error;
    ASSERT_TRUE(publisher.Start(error)) << error.toStdString();
    EXPECT_TRUE(WaitFor([&] { return publisher.StateText().contains("packet of"); }))
        << publisher.StateText().toStdString();
    hostile.join();
    ::close(listener);
    // Cut as soon as the packet's length came, whether or not the CONNACK before it got in.
    EXPECT_TRUE(publisher.StateText().endsWith(
        "mqtt://127.0.0.1:" + QString::number(options.Broker.Port) +
        "/plant/line1 (the broker sent a packet of 209715205 bytes, and a publisher takes at most "
        "4096; the connection was ended); trying again"))
        << publisher.StateText().toStdString();
    EXPECT_LT(sent.load(), int64_t(kHuge));
    EXPECT_LT(StatusKiB("VmHWM"), 2 * normal) << "normally " << normal << " KiB";
}

} // namespace
} // namespace pollara
