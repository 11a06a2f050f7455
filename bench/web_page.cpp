// What the web page costs while the poll thread walks 256 displays of the simulator and 50
// pages follow the live stream (each a thread of this process reading the server-sent events
// over a loopback socket, as a browser would):
//  - the server's share of a core (its accepting thread and its workers; the grid made on the
//    poll thread at each pass end is in the pass time instead), and the time from a pass's end
//    to its arrival at each page, with the displays answering at once (the fastest a pass of
//    256 displays can be);
//  - the grid made on the poll thread at each pass end;
//  - the pass time with the page and its 50 readers over the pass time without them, with
//    every answer 2 ms late, as on a line.
#include "fieldcomm/DataPollThread.h"
#include "sim/SimServer.h"
#include "support/CoreApplication.h"
#include "support/DisplayFixtures.h"
#include "workspace/WebAccess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pollara {
namespace {

constexpr int kDisplays = 256;
constexpr int kPages = 50;

// CPU seconds of this process's threads whose name starts with `prefix`.
double NamedThreadsCpuSeconds(const QString& prefix) {
    double seconds = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        QFile stat(tasks.filePath(tid + "/stat"));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) continue;
        if (!QString::fromUtf8(comm.readAll()).trimmed().startsWith(prefix)) continue;
        // utime and stime follow the name in brackets: fields 14 and 15.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            seconds += double(fields[11].toLongLong() + fields[12].toLongLong()) /
                       double(sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

// One page: reads the stream and notes, for every grid event, the time from the pass's end
// (its "time") to the event's arrival.
class TPage {
  public:
    explicit TPage(int port) : m_thread([this, port] { Run(port); }) {}
    ~TPage() {
        m_stop = true;
        shutdown(m_socket, SHUT_RDWR);
        m_thread.join();
        close(m_socket);
    }
    std::vector<double> Latencies() {
        std::lock_guard lock(m_lock);
        return m_ms;
    }

  private:
    void Run(int port) {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        const char request[] = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (send(m_socket, request, sizeof request - 1, 0) < 0) return;
        QByteArray data;
        char buffer[65536];
        while (!m_stop) {
            const ssize_t got = recv(m_socket, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            data.append(buffer, got);
            qsizetype end;
            while ((end = data.indexOf("\n\n")) >= 0) {
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                const QByteArray event = data.left(end);
                data.remove(0, end + 2);
                if (!event.startsWith("event: grid")) continue;
                const qsizetype time = event.lastIndexOf("\"time\":\"");
                if (time < 0) continue;
                const QDateTime ended = QDateTime::fromString(
                    QString::fromLatin1(event.mid(time + 8, 23)), Qt::ISODateWithMs);
                if (!ended.isValid()) continue;
                std::lock_guard lock(m_lock);
                m_ms.push_back(double(now - ended.toMSecsSinceEpoch()));
            }
        }
    }

    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<double> m_ms;
    std::thread m_thread;
};

// The simulator's 256 counting displays and a poll thread over them; the web page attached on
// demand.
class TWebLine {
  public:
    explicit TWebLine(int latencyMs) {
        test::EnsureCoreApplication();
        m_config.LatencyMs = latencyMs;
        for (int i = 0; i < kDisplays; ++i) {
            const QString address = QString::number(i).rightJustified(3, u'0');
            sim::SimDisplay display;
            display.Type = dtCounting;
            display.Address = address;
            m_config.Displays.push_back(display);
            Lists[dtCounting].push_back(test::MakeDisplay(dtCounting, address));
        }
    }
    ~TWebLine() {
        if (Poller) Poller->StopAndWait();
    }
    bool Start() {
        m_server = std::make_unique<sim::SimServer>(m_config);
        if (!m_server->StartTcp(0, &Error)) return false;
        Poller = std::make_unique<TDataPollThread>(
            Lists, m_displayLock, m_logs,
            ChannelSettings{0, 9600, "127.0.0.1", QString::number(m_server->TcpPort()), false, {}});
        Poller->Insight = &m_insight;
        Poller->PassFinished = [this](uint64_t pass) {
            m_listeners.Publish(pass, Lists, m_displayLock);
        };
        return Poller->Start(&Error);
    }
    // The page served on a free loopback port; its pages then connect.
    bool Serve() {
        Web.Attach(m_listeners, Lists);
        TWebSettings settings;
        settings.Enabled = true;
        settings.Port = 0;
        return Web.Apply(settings, Error);
    }
    // Seconds a pass over `passes` passes.
    double PassSeconds(int passes) {
        Poller->WaitForPass(Poller->PassCount(), 60000);
        const uint64_t first = Poller->PassCount();
        const auto start = std::chrono::steady_clock::now();
        while (Poller->PassCount() < first + uint64_t(passes))
            Poller->WaitForPass(Poller->PassCount(), 60000);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
               passes;
    }

  private:
    sim::SimConfig m_config;
    std::unique_ptr<sim::SimServer> m_server;
    TPassListeners m_listeners;
    TLinkInsight m_insight;
    TLogFiles m_logs;
    std::mutex m_displayLock;

  public:
    TAcqDisplayLists Lists;
    TWebAccess Web{&m_insight.Statistics, QString()};
    std::unique_ptr<TDataPollThread> Poller;
    QString Error;
};

void BM_ServerShareWith50Pages(benchmark::State& state) {
    TWebLine line(0);
    if (!line.Start() || !line.Serve()) {
        state.SkipWithError(line.Error.toStdString().c_str());
        return;
    }
    std::vector<std::unique_ptr<TPage>> pages;
    for (int i = 0; i < kPages; ++i)
        pages.push_back(std::make_unique<TPage>(line.Web.Port()));
    line.PassSeconds(2); // every page connected and served once
    const double cpuStart = NamedThreadsCpuSeconds(QStringLiteral("civetweb"));
    const uint64_t passStart = line.Poller->PassCount();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        line.Poller->WaitForPass(line.Poller->PassCount(), 60000);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = NamedThreadsCpuSeconds(QStringLiteral("civetweb")) - cpuStart;
    const double passes = double(line.Poller->PassCount() - passStart);
    line.Poller->StopAndWait();
    std::vector<double> ms;
    for (const auto& page : pages) {
        const std::vector<double> own = page->Latencies();
        ms.insert(ms.end(), own.begin(), own.end());
    }
    pages.clear();
    if (ms.empty()) {
        state.SkipWithError("no page got an event");
        return;
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (const double m : ms)
        sum += m;
    state.counters["passes_per_s"] = passes / wall;
    state.counters["server_core_pct"] = cpu / wall * 100;
    state.counters["server_cpu_ms_per_pass"] = cpu * 1000 / passes;
    state.counters["events"] = double(ms.size());
    state.counters["latency_mean_ms"] = sum / double(ms.size());
    state.counters["latency_p95_ms"] = ms[size_t(double(ms.size() - 1) * 0.95)];
    state.counters["latency_max_ms"] = ms.back();
}
BENCHMARK(BM_ServerShareWith50Pages)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

// Passes with every answer 2 ms late, as on a line: "cycle_ratio" is the pass time with the
// page and 50 pages reading over the pass time without the page, measured alternately.
void BM_PassTimeWith50PagesOverWithout(benchmark::State& state) {
    TWebLine line(2);
    if (!line.Start()) {
        state.SkipWithError(line.Error.toStdString().c_str());
        return;
    }
    double without = 0;
    double with = 0;
    for (auto _ : state) {
        without = line.PassSeconds(3);
        if (!line.Web.Running() && !line.Serve()) {
            state.SkipWithError(line.Error.toStdString().c_str());
            return;
        }
        std::vector<std::unique_ptr<TPage>> pages;
        for (int i = 0; i < kPages; ++i)
            pages.push_back(std::make_unique<TPage>(line.Web.Port()));
        with = line.PassSeconds(3);
        pages.clear();
        line.Web.Detach();
        line.Web.Stop();
    }
    state.counters["pass_s_without"] = without;
    state.counters["pass_s_with"] = with;
    state.counters["cycle_ratio"] = with / without;
}
BENCHMARK(BM_PassTimeWith50PagesOverWithout)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The grid the poll thread makes at each pass end for the page, 256 displays.
void BM_MakeGridOf256Displays(benchmark::State& state) {
    TWebLine line(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeWebGrid(line.Lists));
}
BENCHMARK(BM_MakeGridOf256Displays)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace pollara
