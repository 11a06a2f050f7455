// pollara-cli version and dump: read a unit's firmware version, or both of its memory blocks,
// over the programming link on the environment's acquisition channel.
#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "programming/NetTarsa.h"
#include "storage/ProgramHome.h"

namespace pollara::cli {

namespace {

// Splits "[--home DIR] ADDR": the one argument that is no option (nor an option's value) is
// the unit's address, a number from 0 to 65535.
bool ReadArguments(const QStringList& arguments, uint16_t& address) {
    QStringList options;
    QStringList positional;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.startsWith(QLatin1String("--"))) {
            options.append(argument);
            if (!argument.contains(u'=') && i + 1 < arguments.size())
                options.append(arguments[++i]);
        } else {
            positional.append(argument);
        }
    }
    CliOptions parsed(options, {"home"});
    if (!parsed.Ok()) {
        PrintError(parsed.Error());
        return false;
    }
    if (positional.size() != 1) {
        PrintError(QStringLiteral("give the unit's address, once"));
        return false;
    }
    bool ok = false;
    const uint value = positional[0].toUInt(&ok, 10);
    if (!ok || value > 0xFFFF) {
        PrintError(QStringLiteral("the address must be a number from 0 to 65535, not \"") +
                   positional[0] + u'"');
        return false;
    }
    address = uint16_t(value);
    return true;
}

// Runs one whole operation; a failure prints the session's message and gives false.
template <typename Operation> bool RunOperation(TNetTarsa& session, Operation operation) {
    QString message;
    try {
        if (operation(message)) return true;
    } catch (const TSessionError&) {
        // The exchange that failed said why; the raised error only says the session is gone.
        message = session.LastMessage;
    } catch (const std::exception& error) {
        message = QString::fromStdString(error.what());
    }
    PrintError(message.isEmpty() ? QStringLiteral("the unit could not be read") : message);
    return false;
}

bool Prepare(const QStringList& arguments, uint16_t& address, TCliEnvironment& environment,
             int& exitCode) {
    if (!ReadArguments(arguments, address)) {
        exitCode = kExitUsage;
        return false;
    }
    if (!environment.Load()) {
        exitCode = kExitEnvironment;
        return false;
    }
    return true;
}

int RunVersion(const QStringList& arguments) {
    uint16_t address = 0;
    TCliEnvironment environment;
    int exitCode = kExitOk;
    if (!Prepare(arguments, address, environment, exitCode)) return exitCode;
    TNetTarsa session;
    uint8_t major = 0, minor = 0, release = 0;
    const bool ok = RunOperation(session, [&](QString& message) {
        try {
            return session.ReadVersion(environment.Data().Acquisition, address, ProgramHome(),
                                       message, major, minor, release);
        } catch (const TParamFileNotFound& missing) {
            // The version was read; only its definition file is not here.
            PrintError(QString::fromStdString(missing.what()));
            return true;
        }
    });
    if (!ok) return kExitCommandFailed;
    PrintLine(FirmwareText(major, minor, release));
    return kExitOk;
}

void PrintBlock(const char* name, uint16_t address, uint16_t length, const uint8_t* image) {
    PrintLine(QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(address, 0, 16).arg(length));
    for (int offset = 0; offset < length; offset += 32) {
        const int count = std::min(32, length - offset);
        PrintLine(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(image + offset), count).toHex()));
    }
}

int RunDump(const QStringList& arguments) {
    uint16_t address = 0;
    TCliEnvironment environment;
    int exitCode = kExitOk;
    if (!Prepare(arguments, address, environment, exitCode)) return exitCode;
    TNetTarsa session;
    const bool ok = RunOperation(session, [&](QString& message) {
        return session.ReadAllSettings(environment.Data().Acquisition, address, message);
    });
    if (!ok) return kExitCommandFailed;
    PrintBlock("SYSTEM", session.SystemBlockAddress, session.SystemBlockLength,
               session.SystemImage.data());
    PrintBlock("USERSETUP", session.UserSetupBlockAddress, session.UserSetupBlockLength,
               session.UserSetupImage.data());
    return kExitOk;
}

const CliCommandRegistration versionRegistration{
    {"version", "[--home DIR] ADDR",
     "Reads the firmware version of the unit at ADDR and prints it as major.minor.release",
     &RunVersion}};
const CliCommandRegistration dumpRegistration{
    {"dump", "[--home DIR] ADDR",
     "Reads the SYSTEM and USERSETUP memory blocks of the unit at ADDR and prints them in hex",
     &RunDump}};

} // namespace

} // namespace pollara::cli
