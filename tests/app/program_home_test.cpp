#include "storage/ProgramHome.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace pollara;

TEST(ProgramHome, CommandLineThenEnvironmentThenExecutableDirectory) {
    QTemporaryDir fromEnvironment;
    QTemporaryDir fromArgs;
    const QByteArray argsDir = fromArgs.path().toLocal8Bit();
    const char* args[] = {"pollara", "--home", argsDir.constData()};

    qputenv("POLLARA_HOME", fromEnvironment.path().toLocal8Bit());
    SetProgramHomeFromArgs(3, args);
    EXPECT_EQ(ProgramHome(), fromArgs.path());
    EXPECT_EQ(ProgramFilePath(QStringLiteral("ErrorLog.txt")),
              fromArgs.path() + QStringLiteral("/ErrorLog.txt"));

    const char* noArgs[] = {"pollara"};
    SetProgramHomeFromArgs(1, noArgs);
    EXPECT_EQ(ProgramHome(), fromEnvironment.path());

    qunsetenv("POLLARA_HOME");
    const QByteArray joined = "--home=" + QDir(fromArgs.path()).filePath("sub/..").toLocal8Bit();
    const char* joinedArgs[] = {"pollara", joined.constData()};
    SetProgramHomeFromArgs(2, joinedArgs);
    EXPECT_EQ(ProgramHome(), fromArgs.path());

    const char* noHome[] = {"pollara", "--home"}; // no directory given
    SetProgramHomeFromArgs(2, noHome);
    const auto exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(ProgramHome(), QString::fromStdString(exeDir.string()));
}
