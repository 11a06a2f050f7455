// pollara-sim: a network of simulated field displays for trying Pollara without hardware.
#include "sim/SimServer.h"

#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <pthread.h>

using namespace pollara::sim;

namespace {

// Goes to stdout for --help, and to stderr after the error message of a wrong command line.
// ParseOptions compares option names on its own, so a new option has to be added in both places.
const char* const Usage =
    "usage: pollara-sim [--config FILE] [--demo] [--tcp PORT] [--pty] [--dist-tcp PORT]\n"
    "                   [--dist-pty] [--baud N] [--latency MS] [--bind ADDR] [--params DIR]\n"
    "                   [--verbose] [--loopback]\n"
    "Serves acquisition displays (poll line) and W400 message displays (distribution line).\n"
    "With --loopback every line echoes each byte back instead (pins 2 and 3 bridged).\n"
    "Without --config the demo network is used; without an endpoint option both lines are\n"
    "served on free TCP ports. Each display's settings memory is laid out from the parameter\n"
    "definition files in DIR (default: the folder of pollara-sim). Ctrl-C stops it.\n";

// Negative numbers mean "not given", which keeps 0 usable as a real value: port 0 asks for a free
// port, and --latency 0 overrides the network file's latency.
struct Options {
    QString ConfigPath;
    int PollTcpPort = -1; // -1: not asked for
    int DistTcpPort = -1;
    bool PollPty = false;
    bool DistPty = false;
    int Baud = -1;
    int LatencyMs = -1;
    QString BindAddress;
    QString ParamsDirectory;
    bool Verbose = false;
    bool Loopback = false;
};

// The whole text has to be a number: "80x" fails and leaves 0 in `value`, while an out-of-range
// number is stored although the result is false. Refusing negatives keeps a typed "-1" from
// passing as "not given".
bool ParseNumber(const char* text, int maximum, int& value) {
    bool ok = false;
    value = QString::fromLocal8Bit(text).toInt(&ok);
    return ok && value >= 0 && value <= maximum;
}

// False with a message when the command line is wrong; exits for --help.
bool ParseOptions(int argc, char** argv, Options& options, QString& error) {
    for (int i = 1; i < argc; ++i) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        const bool hasValue = i + 1 < argc;
        // Takes the option's value and moves the loop's `i` past it. `hasValue` is tested first,
        // so `i` is not advanced when the option is the last argument.
        auto number = [&](int maximum, int& value) {
            if (!hasValue || !ParseNumber(argv[++i], maximum, value)) {
                error = option + QStringLiteral(" needs a number from 0 to %1").arg(maximum);
                return false;
            }
            return true;
        };
        if (option == "--help" || option == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        } else if (option == "--demo") {
            // The later of --demo and --config wins: "--config a --demo" uses the demo network,
            // "--demo --config a" loads a.
            options.ConfigPath.clear();
        } else if (option == "--config" && hasValue) {
            options.ConfigPath = QString::fromLocal8Bit(argv[++i]);
        } else if (option == "--params" && hasValue) {
            options.ParamsDirectory = QString::fromLocal8Bit(argv[++i]);
        } else if (option == "--bind" && hasValue) {
            options.BindAddress = QString::fromLocal8Bit(argv[++i]);
        } else if (option == "--tcp") {
            if (!number(65535, options.PollTcpPort)) return false;
        } else if (option == "--dist-tcp") {
            if (!number(65535, options.DistTcpPort)) return false;
        } else if (option == "--baud") {
            if (!number(10'000'000, options.Baud)) return false;
        } else if (option == "--latency") {
            if (!number(600'000, options.LatencyMs)) return false;
        } else if (option == "--pty") {
            options.PollPty = true;
        } else if (option == "--dist-pty") {
            options.DistPty = true;
        } else if (option == "--verbose") {
            options.Verbose = true;
        } else if (option == "--loopback") {
            options.Loopback = true;
        } else {
            // An option such as --config as the last argument fails its `hasValue` test and ends
            // up here too, hence the double wording.
            error = QStringLiteral("unknown option or missing value: ") + option;
            return false;
        }
    }
    // Only the four endpoint options count: "--baud 9600" alone still serves both lines, while
    // "--tcp 0" serves just the poll line, since 0 is not negative.
    if (options.PollTcpPort < 0 && options.DistTcpPort < 0 && !options.PollPty && !options.DistPty)
        options.PollTcpPort = options.DistTcpPort = 0;
    return true;
}

// Called from the main thread and, as the log sink, from the engine's thread. The flush matters
// when stdout is a pipe, where a port line would otherwise sit in the buffer while a script waits
// for it.
void PrintLine(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// The programming link's fault of a display, where this simulator serves that link.
template <typename Server, typename Display>
bool ApplyProgFault(Server& server, const Display& display) {
    // The call depends on the template parameters, so where it would not compile this branch is
    // dropped and the function just returns false.
    if constexpr (requires {
                      server.SetProgFault(display.Address, display.ProgFault,
                                          display.ProgFaultCount);
                  }) {
        server.SetProgFault(display.Address, display.ProgFault, display.ProgFaultCount);
        // The value-initialised enum (zero) stands for "no fault". The setter above has run in
        // that case too, so a reload also passes on a fault's removal.
        return display.ProgFault != decltype(display.ProgFault){};
    }
    return false;
}

// SIGHUP reads the network file again and applies what can change while clients stay
// connected: each listed display's faults and, unless --latency fixed it, the latency. A bad
// file changes nothing.
void ReloadFaults(SimServer& server, const Options& options, void (*print)(const QString&)) {
    if (options.ConfigPath.isEmpty()) {
        print(QStringLiteral("reload ignored: no --config file"));
        return;
    }
    // The file is read into a fresh config, and the server is touched only after the load has
    // succeeded.
    SimConfig config;
    QString error;
    if (!LoadConfig(options.ConfigPath, config, error)) {
        print(QStringLiteral("reload failed, nothing changed: ") + error);
        return;
    }
    int faults = 0;
    for (const SimDisplay& display : config.Displays) {
        // Fault::None is passed on as well, so a fault taken out of the file is cleared. A display
        // no longer listed is not visited and keeps what it had.
        server.SetFault(display.Address, display.Fault);
        const bool progFault = ApplyProgFault(server, display);
        // A display with both kinds of fault counts once.
        if (display.Fault != Fault::None || progFault) ++faults;
    }
    if (options.LatencyMs < 0) server.SetLatency(config.LatencyMs);
    print(QStringLiteral("reloaded %1: %2 displays with a fault, latency %3 ms")
              .arg(options.ConfigPath)
              .arg(faults)
              .arg(options.LatencyMs < 0 ? config.LatencyMs : options.LatencyMs));
}

} // namespace

// Exit status: 2 for a wrong command line or network file, 1 when an endpoint cannot start, 0
// after a stop signal.
int main(int argc, char** argv) {
    Options options;
    QString error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "pollara-sim: %s\n%s", qPrintable(error), Usage);
        return 2;
    }
    SimConfig config;
    if (options.ConfigPath.isEmpty()) {
        config = DemoConfig();
    } else if (!LoadConfig(options.ConfigPath, config, error)) {
        std::fprintf(stderr, "pollara-sim: %s\n", qPrintable(error));
        return 2;
    }
    // The overrides come after loading, so the command line beats the file.
    if (options.Baud >= 0) config.Baud = options.Baud;
    if (options.LatencyMs >= 0) config.LatencyMs = options.LatencyMs;
    if (!options.BindAddress.isEmpty()) config.BindAddress = options.BindAddress;
    if (options.Verbose) config.LogPolls = true;
    // Unlike the options above, this is assigned unconditionally: only --loopback decides.
    config.Loopback = options.Loopback;
    // The definition files lie beside the programs.
    config.ParamsDirectory =
        options.ParamsDirectory.isEmpty()
            ? QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2)
            : options.ParamsDirectory;

    // SIGINT, SIGTERM and SIGHUP are taken by sigwait below; the engine's thread inherits the
    // mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // This has to come before the server is made. A thread started with these signals unblocked
    // could receive one, and its default action would end the process without the orderly stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Counted now because `config` is moved into the server below.
    const int displays = int(config.Displays.size());
    const int messageDisplays = int(config.MessageDisplays.size());
    SimServer server(std::move(config));
    // The log goes to the output before any line is served, so a client that connects the
    // moment a port is printed never has its first events missing from the output.
    server.SetLogSink(PrintLine);
    QString path;
    bool ok = true;
    // An endpoint not asked for leaves `ok` true; the first one that fails sets it false, which
    // skips the rest and keeps its message in `error`. The printed port is the server's own, as
    // the requested one may be 0.
    if (ok && options.PollTcpPort >= 0 &&
        (ok = server.StartTcp(quint16(options.PollTcpPort), &error)))
        PrintLine(QStringLiteral("poll tcp %1:%2")
                      .arg(options.BindAddress.isEmpty() ? "127.0.0.1" : options.BindAddress)
                      .arg(server.TcpPort()));
    if (ok && options.PollPty && (ok = server.StartPty(&path, &error)))
        PrintLine(QStringLiteral("poll pty ") + path);
    if (ok && options.DistTcpPort >= 0 &&
        (ok = server.StartDistributionTcp(quint16(options.DistTcpPort), &error)))
        PrintLine(QStringLiteral("dist tcp %1:%2")
                      .arg(options.BindAddress.isEmpty() ? "127.0.0.1" : options.BindAddress)
                      .arg(server.DistributionTcpPort()));
    if (ok && options.DistPty && (ok = server.StartDistributionPty(&path, &error)))
        PrintLine(QStringLiteral("dist pty ") + path);
    if (!ok) {
        std::fprintf(stderr, "pollara-sim: %s\n", qPrintable(error));
        return 1;
    }
    if (options.Loopback)
        PrintLine(QStringLiteral("loopback: every byte is echoed; Ctrl-C stops"));
    else
        PrintLine(QStringLiteral("%1 displays, %2 W400 displays; Ctrl-C stops")
                      .arg(displays)
                      .arg(messageDisplays));

    int signal = 0;
    // SIGHUP reloads and waits again; SIGINT, SIGTERM or a sigwait error ends the loop. The reload
    // runs as ordinary code on the main thread, not in a signal handler, so it may allocate memory
    // and read files.
    while (sigwait(&stopSignals, &signal) == 0 && signal == SIGHUP)
        ReloadFaults(server, options, PrintLine);
    server.Stop();
    PrintLine(QStringLiteral("stopped"));
    return 0;
}
