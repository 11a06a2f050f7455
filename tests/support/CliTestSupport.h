#pragma once
// Helpers of the tests that run pollara-cli as a program: running it, a fixture with the
// program's directory, and writing the environment file it reads.
#include "storage/Environment.h"
#include "support/CoreApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pollara::test {

struct CliRun {
    int ExitCode = -1; // -1 when the program crashed or was killed
    QByteArray Out;
    QByteArray Err;
};

// Starts pollara-cli with the arguments without waiting for it; POLLARA_HOME is removed so
// that only --home counts, and the variables of `extra` are added.
inline void StartCli(QProcess& process, const QStringList& arguments,
                     const QProcessEnvironment& extra = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("POLLARA_HOME");
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(POLLARA_BIN_DIR "/pollara-cli"), arguments);
}

// Runs pollara-cli with the arguments to its end.
inline CliRun RunCli(const QStringList& arguments, const QProcessEnvironment& extra = {}) {
    QProcess process;
    StartCli(process, arguments, extra);
    if (!process.waitForFinished(60000)) process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// Saves the environment as "Pollara.ini" of the program's directory `home`.
inline void WriteEnvironmentFile(const QString& home, TEnvironmentData& environment) {
    QString error;
    ASSERT_TRUE(SaveEnvironment(QDir(home).filePath("Pollara.ini"), environment, error))
        << error.toStdString();
}

// The program finds the parameter definition files in its directory, as an installation has
// them: copies those of the build into `home`.
inline void CopyParamsFiles(const QString& home) {
    for (const QString& file : QDir(POLLARA_BIN_DIR).entryList({"params.*"}, QDir::Files))
        QFile::copy(QDir(POLLARA_BIN_DIR).filePath(file), QDir(home).filePath(file));
}

// A program's directory of its own per test; the application object the in-process
// simulator and the environment file need.
class CliTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pollara::test::EnsureCoreApplication(); }
    QTemporaryDir m_home;
};

} // namespace pollara::test
