#pragma once
// The subcommands of pollara-cli. Each lives in a file of its own and registers itself with
// one static object:
//
//   static const CliCommandRegistration registration{
//       {"poll", "[--home DIR] ...", "Polls the acquisition displays ...", &RunPoll}};
//
// main() looks the first argument up here and runs it with the remaining arguments. A
// subcommand that works in the program's directory reads it through LoadCliEnvironment (or
// calls ClaimProgramHome) before anything else there, so a folder in use is left alone.
#include <QStringList>

#include <vector>

namespace pollara::cli {

// The exit codes of every subcommand; `--help` prints kExitCodes.
enum ExitCode {
    kExitOk = 0,
    kExitUsage = 1,         // bad command line
    kExitCommandFailed = 1, // the display or unit did not do what was asked
    kExitEnvironment = 2,   // the environment file could not be read, or another copy of
                            // Pollara holds the program's directory
    kExitChannel = 3,       // the channel could not be opened
    kExitNothingToDo = 4,   // no displays to work on
    kExitFailed = 5,        // the worker ended unexpectedly, a query went unanswered, or the
                            // history could not be read
    kExitExport = 6,        // the export workbook could not be opened or saved
    kExitDifferences = 7,   // settings diff: the displays differ from the snapshot
    kExitSnapshot = 8,      // the settings snapshot is missing or is not a valid snapshot
    kExitRefused = 9,       // settings restore or apply refused a display; nothing written there
};

struct ExitCodeText {
    int Code;
    const char* Meaning;
};
inline constexpr ExitCodeText kExitCodes[] = {
    {kExitOk, "done"},
    {kExitUsage, "bad command line, or the display or unit did not do what was asked (reset, "
                 "trigger, uservalue, scan, read, write, constant-read, version, dump, "
                 "test-port, displays, settings: a display not read or a write that failed)"},
    {kExitEnvironment, "the environment file could not be read, or a running Pollara holds the "
                       "program's directory and the command cannot run there"},
    {kExitChannel, "the channel could not be opened"},
    {kExitNothingToDo, "no displays to work on"},
    {kExitFailed, "the worker ended unexpectedly, the display did not answer the query, or the "
                  "history could not be read"},
    {kExitExport, "the export workbook could not be opened or saved"},
    {kExitDifferences, "settings diff found differences (0: none)"},
    {kExitSnapshot, "the settings snapshot is missing, cannot be read or is not a valid snapshot "
                    "(nothing was written)"},
    {kExitRefused, "settings restore or apply refused a display (other type, firmware or "
                   "definitions, a read-only field, a text the settings page refuses); nothing "
                   "was written to it (apply: to any display)"},
};

struct CliCommand {
    const char* Name;                         // "poll"
    const char* Usage;                        // the options, for the usage text
    const char* Summary;                      // one line of what it does
    int (*Run)(const QStringList& arguments); // arguments after the subcommand's name
};

std::vector<CliCommand>& CliCommands();

struct CliCommandRegistration {
    explicit CliCommandRegistration(const CliCommand& command) { CliCommands().push_back(command); }
};

} // namespace pollara::cli
