#pragma once
// The program's directory, where the environment file, the logs and the parameter files live.
#include <QString>

namespace pollara {

// The directory given with "--home DIR" (or "--home=DIR") on the command line; else the one
// named by the POLLARA_HOME environment variable; else the executable's directory.
// Returned as an absolute path without a trailing separator.
QString ProgramHome();

// Remembers the directory of a "--home" option (none when argv has no such option).
// Call once at start-up.
void SetProgramHomeFromArgs(int argc, const char* const* argv);

// What is wrong with the "--home" options of the command line, or empty: a "--home" with no
// value after it, or with an empty value (an unset shell variable), would otherwise mean
// another folder without a word.
QString HomeOptionProblem(int argc, const char* const* argv);

// A file in the program's directory.
QString ProgramFilePath(const QString& fileName);

// What to tell a user whose program's directory cannot take the logs (an installed program
// started directly from a read-only folder): where the environment lives and how to name a
// folder of their own.
QString HomeNotWritableAdvice(const QString& home);

} // namespace pollara
