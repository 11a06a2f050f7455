#pragma once
// The simulated display network: which displays answer on the poll line, how their
// values move, which faults they show, and how fast the line is.
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace pollara::sim {

enum class Fault {
    None,
    Silent,
    WrongChecksum,
    LowerCaseChecksum,
    Status5,
    Status1,
    StatusLetter,
    MissingCr,
    NoiseBefore,
    NoiseAfter,
    LateAnswer,
    DropConnection,
    RefuseCommands
};
// Faults of the programming link: no answer at all, 'N' or 'W' k times for every request,
// 'W' for ever, 'E' or 'U' to every request, a wrong data checksum in every 'R' answer, noise
// before every answer, half of the bytes asked for in the answers to the first k memory reads
// after the fault was set, or to every memory read; or the session opened and then silence.
enum class ProgFault {
    None,
    Silent,
    Nak,
    Wait,
    WaitForever,
    Error,
    Unconnected,
    BadDataCrc,
    Noise,
    ShortRead,
    ShortReadAlways,
    SilentAfterOpen
};
enum class Motion { Fixed, CountUp, TimerRunning, ClockTime, Analog, Random };

struct SimDisplay {
    int Type = 0;               // 0 counting .. 6 production
    QString Address = "00";     // matched as text, exactly as the query sends it
    QString Firmware = "1.3.3"; // major.minor.release
    sim::Motion Motion = sim::Motion::CountUp;
    double Rate = 1.0; // units per second for CountUp/TimerRunning
    std::array<QString, 16>
        Values; // fixed value texts per code (used by Motion::Fixed and as start values)
    sim::Fault Fault = sim::Fault::None;
    sim::ProgFault ProgFault = sim::ProgFault::None; // on the programming link
    int ProgFaultCount = 1;                          // k of the Nak, Wait and ShortRead faults
    int ByteDelayMs = 0;                             // extra time between two bytes of every answer
};

struct SimConfig {
    std::vector<SimDisplay> Displays;
    int Baud = 0;            // 0: no pacing; else bytes are paced at Baud/10 per second each way
    int LatencyMs = 0;       // delay before each answer
    int LateAnswerMs = 1500; // how late a LateAnswer fault answers
    // W400 addresses on the distribution line; frames for other addresses are ignored.
    // Empty: every address is shown.
    QStringList MessageDisplays;
    QString BindAddress = "127.0.0.1"; // where the TCP endpoints listen
    bool LogPolls = false;             // also log every answered query (one line per poll)
    // Every line echoes each byte it receives instead of playing displays, as a connector
    // with its transmit and receive pins bridged does (the port test's loopback).
    bool Loopback = false;
    // Where the parameter definition files ("params.133" ...) lie: each display's SYSTEM and
    // USERSETUP blocks are laid out from its firmware's file with settings that suit its type.
    // Empty: the blocks hold a byte pattern that tells each byte's place.
    QString ParamsDirectory;
};

SimConfig DemoConfig(); // a few displays of every type
bool LoadConfig(const QString& path, SimConfig& config, QString& error); // documented format
// The same reader on text already in memory.
bool ParseConfig(const QByteArray& text, SimConfig& config, QString& error);

QString FaultName(Fault fault);
bool FaultFromName(const QString& name, Fault& fault); // case-insensitive
QString ProgFaultName(ProgFault fault);
bool ProgFaultFromName(const QString& name, ProgFault& fault); // case-insensitive
QString MotionName(Motion motion);
bool MotionFromName(const QString& name, Motion& motion); // case-insensitive
QString TypeName(int type);                               // "counting" .. "production"

} // namespace pollara::sim
