#pragma once
// What every pollara-cli subcommand shares: option reading, the program's directory and its
// environment file, the logs, Ctrl-C, and printing.
#include "app/Environment.h"
#include "fieldcomm/LogFiles.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pollara::cli {

// A small reader of "--name value" and "--name=value" options.
class CliOptions {
public:
    // `valueOptions` take a value; anything else that starts with "--" is refused.
    CliOptions(const QStringList& arguments, const QStringList& valueOptions);
    bool Ok() const { return m_error.isEmpty(); }
    const QString& Error() const { return m_error; }
    std::optional<QString> Value(const QString& name) const;
    // The value as a positive number; false (with Error set) when given but not one.
    bool PositiveNumber(const QString& name, std::optional<double>& number);

private:
    QStringList m_names;
    QStringList m_values;
    QString m_error;
};

// Loads "Pollara.ini" of the program's directory (--home, POLLARA_HOME or the executable's
// directory). False with the message when it cannot be read.
bool LoadCliEnvironment(TEnvironmentData& environment, QString& message);

// Recreates the error and transaction logs in the program's directory. A failure is only
// reported on stderr: the work goes on without them, as the program does.
void OpenCliLogs(TLogFiles& logs);

// Ctrl-C and SIGTERM set the stop request instead of ending the process.
void InstallStopSignals();
bool StopRequested();

void PrintLine(const QString& text);      // stdout, UTF-8, flushed
void PrintError(const QString& text);     // stderr, "pollara-cli: " + text

} // namespace pollara::cli
