// What publishing to an MQTT broker costs (a real mosquitto on a loopback port; the broker's
// own work is not counted):
//  - the messages of 256 displays built, without a broker;
//  - the publisher's CPU time for one pass of 256 displays handed to it at once, and that as a
//    share of one core at ten passes a second (the poll thread's minimum pass is 100 ms);
//  - the share of a core publishing takes while the poll thread walks 256 displays that answer
//    at once, the fastest such a pass can be;
//  - the time from the end of a poll pass to a subscriber's receipt of a display's message,
//    with the poll thread polling the simulator at zero line latency.
#include "fieldcomm/DataPollThread.h"
#include "publishing/MqttPublisher.h"
#include "sim/SimServer.h"
#include "support/CoreApplication.h"
#include "support/DisplayFixtures.h"
#include "support/MqttBroker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include <unistd.h>

namespace pollara {
namespace {

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

TPublisherOptions LocalBroker(const test::TMqttBroker& broker) {
    TPublisherOptions options;
    options.Broker = {false, QStringLiteral("127.0.0.1"), broker.Port(),
                      QStringLiteral("bench/line")};
    return options;
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// A pass of 256 counting displays with four values each.
TPassResultPtr Pass256() {
    auto pass = std::make_shared<TPassResult>();
    pass->Time = QDateTime::currentDateTime();
    for (int i = 0; i < 256; ++i) {
        TShownDisplay display;
        display.Type = QStringLiteral("Counting");
        display.Address = QString::number(i);
        display.Name = QStringLiteral("Display ") + display.Address;
        display.Status = QStringLiteral("Waiting");
        display.Values = {
            {"Count", "123456"}, {"Batch", "12"}, {"Rate", "12.5"}, {"Total", "987654"}};
        pass->Displays.push_back(display);
    }
    return pass;
}

// The messages alone, without the broker: the publisher thread's share of the work.
void BM_BuildMessagesOf256Displays(benchmark::State& state) {
    const TPassResultPtr pass = Pass256();
    for (auto _ : state) {
        const QString timeText = PassTimeText(pass->Time);
        for (const TShownDisplay& display : pass->Displays) {
            benchmark::DoNotOptimize(
                DisplayTopic(QStringLiteral("plant/line1"), display.Address).toUtf8());
            benchmark::DoNotOptimize(DisplayPayload(display, timeText));
        }
    }
}
BENCHMARK(BM_BuildMessagesOf256Displays)->Unit(benchmark::kMillisecond);

void BM_Publish256DisplaysAPass(benchmark::State& state) {
    test::EnsureCoreApplication();
    QTemporaryDir dir;
    test::TMqttBroker broker(dir.path());
    QString error;
    if (!broker.Start(error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    TMqttPublisher publisher(LocalBroker(broker));
    if (!publisher.Start(error) ||
        !WaitUntil([&] { return publisher.Counts().Connected; }, 10000)) {
        state.SkipWithError("no connection to the broker");
        return;
    }
    constexpr int kDisplays = 256;
    const TPassResultPtr pass = Pass256();
    double cpu = 0;
    for (auto _ : state) {
        const uint64_t sent = publisher.Counts().Sent;
        // The benchmark's own thread only waits; the rest is the publisher's two threads.
        const double startProcess = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double startOwn = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        publisher.Offer(pass);
        if (!WaitUntil([&] { return publisher.Counts().Sent >= sent + kDisplays; }, 10000)) {
            state.SkipWithError("the pass was not sent");
            break;
        }
        cpu += (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - startProcess) -
               (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - startOwn);
    }
    const double cpuPerPass = cpu / double(state.iterations());
    state.counters["publisher_cpu_ms_per_pass"] = cpuPerPass * 1000;
    state.counters["core_pct_at_10_passes_per_s"] = cpuPerPass * 10 * 100;
    state.counters["dropped"] = double(publisher.Counts().Dropped);
}
BENCHMARK(BM_Publish256DisplaysAPass)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->UseRealTime();

// CPU seconds of this process's threads whose name starts with one of `names`.
double NamedThreadsCpuSeconds(const QStringList& names) {
    double seconds = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        QFile stat(tasks.filePath(tid + "/stat"));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (!std::any_of(names.begin(), names.end(),
                         [&](const QString& n) { return name.startsWith(n); }))
            continue;
        // utime and stime follow the name in brackets: fields 14 and 15.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            seconds += double(fields[11].toLongLong() + fields[12].toLongLong()) /
                       double(sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

// A published line: a broker, the simulator serving `displays` (type, address) that answer at
// once, a publisher connected to the broker and a poll thread whose passes it publishes.
class TPublishedLine {
  public:
    explicit TPublishedLine(const std::vector<std::pair<int, QString>>& displays) {
        test::EnsureCoreApplication();
        for (const auto& [type, address] : displays) {
            sim::SimDisplay display;
            display.Type = type;
            display.Address = address;
            display.Motion = sim::Motion::Fixed;
            for (QString& value : display.Values)
                value = QStringLiteral("12345");
            m_config.Displays.push_back(display);
            Lists[type].push_back(test::MakeDisplay(type, address));
        }
    }
    ~TPublishedLine() {
        if (Poller) Poller->StopAndWait();
        if (Publisher) Publisher->Stop();
    }

    // Broker, simulator and publisher; the poll starts with StartPolling. False with Error.
    bool Start() {
        if (!m_broker.Start(Error)) return false;
        m_server = std::make_unique<sim::SimServer>(m_config);
        if (!m_server->StartTcp(0, &Error)) return false;
        Publisher = std::make_unique<TMqttPublisher>(LocalBroker(m_broker));
        m_listeners.Add(Publisher->Listener());
        Poller = std::make_unique<TDataPollThread>(
            Lists, m_displayLock, m_logs,
            ChannelSettings{0, 9600, "127.0.0.1", QString::number(m_server->TcpPort()), false, {}});
        Poller->PassFinished = [this](uint64_t pass) {
            m_listeners.Publish(pass, Lists, m_displayLock);
        };
        if (!Publisher->Start(Error)) return false;
        Error = QStringLiteral("no connection to the broker");
        return WaitUntil([&] { return Publisher->Counts().Connected; }, 10000);
    }
    bool StartPolling() { return Poller->Start(&Error); }
    quint16 BrokerPort() const { return m_broker.Port(); }

  private:
    QTemporaryDir m_dir;
    test::TMqttBroker m_broker{m_dir.path()};
    sim::SimConfig m_config;
    std::unique_ptr<sim::SimServer> m_server;
    TPassListeners m_listeners;
    TLogFiles m_logs;
    std::mutex m_displayLock;

  public:
    // Declared last: the poll thread refers to everything above.
    TAcqDisplayLists Lists;
    std::unique_ptr<TMqttPublisher> Publisher;
    std::unique_ptr<TDataPollThread> Poller;
    QString Error;
};

// The poll thread walks 256 displays answering at once (the fastest a pass of 256 displays can
// be) and every pass is published: "publishing_core_pct" is the CPU time of the publisher's
// two threads (its own and libmosquitto's network thread) over the wall time, in per cent of
// one core (counted in the kernel's ticks of 10 ms, hence the long run).
void BM_PublishingShareOf256Displays(benchmark::State& state) {
    std::vector<std::pair<int, QString>> displays;
    for (int i = 0; i < 256; ++i)
        displays.emplace_back(dtCounting, QString::number(i).rightJustified(3, u'0'));
    TPublishedLine line(displays);
    if (!line.Start()) {
        state.SkipWithError(line.Error.toStdString().c_str());
        return;
    }
    TMqttPublisher& publisher = *line.Publisher;
    TDataPollThread& poller = *line.Poller;
    const QStringList publisherThreads{QStringLiteral("pollara-mqtt"), QStringLiteral("mosquitto")};
    const double cpuStart = NamedThreadsCpuSeconds(publisherThreads);
    const auto start = std::chrono::steady_clock::now();
    if (!line.StartPolling()) {
        state.SkipWithError(line.Error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        if (!poller.WaitForPass(poller.PassCount(), 120000)) {
            state.SkipWithError("pass did not end");
            break;
        }
    }
    poller.StopAndWait();
    WaitUntil(
        [&] {
            return publisher.Counts().Sent + publisher.Counts().Dropped >= 256 * poller.PassCount();
        },
        5000);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = NamedThreadsCpuSeconds(publisherThreads) - cpuStart;
    state.counters["passes_per_s"] = double(poller.PassCount()) / wall;
    state.counters["publishing_core_pct"] = cpu / wall * 100;
    state.counters["cpu_ms_per_pass"] = cpu * 1000 / double(poller.PassCount());
    state.counters["sent"] = double(publisher.Counts().Sent);
    state.counters["dropped"] = double(publisher.Counts().Dropped);
}
BENCHMARK(BM_PublishingShareOf256Displays)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(25)
    ->UseRealTime();

// A subscriber in this process: the arrival of every display message, against the pass end
// it carries in "time".
struct TLatencies {
    std::mutex Lock;
    std::vector<double> Ms;

    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QJsonObject object =
            QJsonDocument::fromJson(
                QByteArray(static_cast<const char*>(message->payload), message->payloadlen))
                .object();
        const QDateTime passEnd =
            QDateTime::fromString(object["time"].toString(), Qt::ISODateWithMs);
        if (!passEnd.isValid()) return;
        auto* latencies = static_cast<TLatencies*>(self);
        std::lock_guard lock(latencies->Lock);
        latencies->Ms.push_back(double(now - passEnd.toMSecsSinceEpoch()));
    }
};

void BM_PollToSubscriberLatency(benchmark::State& state) {
    // One display of every type.
    std::vector<std::pair<int, QString>> displays;
    for (int type = 0; type < kAcqTypeCount; ++type)
        displays.emplace_back(type, QStringLiteral("0") + QString::number(type));
    TPublishedLine line(displays);
    if (!line.Start()) {
        state.SkipWithError(line.Error.toStdString().c_str());
        return;
    }
    TLatencies latencies;
    mosquitto* subscriber = mosquitto_new(nullptr, true, &latencies);
    mosquitto_message_callback_set(subscriber, &TLatencies::OnMessage);
    if (mosquitto_connect(subscriber, "127.0.0.1", line.BrokerPort(), 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_subscribe(subscriber, nullptr, "bench/line/acq/#", 0) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(subscriber) != MOSQ_ERR_SUCCESS || !line.StartPolling()) {
        state.SkipWithError("the subscriber or the poll could not start");
        return;
    }
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::seconds(3));
    line.Poller->StopAndWait();
    line.Publisher->Stop();
    mosquitto_disconnect(subscriber);
    mosquitto_loop_stop(subscriber, false);
    mosquitto_destroy(subscriber);

    std::lock_guard lock(latencies.Lock);
    std::vector<double>& ms = latencies.Ms;
    if (ms.empty()) {
        state.SkipWithError("nothing arrived");
        return;
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms)
        sum += m;
    state.counters["messages"] = double(ms.size());
    state.counters["latency_mean_ms"] = sum / double(ms.size());
    state.counters["latency_p95_ms"] = ms[size_t(double(ms.size() - 1) * 0.95)];
    state.counters["latency_max_ms"] = ms.back();
}
BENCHMARK(BM_PollToSubscriberLatency)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
} // namespace pollara
