/*
 * Determines the directory the program keeps its files in: the --home option first, then
 * POLLARA_HOME, then the executable's own directory. SetProgramHomeFromArgs stores the option
 * under a lock, so it must run before the first ProgramHome call that should respect it.
 * HomeOptionProblem checks the same arguments without storing anything.
 */
#include "storage/ProgramHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <mutex>

namespace pollara {

namespace {
std::mutex homeLock;
QString homeFromArgs; // guarded by homeLock

QString ExecutableDirectory() {
    // Qt knows the path only once an application object exists; before that the /proc link is
    // read, with the current directory as the last resort.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return QDir::currentPath();
    return QString::fromStdString(exe.parent_path().string());
}

QString Absolute(const QString& dir) {
    return QDir::cleanPath(QDir(dir).absolutePath());
}
} // namespace

QString ProgramHome() {
    // An option typed on the command line is the most deliberate choice, so it wins.
    {
        std::lock_guard lock(homeLock);
        if (!homeFromArgs.isEmpty()) return homeFromArgs;
    }
    const QString fromEnvironment = qEnvironmentVariable("POLLARA_HOME");
    if (!fromEnvironment.isEmpty()) return Absolute(fromEnvironment);
    return Absolute(ExecutableDirectory());
}

void SetProgramHomeFromArgs(int argc, const char* const* argv) {
    QString dir;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // The last option given wins. A final --home without a folder is passed over here and
        // reported by HomeOptionProblem.
        if (arg == QLatin1String("--home") && i + 1 < argc)
            dir = QString::fromLocal8Bit(argv[++i]);
        else if (arg.startsWith(QLatin1String("--home=")))
            dir = arg.mid(7);
    }
    std::lock_guard lock(homeLock);
    // A relative folder is resolved now, so a later change of the current directory does not move
    // it. Empty text must bypass Absolute, which would turn it into the current directory.
    homeFromArgs = dir.isEmpty() ? QString() : Absolute(dir);
}

QString HomeOptionProblem(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        QString value;
        if (arg == QLatin1String("--home")) {
            if (i + 1 >= argc) return QStringLiteral("--home needs a folder after it");
            value = QString::fromLocal8Bit(argv[++i]);
        } else if (arg.startsWith(QLatin1String("--home="))) {
            value = arg.mid(7);
        } else {
            continue;
        }
        if (value.isEmpty())
            return QStringLiteral(
                "--home needs a folder, not an empty text (is a variable unset?)");
    }
    return {};
}

QString ProgramFilePath(const QString& fileName) {
    return ProgramHome() + u'/' + fileName;
}

QString HomeNotWritableAdvice(const QString& home) {
    return QStringLiteral("The program's directory \"") + QDir::toNativeSeparators(home) +
           QStringLiteral("\" holds the environment file Pollara.ini and the logs, and it "
                          "cannot be written. Start Pollara with --home DIR, or set POLLARA_HOME, "
                          "to keep them in a folder of your own.");
}

} // namespace pollara
