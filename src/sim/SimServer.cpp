/*
 * Plays the simulated lines to real clients over TCP ports and pseudo-terminals. One engine
 * thread, in Run, reads bytes into Inbound, lets them arrive at line speed, cuts them into frames
 * and has a display or unit answer; the answer waits in Delayed, then in Outbound, until its bytes
 * are due for writing. The state sits in Engine under one Mutex: the public methods lock it and
 * read or change that state directly, or leave a request for the thread to serve. The thread
 * starts with the first endpoint and ends in Stop, which also closes everything.
 */
#include "sim/SimServer.h"
#include "sim/PollFrames.h"
#include "sim/ProgUnit.h"
#include "sim/SimDisplayState.h"
#include "sim/SimParams.h"
#include "sim/W400Frames.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace pollara::sim {

namespace {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

enum class Role { Poll, Distribution };

constexpr size_t MaxLogLines = 20000;
constexpr size_t MaxReceivedFrames = 200000;
constexpr size_t MaxQueuedOutput = 64 * 1024; // bytes nobody reads are dropped beyond this
constexpr size_t MaxQueuedInput = 64 * 1024;  // a client faster than the line overruns it

QString RoleName(Role role) {
    return role == Role::Poll ? QStringLiteral("poll") : QStringLiteral("dist");
}

QString SystemError(const QString& what) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

// Inbound, Due is when the byte has fully arrived; outbound, when it may be written. Both queues
// are in order of Due, so their front is the next event.
struct TimedByte {
    TimePoint Due;
    char Byte;
};

struct DelayedAnswer {
    TimePoint Ready;
    QByteArray Bytes;
    std::chrono::nanoseconds Gap{0}; // extra time between two bytes (a slow unit)
};

// A TCP port where clients connect.
struct Listener {
    int Id = 0;
    Role Side = Role::Poll;
    int Fd = -1; // -1 while the device is gone (not accepting)
    quint16 Port = 0;
};

// One byte stream to a client: an accepted TCP connection or the master side of a
// pseudo-terminal. Bytes cross the line at the configured speed in both directions.
struct Link {
    int Id = 0;
    Role Side = Role::Poll;
    int Fd = -1;
    int PtySlaveFd = -1; // kept open so the terminal never hangs up between clients
    QString Name;
    std::deque<TimedByte> Inbound; // read, still on the wire
    TimePoint InboundLineFree{};
    std::vector<DelayedAnswer> Delayed; // answers waiting for latency or a late fault
    std::deque<TimedByte> Outbound;     // scheduled for writing
    TimePoint OutboundLineFree{};
    bool WriteBlocked = false;
    bool OutputDropped = false;
    bool InputOverrun = false;
    bool DropRequested = false; // a display's fault breaks the connection
    PollFrameSplitter PollSplitter;
    // The poll line also carries the programming link: a SOH followed by a programming
    // frame type goes to ProgSplitter, anything else to PollSplitter.
    ProgFrameSplitter ProgSplitter;
    // A SOH has come in and is held back, because only the next byte tells which splitter it
    // belongs to.
    bool AfterSoh = false;
    int ProgSelected = -1; // the unit the last open or query addressed
    W400FrameSplitter W400Splitter;

    TimePoint Connected{};   // when the client connected
    TimePoint LastTraffic{}; // when its last bytes arrived; never: none yet

    bool IsPty() const { return PtySlaveFd >= 0; }
};

// Changes grows by one with each new pair of lines, so a waiter also notices a text that changed
// and changed back.
struct Shown {
    QStringList Lines;
    quint64 Changes = 0;
};

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

struct SimServer::Engine {
    explicit Engine(SimConfig config);
    ~Engine();

    // Everything below is guarded by Mutex, which the engine's thread releases only while it
    // waits in ppoll() and while it hands log lines to the sink.
    mutable std::mutex Mutex;
    // Notified for served requests, received frames and changed W400 lines alike, so each waiter
    // tests its own condition.
    mutable std::condition_variable Changed;
    SimConfig Config;
    std::vector<SimDisplayState> Displays;
    std::vector<ProgUnit> Units; // the programming side of each display, same order
    QStringList LayoutErrors;    // displays whose memory could not be laid out by name
    std::map<QString, Shown> ShownByAddress;
    std::vector<QByteArray> Received;
    int Malformed = 0;
    int Overlaps = 0; // bytes from one poll client while another was talking on the line
    std::deque<QString> LogLines;
    std::vector<QString> SinkPending;
    std::function<void(const QString&)> Sink;
    std::vector<Listener> Listeners;
    std::vector<std::unique_ptr<Link>> Links;
    // Shared by listeners and links and not reused; it starts at 1 because Run uses 0 for the wake
    // event.
    int NextId = 1;
    bool Accepting = true;
    bool Stopping = false;
    // Sockets are opened and closed only on the engine's thread: a socket closed by another
    // thread while ppoll() waits on it stays alive (and keeps accepting) until ppoll() returns.
    // Callers ask, wake the thread and wait until their request is served.
    std::optional<bool> AcceptingWanted;
    bool DropWanted = false;
    quint64 RequestsMade = 0;
    quint64 RequestsServed = 0;
    std::thread Thread;
    int WakeFd = -1;

    // Called with Mutex held. Endpoint announcements stay out of the sink: the program prints
    // them itself, at once and in a fixed order, before anything can connect.
    enum class Echo { ToSink, LogOnly };
    void AddLog(const QString& line, Echo echo = Echo::ToSink);
    void Wake();
    void EnsureThread();
    void
    Request(std::unique_lock<std::mutex>& lock); // serve what was asked, on the engine's thread
    void ServeRequests();
    void ApplyAccepting(bool accept);
    bool OpenListener(Listener& listener, QString* error);
    bool StartTcp(Role side, quint16 port, QString* error);
    bool StartPty(Role side, QString* devicePath, QString* error);
    quint16 PortOf(Role side) const;
    void CloseLink(size_t index, const QString& why);
    void CloseEverything();
    SimDisplayState* FindDisplay(const QString& address);
    std::chrono::nanoseconds ByteTime() const;

    // The engine's thread.
    void Run();
    void Accept(Listener& listener);
    bool ReadFrom(Link& link, TimePoint now); // false: the client is gone
    // A poll line is one wire: bytes from one client while another client, still connected,
    // has talked since both were connected are two hosts talking at once.
    void CheckOverlap(Link& link, TimePoint now);
    bool WriteTo(Link& link, TimePoint now); // false: the client is gone
    void Deliver(Link& link, TimePoint now);
    void Schedule(Link& link, const QByteArray& bytes, TimePoint ready,
                  std::chrono::nanoseconds gap = std::chrono::nanoseconds(0));
    void PushPollByte(Link& link, char byte, TimePoint at, std::vector<FramePiece>& pieces);
    void HandleProgFrame(Link& link, const QByteArray& bytes, TimePoint at);
    ProgUnit* FindUnit(const QString& address);
    const ProgUnit* FindUnit(const QString& address) const {
        return const_cast<Engine*>(this)->FindUnit(address);
    }
    void ReleaseDelayed(Link& link, TimePoint now);
    bool HandlePollFrame(Link& link, const FramePiece& piece, TimePoint at); // false: drop the link
    void HandleW400Frame(const FramePiece& piece);
    std::optional<TimePoint> NextDeadline() const;
};

// Displays and Units are filled side by side and later keep their size, so one index serves both,
// and pointers from FindDisplay and FindUnit stay valid. When a unit's memory cannot be laid out,
// the display still runs; the reason is kept in LayoutErrors until a log sink is set.
SimServer::Engine::Engine(SimConfig config) : Config(std::move(config)) {
    const TimePoint now = Clock::now();
    for (const SimDisplay& display : Config.Displays) {
        Displays.emplace_back(display, now);
        Units.emplace_back(quint8(display.Address.toInt()), display.Firmware);
        if (!Config.ParamsDirectory.isEmpty()) {
            ProgUnit& unit = Units.back();
            QString error;
            if (!LayOutUnitMemory(display.Type, display.Address, display.Firmware,
                                  Config.ParamsDirectory, unit.Memory, ProgUnit::SystemAddress,
                                  ProgUnit::UserSetupAddress, ProgUnit::BlockSize, error))
                LayoutErrors << QStringLiteral("display %1: %2").arg(display.Address, error);
        }
    }
    for (const QString& address : Config.MessageDisplays)
        ShownByAddress[address];
    WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

SimServer::Engine::~Engine() {
    if (WakeFd >= 0) close(WakeFd);
}

// Keeps the newest 20000 lines. For the sink a line is only queued here: Run hands it over on a
// later pass, with the Mutex released.
void SimServer::Engine::AddLog(const QString& line, Echo echo) {
    LogLines.push_back(line);
    if (LogLines.size() > MaxLogLines) LogLines.pop_front();
    if (Sink && echo == Echo::ToSink) SinkPending.push_back(line);
}

// The eventfd stays readable until Run reads it, so a wake sent just before ppoll() begins is not
// lost. If the write fails because the counter is full, the descriptor is readable anyway.
void SimServer::Engine::Wake() {
    const quint64 one = 1;
    [[maybe_unused]] ssize_t written = write(WakeFd, &one, sizeof one);
}

// Serves the request the caller has just noted under the same lock. Requests are numbered, and one
// pass may serve several: if 5 and 6 are both waiting, RequestsServed becomes 6 and releases both.
// The call runs directly when there is no thread, or when it comes from the log sink on the
// engine's own thread, which would otherwise wait for itself. The wait also ends once Stop has
// taken the thread away; Stop then serves what is left.
void SimServer::Engine::Request(std::unique_lock<std::mutex>& lock) {
    const quint64 mine = ++RequestsMade;
    if (!Thread.joinable() || Thread.get_id() == std::this_thread::get_id()) {
        ServeRequests(); // nothing is waiting in ppoll()
        return;
    }
    Wake();
    Changed.wait(lock, [&] { return RequestsServed >= mine || !Thread.joinable(); });
}

void SimServer::Engine::ServeRequests() {
    if (DropWanted) {
        DropWanted = false;
        // Backwards, because CloseLink erases TCP links; pseudo-terminals stay in Links, so a loop
        // until it is empty would not end.
        for (size_t i = Links.size(); i-- > 0;)
            CloseLink(i, QStringLiteral("connection dropped"));
    }
    if (AcceptingWanted) {
        ApplyAccepting(*AcceptingWanted);
        AcceptingWanted.reset();
    }
    if (RequestsServed != RequestsMade) {
        RequestsServed = RequestsMade;
        Changed.notify_all();
    }
}

// Closes or reopens the listening sockets; connected clients keep their links. A listener keeps
// its Port while closed, so it comes back where clients knew it, even if the system chose the
// number at first.
void SimServer::Engine::ApplyAccepting(bool accept) {
    if (Accepting == accept) return;
    Accepting = accept;
    for (Listener& listener : Listeners) {
        const QString name =
            QStringLiteral("%1 tcp port %2").arg(RoleName(listener.Side)).arg(listener.Port);
        if (!accept && listener.Fd >= 0) {
            close(listener.Fd); // connection attempts are refused, as by a host that is gone
            listener.Fd = -1;
            AddLog(name + QStringLiteral(" refuses new clients"));
        } else if (accept && listener.Fd < 0) {
            QString error;
            if (OpenListener(listener, &error))
                AddLog(name + QStringLiteral(" accepts clients again"));
            else
                AddLog(name + QStringLiteral(" cannot listen again: ") + error);
        }
    }
}

// Called with the Mutex held, so a new thread stops at its first lock until the caller has
// finished setting up. Clearing Stopping lets a server start again after Stop.
void SimServer::Engine::EnsureThread() {
    if (!Thread.joinable()) {
        Stopping = false;
        Thread = std::thread([this] { Run(); });
    }
}

// At 9600 baud this gives 1041666 ns, about 1.04 ms a byte; 0 switches pacing off.
std::chrono::nanoseconds SimServer::Engine::ByteTime() const {
    // Ten bits a byte: start bit, eight data bits, stop bit.
    return Config.Baud > 0 ? std::chrono::nanoseconds(10'000'000'000LL / Config.Baud)
                           : std::chrono::nanoseconds(0);
}

// Addresses are compared as text, so "1" does not find "01". Of two displays with the same
// address, the first is found.
SimDisplayState* SimServer::Engine::FindDisplay(const QString& address) {
    for (SimDisplayState& display : Displays)
        if (display.Config.Address == address) return &display;
    return nullptr;
}

bool SimServer::Engine::OpenListener(Listener& listener, QString* error) {
    auto fail = [&](const QString& message) {
        if (error) *error = message;
        if (listener.Fd >= 0) close(listener.Fd);
        listener.Fd = -1;
        return false;
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener.Port);
    if (inet_pton(AF_INET, Config.BindAddress.toLatin1().constData(), &address.sin_addr) != 1)
        return fail(QStringLiteral("\"%1\" is not an IPv4 address").arg(Config.BindAddress));
    listener.Fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener.Fd < 0) return fail(SystemError(QStringLiteral("socket")));
    const int yes = 1;
    // Lets the port be bound again while earlier connections still linger in TIME_WAIT, as they
    // may when SetAccepting closes and reopens it.
    setsockopt(listener.Fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(listener.Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail(SystemError(
            QStringLiteral("bind to %1:%2").arg(Config.BindAddress).arg(listener.Port)));
    if (listen(listener.Fd, 16) != 0) return fail(SystemError(QStringLiteral("listen")));
    // Port 0 lets the system choose; reading the number back gives PortOf something to report and
    // a later reopening the same port.
    socklen_t length = sizeof address;
    getsockname(listener.Fd, reinterpret_cast<sockaddr*>(&address), &length);
    listener.Port = ntohs(address.sin_port);
    return true;
}

bool SimServer::Engine::StartTcp(Role side, quint16 port, QString* error) {
    Listener listener;
    listener.Id = NextId++;
    listener.Side = side;
    listener.Port = port;
    if (!OpenListener(listener, error)) return false;
    Listeners.push_back(listener);
    AddLog(
        QStringLiteral("%1 tcp %2:%3").arg(RoleName(side), Config.BindAddress).arg(listener.Port),
        Echo::LogOnly);
    EnsureThread();
    // A thread already running may be waiting in ppoll() without the new socket in its list, so it
    // has to go round once more.
    Wake();
    return true;
}

bool SimServer::Engine::StartPty(Role side, QString* devicePath, QString* error) {
    auto fail = [&](const QString& message, int master, int slave) {
        if (error) *error = message;
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
        return false;
    };
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return fail(SystemError(QStringLiteral("posix_openpt")), -1, -1);
    char name[128] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0)
        return fail(SystemError(QStringLiteral("pseudo-terminal set-up")), master, -1);
    const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0)
        return fail(SystemError(QStringLiteral("open %1").arg(QString::fromLocal8Bit(name))),
                    master, -1);
    termios raw{};
    if (tcgetattr(slave, &raw) != 0)
        return fail(SystemError(QStringLiteral("tcgetattr")), master, slave);
    cfmakeraw(&raw); // bytes pass unchanged: no echo, no line editing, no CR/LF mapping
    // The engine's thread reads the master until EAGAIN; a blocking master would hold up all
    // links, and the Mutex with them.
    if (tcsetattr(slave, TCSANOW, &raw) != 0 || !SetNonBlocking(master))
        return fail(SystemError(QStringLiteral("raw mode")), master, slave);

    auto link = std::make_unique<Link>();
    link->Id = NextId++;
    link->Side = side;
    link->Fd = master;
    link->PtySlaveFd = slave;
    link->Name = QStringLiteral("%1 pty %2").arg(RoleName(side), QString::fromLocal8Bit(name));
    AddLog(link->Name, Echo::LogOnly);
    Links.push_back(std::move(link));
    if (devicePath) *devicePath = QString::fromLocal8Bit(name);
    EnsureThread();
    Wake();
    return true;
}

quint16 SimServer::Engine::PortOf(Role side) const {
    for (const Listener& listener : Listeners)
        if (listener.Side == side) return listener.Port;
    return 0;
}

// A TCP link is erased, so references to it end here and the links after it move down by one;
// callers must allow for that. A pseudo-terminal keeps its place and loses its queued bytes and
// half-read frames.
void SimServer::Engine::CloseLink(size_t index, const QString& why) {
    Link& link = *Links[index];
    if (link.IsPty()) {
        // A terminal cannot be unplugged: what was on the wire is lost, the line stays.
        link.Inbound.clear();
        link.Outbound.clear();
        link.Delayed.clear();
        link.PollSplitter.Clear();
        link.W400Splitter.Clear();
        link.ProgSplitter = {};
        link.AfterSoh = false;
        AddLog(QStringLiteral("%1 interrupted (%2)").arg(link.Name, why));
        return;
    }
    shutdown(link.Fd, SHUT_RDWR);
    close(link.Fd);
    AddLog(QStringLiteral("%1 closed (%2)").arg(link.Name, why));
    Links.erase(Links.begin() + qsizetype(index));
}

void SimServer::Engine::CloseEverything() {
    for (const auto& link : Links) {
        close(link->Fd);
        if (link->PtySlaveFd >= 0) close(link->PtySlaveFd);
    }
    Links.clear();
    for (const Listener& listener : Listeners)
        if (listener.Fd >= 0) close(listener.Fd);
    Listeners.clear();
}

void SimServer::Engine::Accept(Listener& listener) {
    // Takes all clients waiting at once; the listener is non-blocking, so the loop ends with
    // EAGAIN when none is left. Link objects sit behind unique_ptr, so references to them survive
    // the growth of Links.
    while (true) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listener.Fd, reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return; // EAGAIN: nobody else waiting; other errors: the client gave up
        const int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes); // answers go out at once
        char host[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
        auto link = std::make_unique<Link>();
        link->Id = NextId++;
        link->Side = listener.Side;
        link->Fd = fd;
        link->Name = QStringLiteral("%1 tcp client %2:%3")
                         .arg(RoleName(listener.Side), QLatin1String(host))
                         .arg(ntohs(peer.sin_port));
        link->Connected = Clock::now();
        AddLog(link->Name + QStringLiteral(" connected"));
        Links.push_back(std::move(link));
    }
}

// Reads until nothing is left and puts the bytes on the simulated wire. An end of file or a hard
// error is the end of a TCP client but not of a pseudo-terminal, which outlives its clients.
bool SimServer::Engine::ReadFrom(Link& link, TimePoint now) {
    const std::chrono::nanoseconds byteTime = ByteTime();
    char buffer[4096];
    while (true) {
        const ssize_t count = read(link.Fd, buffer, sizeof buffer);
        if (count == 0) return link.IsPty(); // end of file: the TCP client closed
        if (count < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || link.IsPty();
        // A chunk that would take the queue past 64 KiB is read and thrown away whole. The message
        // is logged once and can come again after a chunk has fitted.
        if (link.Inbound.size() + size_t(count) > MaxQueuedInput) {
            if (!link.InputOverrun)
                AddLog(QStringLiteral("%1: more bytes than the line carries, input dropped")
                           .arg(link.Name));
            link.InputOverrun = true;
            continue;
        }
        link.InputOverrun = false;
        CheckOverlap(link, now);
        // Three bytes read together at 9600 baud on an idle line fall due about 1.04, 2.08 and
        // 3.13 ms later; on a busy line they follow the last queued byte.
        for (ssize_t i = 0; i < count; ++i) {
            // Each byte arrives when its last bit has crossed the line.
            link.InboundLineFree = std::max(link.InboundLineFree, now) + byteTime;
            link.Inbound.push_back({byteTime.count() ? link.InboundLineFree : now, buffer[i]});
        }
    }
}

// Traffic from before both clients were connected does not count. With A connected at 0 s and B at
// 5 s, B talking at 8 s is no overlap if A last talked at 3 s, but it is one if A talked at 7 s.
// One read adds at most one to Overlaps, whatever its size. Pseudo-terminals are left out.
void SimServer::Engine::CheckOverlap(Link& link, TimePoint now) {
    if (link.Side != Role::Poll || link.IsPty()) return;
    for (const std::unique_ptr<Link>& other : Links) {
        if (other.get() == &link || other->Side != Role::Poll || other->IsPty()) continue;
        if (other->LastTraffic > std::max(link.Connected, other->Connected)) {
            ++Overlaps;
            AddLog(QStringLiteral("poll line: overlapping traffic: %1 talks while %2 is talking")
                       .arg(link.Name, other->Name));
            break;
        }
    }
    link.LastTraffic = now;
}

// Hands over the bytes that have arrived, one at a time. Handlers get the byte's Due time instead
// of now, so an answer's delay counts from the last byte of its query even when the loop runs
// late.
void SimServer::Engine::Deliver(Link& link, TimePoint now) {
    std::vector<FramePiece> pieces;
    while (!link.Inbound.empty() && link.Inbound.front().Due <= now) {
        const TimedByte byte = link.Inbound.front();
        link.Inbound.pop_front();
        if (Config.Loopback) {
            // Back out at once, at the line's speed, without latency or frames.
            Schedule(link, QByteArray(1, byte.Byte), byte.Due);
            continue;
        }
        if (link.Side == Role::Poll)
            PushPollByte(link, byte.Byte, byte.Due, pieces);
        else
            link.W400Splitter.Push(byte.Byte, pieces);
        for (const FramePiece& piece : pieces) {
            if (link.Side == Role::Distribution) {
                HandleW400Frame(piece);
            } else if (!HandlePollFrame(link, piece, byte.Due)) {
                // Run closes the link, where its index is known. It does so before WriteTo, so
                // answers still queued are lost with the connection.
                link.DropRequested = true;
                return;
            }
        }
        pieces.clear();
    }
}

// Splits the poll line's bytes between two protocols. A SOH waits for the byte after it: if that
// is a programming frame type, ProgSplitter takes the bytes until its frame is complete; otherwise
// the held SOH and the byte go to PollSplitter in the order they came. Finished poll frames come
// back in pieces, while programming frames are handled right here.
void SimServer::Engine::PushPollByte(Link& link, char byte, TimePoint at,
                                     std::vector<FramePiece>& pieces) {
    if (byte == Soh) {
        if (link.ProgSplitter.Active()) {
            ++Malformed;
            AddLog(QStringLiteral("malformed programming frame (cut short)"));
            link.ProgSplitter = {};
        }
        // Two in a row: the first begins no programming frame and goes on as poll data, and the
        // second is held in its place.
        if (link.AfterSoh) link.PollSplitter.Push(Soh, pieces);
        link.AfterSoh = true;
        return;
    }
    if (link.AfterSoh) {
        link.AfterSoh = false;
        if (ProgFrameSplitter::StartsFrame(byte)) {
            link.ProgSplitter.Start();
            QByteArray unused;
            link.ProgSplitter.Push(byte, unused);
            return;
        }
        link.PollSplitter.Push(Soh, pieces);
    }
    if (link.ProgSplitter.Active()) {
        QByteArray frame;
        if (link.ProgSplitter.Push(byte, frame)) HandleProgFrame(link, frame, at);
        return;
    }
    link.PollSplitter.Push(byte, pieces);
}

ProgUnit* SimServer::Engine::FindUnit(const QString& address) {
    for (size_t i = 0; i < Displays.size(); ++i)
        if (Displays[i].Config.Address == address) return &Units[i];
    return nullptr;
}

void SimServer::Engine::HandleProgFrame(Link& link, const QByteArray& bytes, TimePoint at) {
    // At 200000 frames the oldest 20000 go in one step, so the costly erase at the front comes
    // once in 20000 frames and not with each one.
    if (Received.size() >= MaxReceivedFrames)
        Received.erase(Received.begin(), Received.begin() + MaxReceivedFrames / 10);
    // Recorded before parsing, so WaitForFrames also counts frames that turn out malformed.
    Received.push_back(bytes);
    Changed.notify_all();
    ProgFrame frame;
    QString reason;
    if (!ParseProgFrame(bytes, frame, reason)) {
        ++Malformed;
        AddLog(QStringLiteral("malformed programming frame (%1): %2")
                   .arg(reason, ReadableBytes(bytes)));
        return;
    }
    // These two types choose the unit by address, and later frames of other types on this link go
    // to the same one. If no unit has the address, the choice is cleared and what follows stays
    // unanswered until another open or query finds one.
    if (frame.Type == 'O' || frame.Type == 'Q') {
        link.ProgSelected = -1;
        for (size_t i = 0; i < Units.size(); ++i)
            if (Units[i].Address == frame.Address) link.ProgSelected = int(i);
    }
    if (link.ProgSelected < 0) {
        if (Config.LogPolls)
            AddLog(QStringLiteral("programming frame for no unit on the line: not answered"));
        return;
    }
    const SimDisplay& display = Displays[size_t(link.ProgSelected)].Config;
    ProgUnit& unit = Units[size_t(link.ProgSelected)];
    // Copied again for each frame, so a change to the display's configuration takes effect with
    // the next one.
    unit.Fault = display.ProgFault;
    unit.FaultCount = display.ProgFaultCount;
    unit.Firmware = display.Firmware;
    QString note;
    const QByteArray answer = unit.Answer(frame, note);
    if (!note.isEmpty()) AddLog(QStringLiteral("%1 %2").arg(display.Address, note));
    if (frame.Type == 'O')
        AddLog(QStringLiteral("%1 programming session opened").arg(display.Address));
    if (answer.isEmpty()) return;
    Schedule(link, answer, at + std::chrono::milliseconds(Config.LatencyMs),
             std::chrono::milliseconds(display.ByteDelayMs));
}

// Returns false for the DropConnection fault alone; a malformed frame or an absent display gets no
// answer and leaves the link open. Complete frames go into Received even if they fail to parse,
// while noise and cut frames do not.
bool SimServer::Engine::HandlePollFrame(Link& link, const FramePiece& piece, TimePoint at) {
    if (!piece.Complete) {
        ++Malformed;
        AddLog(QStringLiteral("malformed poll frame (cut short or noise): %1")
                   .arg(ReadableBytes(piece.Bytes)));
        return true;
    }
    if (Received.size() >= MaxReceivedFrames) // a long-running program keeps the newest only
        Received.erase(Received.begin(), Received.begin() + MaxReceivedFrames / 10);
    Received.push_back(piece.Bytes);
    Changed.notify_all();

    PollRequest request;
    QString reason;
    if (!ParsePollFrame(piece.Bytes, request, reason)) {
        ++Malformed;
        AddLog(QStringLiteral("malformed poll frame (%1): %2")
                   .arg(reason, ReadableBytes(piece.Bytes)));
        return true;
    }
    SimDisplayState* display = FindDisplay(request.Address);
    if (!display) {
        if (Config.LogPolls)
            AddLog(QStringLiteral("no display %1 on the line: not answered").arg(request.Address));
        return true;
    }
    const Fault fault = display->Config.Fault;
    const QString& address = display->Config.Address;
    // Silent and DropConnection leave before the request is carried out, so a reset or trigger
    // sent to such a display changes nothing.
    if (fault == Fault::Silent) {
        AddLog(QStringLiteral("%1 is silent (fault)").arg(address));
        return true;
    }
    if (fault == Fault::DropConnection) {
        AddLog(QStringLiteral("%1 drops the connection (fault)").arg(address));
        return false;
    }

    QByteArray answer;
    switch (request.What) {
    case PollRequest::Kind::Query: {
        // The value is taken at the moment the query arrived; latency and a late fault delay the
        // answer but not the reading.
        const QString value = display->ValueText(request.Code, at);
        answer = BuildValueAnswer(address, value, fault);
        if (Config.LogPolls)
            AddLog(QStringLiteral("%1 code %2 -> %3")
                       .arg(address, QString::number(request.Code, 16).toUpper(),
                            ReadableBytes(answer)));
        break;
    }
    case PollRequest::Kind::Reset:
        display->Reset(at);
        answer = BuildCommandAnswer(fault);
        AddLog(QStringLiteral("%1 reset").arg(address));
        break;
    case PollRequest::Kind::Trigger:
        display->Trigger(request.Input);
        answer = BuildCommandAnswer(fault);
        AddLog(QStringLiteral("%1 input %2 triggered").arg(address).arg(request.Input));
        break;
    case PollRequest::Kind::UserValue:
        display->UserValueIndex = request.SubDisplay;
        display->UserValue = request.Value;
        answer = BuildCommandAnswer(fault);
        AddLog(QStringLiteral("%1 user value on sub-display %2: \"%3\"")
                   .arg(address)
                   .arg(request.SubDisplay)
                   .arg(request.Value));
        break;
    }
    if (fault != Fault::None && Config.LogPolls)
        AddLog(QStringLiteral("%1 answers with fault %2").arg(address, FaultName(fault)));
    // With a latency of 20 ms and LateAnswerMs at 1500, a late answer is ready 1520 ms after the
    // query's last byte.
    TimePoint ready = at + std::chrono::milliseconds(Config.LatencyMs);
    if (fault == Fault::LateAnswer) ready += std::chrono::milliseconds(Config.LateAnswerMs);
    Schedule(link, answer, ready);
    return true;
}

void SimServer::Engine::HandleW400Frame(const FramePiece& piece) {
    W400Frame frame;
    QString reason = QStringLiteral("cut short or noise");
    if (!piece.Complete || !ParseW400Frame(piece.Bytes, frame, reason)) {
        ++Malformed;
        AddLog(QStringLiteral("malformed W400 frame (%1): %2")
                   .arg(reason, ReadableBytes(piece.Bytes)));
        return;
    }
    if (!Config.MessageDisplays.isEmpty() && !Config.MessageDisplays.contains(frame.Address)) {
        AddLog(QStringLiteral("W400 %1 is not on the line: frame ignored").arg(frame.Address));
        return;
    }
    Shown& shown = ShownByAddress[frame.Address];
    const QStringList lines{frame.Top, frame.Bottom};
    // A repeated text is not a change: it is neither logged nor counted and wakes nobody. Both
    // lines are compared, so a difference in one is enough.
    if (shown.Lines == lines) return;
    shown.Lines = lines;
    ++shown.Changes;
    AddLog(QStringLiteral("W400 %1 | %2 | %3").arg(frame.Address, frame.Top, frame.Bottom));
    if (frame.Overflow > 0)
        AddLog(QStringLiteral("W400 %1 cannot show the last %2 characters")
                   .arg(frame.Address)
                   .arg(frame.Overflow));
    Changed.notify_all();
}

// Keeps Delayed sorted by Ready, which ReleaseDelayed and NextDeadline rely on when they look at
// the front alone. An answer ready at 100 ms goes ahead of a late one ready at 1500 ms; answers
// with equal times keep the order in which they were scheduled.
void SimServer::Engine::Schedule(Link& link, const QByteArray& bytes, TimePoint ready,
                                 std::chrono::nanoseconds gap) {
    auto later = std::find_if(link.Delayed.begin(), link.Delayed.end(),
                              [&](const DelayedAnswer& answer) { return answer.Ready > ready; });
    link.Delayed.insert(later, {ready, bytes, gap});
}

void SimServer::Engine::ReleaseDelayed(Link& link, TimePoint now) {
    const std::chrono::nanoseconds byteTime = ByteTime();
    while (!link.Delayed.empty() && link.Delayed.front().Ready <= now) {
        const DelayedAnswer answer = link.Delayed.front();
        link.Delayed.erase(link.Delayed.begin());
        for (qsizetype i = 0; i < answer.Bytes.size(); ++i) {
            const char byte = answer.Bytes[i];
            // Starts from Ready rather than now, so a late wake-up does not stretch the answer. At
            // 9600 baud with a gap of 5 ms, three bytes fall due about 1.04, 7.08 and 13.13 ms
            // after Ready on an idle line. A following answer queues behind them.
            link.OutboundLineFree = std::max(link.OutboundLineFree, answer.Ready) + byteTime +
                                    (i > 0 ? answer.Gap : std::chrono::nanoseconds(0));
            link.Outbound.push_back({link.OutboundLineFree, byte});
        }
    }
    // Keeps the newest 64 KiB. OutputDropped holds the message back until WriteTo has again
    // written all that was due.
    if (link.Outbound.size() > MaxQueuedOutput) {
        link.Outbound.erase(link.Outbound.begin(), link.Outbound.end() - MaxQueuedOutput);
        if (!link.OutputDropped)
            AddLog(QStringLiteral("%1: nobody reads, old answers dropped").arg(link.Name));
        link.OutputDropped = true;
    }
}

// Sends all due bytes in one call. What the client does not take stays in Outbound, and
// WriteBlocked makes Run wait for room. Errors on a pseudo-terminal do not end the link.
bool SimServer::Engine::WriteTo(Link& link, TimePoint now) {
    QByteArray due;
    for (const TimedByte& byte : link.Outbound) {
        if (byte.Due > now) break;
        due += byte.Byte;
    }
    if (due.isEmpty()) return true;
    // send() works on sockets alone, so the pseudo-terminal needs write(). MSG_NOSIGNAL turns the
    // SIGPIPE of a vanished client into an error; by default the signal would end the process.
    const ssize_t written = link.IsPty()
                                ? write(link.Fd, due.constData(), size_t(due.size()))
                                : send(link.Fd, due.constData(), size_t(due.size()), MSG_NOSIGNAL);
    if (written < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            link.WriteBlocked = true;
            return true;
        }
        return link.IsPty();
    }
    link.Outbound.erase(link.Outbound.begin(), link.Outbound.begin() + written);
    link.WriteBlocked = written < due.size();
    if (!link.WriteBlocked) link.OutputDropped = false;
    return true;
}

// The earliest moment at which a queue has something due, or nothing when ppoll() may wait without
// limit. Overdue bytes of a blocked link are left out: they would make the time-out zero again and
// again, while POLLOUT already tells when to go on.
std::optional<TimePoint> SimServer::Engine::NextDeadline() const {
    std::optional<TimePoint> next;
    auto consider = [&](TimePoint t) {
        if (!next || t < *next) next = t;
    };
    for (const auto& link : Links) {
        if (!link->Inbound.empty()) consider(link->Inbound.front().Due);
        if (!link->Delayed.empty()) consider(link->Delayed.front().Ready);
        if (!link->Outbound.empty() && !link->WriteBlocked) consider(link->Outbound.front().Due);
    }
    return next;
}

// One pass moves the due bytes, builds the list of descriptors afresh, waits without the Mutex and
// then takes in what the clients sent; those bytes are delivered at the top of a later pass. While
// the Mutex is free, other threads may add endpoints or change the configuration, so after the
// wait the links and listeners are looked up again by id.
void SimServer::Engine::Run() {
    // Paced bytes are due about a millisecond apart: wake on time, not up to 50 us late.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::unique_lock lock(Mutex);
    std::vector<pollfd> fds;
    std::vector<int> ids; // the listener or link each entry of fds belongs to (0: the wake event)
    while (!Stopping) {
        ServeRequests();
        // Move every byte whose time has come, then wait for the next one or for the clients.
        const TimePoint now = Clock::now();
        // There is no step forward after CloseLink: a TCP link is gone and the next one has moved
        // to i. A pseudo-terminal comes round once more at i, with empty queues, and passes.
        for (size_t i = 0; i < Links.size();) {
            Link& link = *Links[i];
            Deliver(link, now);
            ReleaseDelayed(link, now);
            if (link.DropRequested) {
                // Cleared first, since the link may no longer exist after CloseLink, and a
                // pseudo-terminal would otherwise be interrupted without end.
                link.DropRequested = false;
                CloseLink(i, QStringLiteral("dropped by a display"));
                continue;
            }
            if (!WriteTo(link, now)) {
                CloseLink(i, SystemError(QStringLiteral("write")));
                continue;
            }
            ++i;
        }

        fds.clear();
        ids.clear();
        fds.push_back({WakeFd, POLLIN, 0});
        ids.push_back(0);
        for (const Listener& listener : Listeners) {
            if (listener.Fd >= 0 && Accepting) {
                fds.push_back({listener.Fd, POLLIN, 0});
                ids.push_back(listener.Id);
            }
        }
        for (const auto& link : Links) {
            // POLLOUT is asked for only while a write is blocked; a socket with room would
            // otherwise end each wait at once.
            fds.push_back({link->Fd, short(POLLIN | (link->WriteBlocked ? POLLOUT : 0)), 0});
            ids.push_back(link->Id);
        }
        timespec timeout{};
        timespec* wait = nullptr;
        if (const std::optional<TimePoint> deadline = NextDeadline()) {
            const auto left = std::max(std::chrono::nanoseconds(0), *deadline - Clock::now());
            timeout.tv_sec = time_t(left.count() / 1'000'000'000);
            timeout.tv_nsec = long(left.count() % 1'000'000'000);
            wait = &timeout;
        }
        std::vector<QString> lines;
        // Lines and sink are taken out under the lock and used without it, so the sink may call
        // methods of the server that lock the Mutex, Stop excepted.
        lines.swap(SinkPending);
        const std::function<void(const QString&)> sink = Sink;

        lock.unlock();
        for (const QString& line : lines)
            sink(line);
        const int ready = ppoll(fds.data(), fds.size(), wait, nullptr);
        lock.lock();

        if (ready <= 0) continue; // time-out or a signal: the top of the loop serves what is due
        const TimePoint readAt = Clock::now();
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            if (ids[i] == 0) {
                quint64 count = 0;
                // Reading sets the counter back to 0, however many wakes came in; left unread, it
                // would end each following ppoll() at once.
                [[maybe_unused]] ssize_t got = read(WakeFd, &count, sizeof count);
                continue;
            }
            // The entry may be stale: another thread may have closed its listener or link.
            for (Listener& listener : Listeners)
                if (listener.Id == ids[i] && listener.Fd == fds[i].fd) Accept(listener);
            for (size_t j = 0; j < Links.size(); ++j) {
                Link& link = *Links[j];
                // Both must match, since the system may give the number of a closed descriptor to
                // the next one opened, while ids are not reused.
                if (link.Id != ids[i] || link.Fd != fds[i].fd) continue;
                if (fds[i].revents & POLLOUT) link.WriteBlocked = false;
                // Hang-ups and errors are reported without being asked for; reading first fetches
                // what came before them and then finds the end. The loop has to break after
                // CloseLink, as link may be gone by then.
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    if (!ReadFrom(link, readAt))
                        CloseLink(j, QStringLiteral("client closed the connection"));
                }
                break;
            }
        }
    }
    // Lines logged in the last pass still reach the sink before Stop returns.
    std::vector<QString> lines;
    lines.swap(SinkPending);
    const std::function<void(const QString&)> sink = Sink;
    lock.unlock();
    for (const QString& line : lines)
        sink(line);
}

// ---------------------------------------------------------------------------------------

SimServer::SimServer(SimConfig config) : m_engine(std::make_unique<Engine>(std::move(config))) {}

SimServer::~SimServer() {
    Stop();
}

bool SimServer::StartTcp(quint16 port, QString* error) {
    std::lock_guard lock(m_engine->Mutex);
    return m_engine->StartTcp(Role::Poll, port, error);
}

quint16 SimServer::TcpPort() const {
    std::lock_guard lock(m_engine->Mutex);
    return m_engine->PortOf(Role::Poll);
}

bool SimServer::StartPty(QString* devicePath, QString* error) {
    std::lock_guard lock(m_engine->Mutex);
    return m_engine->StartPty(Role::Poll, devicePath, error);
}

bool SimServer::StartDistributionTcp(quint16 port, QString* error) {
    std::lock_guard lock(m_engine->Mutex);
    return m_engine->StartTcp(Role::Distribution, port, error);
}

quint16 SimServer::DistributionTcpPort() const {
    std::lock_guard lock(m_engine->Mutex);
    return m_engine->PortOf(Role::Distribution);
}

bool SimServer::StartDistributionPty(QString* devicePath, QString* error) {
    std::lock_guard lock(m_engine->Mutex);
    return m_engine->StartPty(Role::Distribution, devicePath, error);
}

// Taking the thread out under the lock makes Thread not joinable, which releases callers waiting
// in Request. The join happens without the lock, as Run needs the Mutex to leave its loop. A
// second call finds no thread and no endpoints and has nothing left to do.
void SimServer::Stop() {
    std::thread thread;
    {
        std::lock_guard lock(m_engine->Mutex);
        m_engine->Stopping = true;
        m_engine->Wake();
        thread.swap(m_engine->Thread);
        m_engine->Changed.notify_all(); // requests still waiting are served below
    }
    if (thread.joinable()) thread.join(); // (never from the log sink, which runs on this thread)
    std::lock_guard lock(m_engine->Mutex);
    m_engine->ServeRequests();
    m_engine->CloseEverything();
}

void SimServer::SetFault(const QString& address, Fault fault) {
    std::lock_guard lock(m_engine->Mutex);
    if (SimDisplayState* display = m_engine->FindDisplay(address)) {
        display->Config.Fault = fault;
        m_engine->AddLog(QStringLiteral("%1 fault: %2").arg(address, FaultName(fault)));
    } else {
        m_engine->AddLog(
            QStringLiteral("no display %1 for fault %2").arg(address, FaultName(fault)));
    }
    m_engine->Wake();
}

void SimServer::SetValue(const QString& address, int code, const QString& value) {
    std::lock_guard lock(m_engine->Mutex);
    SimDisplayState* display = m_engine->FindDisplay(address);
    if (display && code >= 0 && code <= 15)
        display->SetValue(code, value, Clock::now());
    else
        m_engine->AddLog(
            QStringLiteral("no display %1 or no code %2 to set").arg(address).arg(code));
}

void SimServer::SetLatency(int ms) {
    std::lock_guard lock(m_engine->Mutex);
    m_engine->Config.LatencyMs = std::max(0, ms);
}

// The firmware is held twice, and HandleProgFrame copies the display's over the unit's before each
// answer, so both have to change.
void SimServer::SetFirmware(const QString& address, const QString& firmware) {
    std::lock_guard lock(m_engine->Mutex);
    if (SimDisplayState* display = m_engine->FindDisplay(address))
        display->Config.Firmware = firmware;
    if (ProgUnit* unit = m_engine->FindUnit(address))
        unit->Firmware = firmware; // the memory stays as the old firmware left it
}

std::vector<QByteArray> SimServer::ReceivedFrames() const {
    std::lock_guard lock(m_engine->Mutex);
    return m_engine->Received;
}

void SimServer::ClearReceived() {
    std::lock_guard lock(m_engine->Mutex);
    m_engine->Received.clear();
}

// The count is the total since the last ClearReceived, not the number still to come, so clear
// before the traffic that is to be waited for. False on time-out.
bool SimServer::WaitForFrames(size_t count, int timeoutMs) const {
    std::unique_lock lock(m_engine->Mutex);
    return m_engine->Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return m_engine->Received.size() >= count; });
}

void SimServer::DropConnections() {
    std::unique_lock lock(m_engine->Mutex);
    m_engine->DropWanted = true;
    m_engine->Request(lock);
}

void SimServer::SetAccepting(bool accept) {
    std::unique_lock lock(m_engine->Mutex);
    m_engine->AcceptingWanted = accept;
    m_engine->Request(lock);
}

QStringList SimServer::ShownLines(const QString& w400Address) const {
    std::lock_guard lock(m_engine->Mutex);
    const auto found = m_engine->ShownByAddress.find(w400Address);
    return found == m_engine->ShownByAddress.end() ? QStringList() : found->second.Lines;
}

// Compares the count of changes with the one at the time of the call, so a change made earlier is
// not seen. An address not shown yet counts as 0, and its first text is a change.
bool SimServer::WaitForShownChange(const QString& w400Address, int timeoutMs) const {
    std::unique_lock lock(m_engine->Mutex);
    auto changes = [&]() -> quint64 {
        const auto found = m_engine->ShownByAddress.find(w400Address);
        return found == m_engine->ShownByAddress.end() ? 0 : found->second.Changes;
    };
    const quint64 before = changes();
    return m_engine->Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return changes() != before; });
}

int SimServer::MalformedFrames() const {
    std::lock_guard lock(m_engine->Mutex);
    return m_engine->Malformed;
}

int SimServer::OverlappingTraffic() const {
    std::lock_guard lock(m_engine->Mutex);
    return m_engine->Overlaps;
}

QStringList SimServer::Log() const {
    std::lock_guard lock(m_engine->Mutex);
    return QStringList(m_engine->LogLines.begin(), m_engine->LogLines.end());
}

void SimServer::SetLogSink(std::function<void(const QString&)> sink) {
    std::lock_guard lock(m_engine->Mutex);
    m_engine->Sink = std::move(sink);
    // These calls are made with the Mutex held, unlike those from Run, so a sink that calls the
    // server from here would deadlock.
    if (m_engine->Sink)
        for (const QString& error : m_engine->LayoutErrors)
            m_engine->Sink(error);
}

bool SimServer::Display(const QString& address, SimDisplay& display, QString* userValue) const {
    std::lock_guard lock(m_engine->Mutex);
    SimDisplayState* state = m_engine->FindDisplay(address);
    if (!state) return false;
    display = state->Config;
    if (userValue) *userValue = state->UserValue;
    return true;
}

// Only the display's configuration changes here; HandleProgFrame passes fault and count to the
// unit with the next frame it gets. A negative count is kept as 0.
void SimServer::SetProgFault(const QString& address, ProgFault fault, int count) {
    std::lock_guard lock(m_engine->Mutex);
    for (SimDisplayState& display : m_engine->Displays) {
        if (display.Config.Address != address) continue;
        display.Config.ProgFault = fault;
        display.Config.ProgFaultCount = std::max(0, count);
        m_engine->AddLog(QStringLiteral("%1 programming fault: %2 (%3)")
                             .arg(address, ProgFaultName(fault))
                             .arg(count));
        return;
    }
    m_engine->AddLog(QStringLiteral("no display %1 for programming fault %2")
                         .arg(address, ProgFaultName(fault)));
}

void SimServer::SetByteDelay(const QString& address, int ms) {
    std::lock_guard lock(m_engine->Mutex);
    for (SimDisplayState& display : m_engine->Displays)
        if (display.Config.Address == address) display.Config.ByteDelayMs = std::max(0, ms);
}

void SimServer::SetProgBlockLengths(const QString& address, int systemLength, int userSetupLength) {
    std::lock_guard lock(m_engine->Mutex);
    if (ProgUnit* unit = m_engine->FindUnit(address)) {
        unit->SystemLength = quint16(systemLength);
        unit->UserSetupLength = quint16(userSetupLength);
    }
}

bool SimServer::ProgMemory(const QString& address, QByteArray* system, QByteArray* userSetup,
                           int* finishWrites) const {
    std::lock_guard lock(m_engine->Mutex);
    const ProgUnit* unit = m_engine->FindUnit(address);
    if (!unit) return false;
    if (system) *system = unit->System();
    if (userSetup) *userSetup = unit->UserSetup();
    if (finishWrites) *finishWrites = unit->FinishWrites;
    return true;
}

// Runs bytes through the same frame handling as a real poll line, but without socket, thread or
// waiting: answers are gathered from Delayed whatever their Ready time, in that order. The Link
// lives for this call only, so a half-sent frame or the unit chosen by an open is forgotten at the
// end, while changes to displays and units stay. A DropConnection fault stops the feeding; answers
// from before it are still returned.
QByteArray SimServer::FeedPollLine(const QByteArray& bytes, bool* dropped) {
    std::lock_guard lock(m_engine->Mutex);
    Link link;
    link.Side = Role::Poll;
    link.Name = QStringLiteral("fed bytes");
    const TimePoint now = Clock::now();
    std::vector<FramePiece> pieces;
    bool drop = false;
    for (qsizetype i = 0; i < bytes.size() && !drop; ++i) {
        m_engine->PushPollByte(link, bytes[i], now, pieces);
        for (const FramePiece& piece : pieces)
            if (!m_engine->HandlePollFrame(link, piece, now)) drop = true;
        pieces.clear();
    }
    if (dropped) *dropped = drop;
    QByteArray answers;
    for (const auto& answer : link.Delayed)
        answers += answer.Bytes;
    return answers;
}

// Pseudo-terminals are not counted: they are in Links from StartPty on, whether anyone uses them
// or not.
int SimServer::ConnectionCount() const {
    std::lock_guard lock(m_engine->Mutex);
    int count = 0;
    for (const auto& link : m_engine->Links)
        count += link->IsPty() ? 0 : 1;
    return count;
}

} // namespace pollara::sim
