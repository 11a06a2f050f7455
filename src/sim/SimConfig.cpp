/*
 * Turns the text of a simulated network into a SimConfig, read from a file or from the built-in
 * demo text. Both sources go through ParseConfig, which walks the lines, remembers the current
 * section and hands each Key=Value line to the function for that section. The first error ends the
 * parse with its line number, and the caller's configuration is replaced only after the last line
 * succeeded. Enumerations are converted to names and back through tables indexed by value.
 */
#include "sim/SimConfig.h"
#include <QFile>
#include <QRegularExpression>
#include <set>

namespace pollara::sim {

// The demo network's text, built from data/sim/demo.ini (DemoNetwork.cpp is generated).
extern const char* const DemoNetworkText;

namespace {

// The order must follow the values of Fault, because a name's position is its value in both
// directions; an entry moved here would silently select another fault. The same holds for the next
// two tables.
const char* const FaultNames[] = {
    "None",       "Silent",         "WrongChecksum", "LowerCaseChecksum", "Status5",
    "Status1",    "StatusLetter",   "MissingCr",     "NoiseBefore",       "NoiseAfter",
    "LateAnswer", "DropConnection", "RefuseCommands"};
const char* const ProgFaultNames[] = {
    "None",        "Silent",     "Nak",   "Wait",      "WaitForever",     "Error",
    "Unconnected", "BadDataCrc", "Noise", "ShortRead", "ShortReadAlways", "SilentAfterOpen"};
const char* const MotionNames[] = {"Fixed",     "CountUp", "TimerRunning",
                                   "ClockTime", "Analog",  "Random"};
// The position is the type number, from 0 for counting to 6 for production. ParseType and TypeName
// have the range written out, so a new entry means changing both.
const char* const TypeNames[] = {"counting", "rate",   "timer",     "clock",
                                 "parallel", "analog", "production"};
constexpr qint64 MaxConfigBytes = 1 << 20;

template <typename Enum, size_t N>
bool EnumFromName(const char* const (&names)[N], const QString& name, Enum& value) {
    // Letter case is ignored, and without a match `value` keeps what it had.
    for (size_t i = 0; i < N; ++i) {
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) {
            value = Enum(i);
            return true;
        }
    }
    return false;
}

bool ParseBool(const QString& text, bool& value) {
    const QString lower = text.toLower();
    if (lower == "1" || lower == "true" || lower == "yes" || lower == "on")
        value = true;
    else if (lower == "0" || lower == "false" || lower == "no" || lower == "off")
        value = false;
    else
        return false;
    return true;
}

bool ParseInt(const QString& text, int minimum, int maximum, int& value) {
    bool ok = false;
    const int number = text.toInt(&ok);
    // Both limits are allowed. Empty, non-numeric and overflowing text fails in toInt, and `value`
    // is left as it was.
    if (!ok || number < minimum || number > maximum) return false;
    value = number;
    return true;
}

bool ValidPollAddress(const QString& address) {
    if (address.isEmpty() || address.size() > 8) return false;
    for (QChar c : address)
        if (c.unicode() <= ' ' || c.unicode() >= 127 || c == ':' || c == ';') return false;
    return true;
}

// Addresses stay text, so "7" and "007" are two different displays.
bool ValidW400Address(const QString& address) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    return digits.match(address).hasMatch();
}

bool ParseType(const QString& text, int& type) {
    // Digits are tried first; "1" and "rate" both give 1, while "7" is out of range and no name
    // either.
    if (ParseInt(text, 0, 6, type)) return true;
    return EnumFromName(TypeNames, text, type);
}

// One "Key=Value" line of a [Display ...] section.
bool ApplyDisplayKey(SimDisplay& display, const QString& key, const QString& value,
                     QString& error) {
    // Keys match in any letter case; messages quote the key as it was written.
    const QString lower = key.toLower();
    if (lower == "type") {
        if (!ParseType(value, display.Type))
            error = QStringLiteral(
                "Type must be 0..6 or counting, rate, timer, clock, parallel, analog, production");
    } else if (lower == "firmware") {
        static const QRegularExpression version(
            QStringLiteral("^[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}$"));
        // All three parts are required, which gives ProgUnit a number for each of its version
        // words.
        if (version.match(value).hasMatch())
            display.Firmware = value;
        else
            error = QStringLiteral("Firmware must be major.minor.release, for example 1.3.3");
    } else if (lower == "motion") {
        if (!MotionFromName(value, display.Motion))
            error = QStringLiteral(
                "Motion must be Fixed, CountUp, TimerRunning, ClockTime, Analog or Random");
    } else if (lower == "rate") {
        bool ok = false;
        const double rate = value.toDouble(&ok);
        // NaN makes both comparisons false and so ends in the error branch; infinity fails the
        // upper limit.
        if (ok && rate >= 0 && rate <= 1e6)
            display.Rate = rate;
        else
            error = QStringLiteral("Rate must be a number from 0 to 1000000");
    } else if (lower == "fault") {
        if (!FaultFromName(value, display.Fault))
            error = QStringLiteral("unknown fault \"%1\"").arg(value);
    } else if (lower == "progfault") {
        if (!ProgFaultFromName(value, display.ProgFault))
            error = QStringLiteral("unknown programming fault \"%1\"").arg(value);
    } else if (lower == "progfaultcount") {
        if (!ParseInt(value, 0, 100000, display.ProgFaultCount))
            error = QStringLiteral("ProgFaultCount must be a number from 0 to 100000");
    } else if (lower == "bytedelay") {
        if (!ParseInt(value, 0, 10000, display.ByteDelayMs))
            error = QStringLiteral("ByteDelay must be a number of milliseconds from 0 to 10000");
    } else if (lower.size() == 6 && lower.startsWith("value")) {
        bool ok = false;
        // The last character of the key is a hexadecimal digit: "ValueB" sets entry 11. One digit
        // keeps the index within 0..15, and "ValueX" is reported as an unknown key.
        const int code = lower.mid(5).toInt(&ok, 16);
        if (!ok)
            error = QStringLiteral("unknown key \"%1\"").arg(key);
        else if (value.size() > 64)
            error = QStringLiteral("a value has at most 64 characters");
        else
            display.Values[size_t(code)] = value;
    } else {
        error = QStringLiteral("unknown key \"%1\"").arg(key);
    }
    // Success is read from the message, so `error` must be empty on entry; ParseConfig passes a
    // new string for each line.
    return error.isEmpty();
}

// Works like ApplyDisplayKey, including the need for an empty `error`.
bool ApplyNetworkKey(SimConfig& config, const QString& key, const QString& value, QString& error) {
    const QString lower = key.toLower();
    if (lower == "baud") {
        if (!ParseInt(value, 0, 10'000'000, config.Baud))
            error = QStringLiteral("Baud must be 0 (no pacing) or a line speed");
    } else if (lower == "latencyms") {
        if (!ParseInt(value, 0, 600'000, config.LatencyMs))
            error = QStringLiteral("LatencyMs must be 0..600000");
    } else if (lower == "lateanswerms") {
        if (!ParseInt(value, 0, 600'000, config.LateAnswerMs))
            error = QStringLiteral("LateAnswerMs must be 0..600000");
    } else if (lower == "logpolls") {
        if (!ParseBool(value, config.LogPolls))
            error = QStringLiteral("LogPolls must be true or false");
    } else if (lower == "bind") {
        // Taken over as text without a check here.
        config.BindAddress = value;
    } else {
        error = QStringLiteral("unknown key \"%1\"").arg(key);
    }
    return error.isEmpty();
}

} // namespace

QString FaultName(Fault fault) {
    const size_t index = size_t(fault);
    // A value beyond the table gives an empty string instead of reading past its end.
    return index < std::size(FaultNames) ? QLatin1String(FaultNames[index]) : QString();
}

bool FaultFromName(const QString& name, Fault& fault) {
    return EnumFromName(FaultNames, name, fault);
}

QString ProgFaultName(ProgFault fault) {
    const size_t index = size_t(fault);
    return index < std::size(ProgFaultNames) ? QLatin1String(ProgFaultNames[index]) : QString();
}

bool ProgFaultFromName(const QString& name, ProgFault& fault) {
    return EnumFromName(ProgFaultNames, name, fault);
}

QString MotionName(Motion motion) {
    const size_t index = size_t(motion);
    return index < std::size(MotionNames) ? QLatin1String(MotionNames[index]) : QString();
}

bool MotionFromName(const QString& name, Motion& motion) {
    return EnumFromName(MotionNames, name, motion);
}

QString TypeName(int type) {
    // Takes a plain int, so negative numbers have to be ruled out as well.
    return type >= 0 && type < 7 ? QLatin1String(TypeNames[type]) : QStringLiteral("unknown");
}

bool ParseConfig(const QByteArray& text, SimConfig& config, QString& error) {
    enum class Section { None, Network, Display, W400 };
    // Filled apart from `config`, so a failure halfway leaves the caller's settings as they were.
    SimConfig result;
    Section section = Section::None;
    // Holds poll addresses only, so a [Display] and a [W400] may share one. The comparison
    // respects case: "a1" and "A1" are two displays.
    std::set<QString> pollAddresses;
    int lineNumber = 0;
    // Captures by reference, so the message carries the current line; it returns false so that
    // callers can return its result directly.
    auto fail = [&](const QString& message) {
        error = QStringLiteral("line %1: %2").arg(lineNumber).arg(message);
        return false;
    };

    for (const QByteArray& rawLine : text.split('\n')) {
        // Counted before blank lines and comments are skipped, so the number matches what an
        // editor shows.
        ++lineNumber;
        // Trimming also removes the CR of files with CRLF line ends.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        // A comment has to start its line; a "#" or ";" further on belongs to the value.
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';')) continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']')) return fail(QStringLiteral("a section name ends with \"]\""));
            const QString name = line.mid(1, line.size() - 2).trimmed();
            const QString kind = name.section(' ', 0, 0).toLower();
            // Takes everything after the first blank: "[Display 12]" gives "12", while "[Display 1
            // 2]" gives "1 2", which the address check refuses.
            const QString address = name.section(' ', 1).trimmed();
            if (kind == "network" && address.isEmpty()) {
                section = Section::Network;
            } else if (kind == "display") {
                if (!ValidPollAddress(address))
                    return fail(QStringLiteral("[Display ADDRESS] needs an address of 1 to 8 "
                                               "characters without blanks, \":\" or \";\""));
                if (!pollAddresses.insert(address).second)
                    return fail(QStringLiteral("display %1 is defined twice").arg(address));
                SimDisplay display;
                display.Address = address;
                // Must be added before its keys are read, because they are applied to the last
                // display in the list. Keys that don't appear keep their defaults.
                result.Displays.push_back(display);
                section = Section::Display;
            } else if (kind == "w400") {
                if (!ValidW400Address(address))
                    return fail(QStringLiteral("[W400 ADDRESS] needs an address of 1 to 3 digits"));
                if (result.MessageDisplays.contains(address))
                    return fail(QStringLiteral("W400 %1 is defined twice").arg(address));
                result.MessageDisplays << address;
                section = Section::W400;
            } else {
                return fail(QStringLiteral("unknown section [%1]").arg(name));
            }
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // Refuses a line without "=" as well as one with nothing before it. The first "=" divides,
        // so a value may contain more of them.
        if (equals <= 0) return fail(QStringLiteral("expected Key=Value"));
        const QString key = line.left(equals).trimmed();
        QString value = line.mid(equals + 1).trimmed();
        // The size test leaves a single quote character as it is. One pair is removed, so inner
        // quotes stay.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2); // quotes keep blanks at either end
        QString message;
        switch (section) {
        case Section::None:
            return fail(QStringLiteral("\"%1\" comes before any section").arg(key));
        case Section::Network:
            if (!ApplyNetworkKey(result, key, value, message)) return fail(message);
            break;
        case Section::Display:
            if (!ApplyDisplayKey(result.Displays.back(), key, value, message)) return fail(message);
            break;
        case Section::W400:
            return fail(QStringLiteral("a [W400] section has no keys"));
        }
    }
    config = std::move(result);
    error.clear();
    return true;
}

bool LoadConfig(const QString& path, SimConfig& config, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // Tested before reading, so a large file chosen by mistake isn't loaded into memory.
    if (file.size() > MaxConfigBytes) {
        error = QStringLiteral("%1: larger than 1 MiB, not a simulator network").arg(path);
        return false;
    }
    QString message;
    if (!ParseConfig(file.readAll(), config, message)) {
        error = QStringLiteral("%1 %2").arg(path, message);
        return false;
    }
    return true;
}

SimConfig DemoConfig() {
    SimConfig config;
    QString error;
    // A failure is only logged: ParseConfig then leaves `config` alone, and the caller gets the
    // default settings.
    if (!ParseConfig(QByteArray(DemoNetworkText), config, error))
        qWarning("pollara-sim: built-in demo network: %s", qPrintable(error));
    return config;
}

} // namespace pollara::sim
