// The publisher on its own threads against a real mosquitto: while the broker is away only the
// latest state of each display is kept, and a new connection sends it at once.
#include "publishing/MqttPublisher.h"
#include "support/CoreApplication.h"
#include "support/MqttBroker.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

} // namespace
} // namespace pollara
