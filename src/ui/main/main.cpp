// The Pollara program: the single-instance guard first, then the workspace and its window.
#include "cli/HandOver.h"
#include "handover/CommandServer.h"
#include "handover/SingleInstance.h"
#include "storage/ProgramHome.h"
#include "ui/main/MainWindow.h"
#include "ui/main/QtPrompts.h"
#include "ui/main/SignalClose.h"
#include "ui/main/WindowFrame.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char* argv[]) {
    using namespace pollara;
    QApplication application(argc, argv);
    SetApplicationIdentity(QStringLiteral(POLLARA_VERSION));
    if (const QString problem = HomeOptionProblem(argc, argv); !problem.isEmpty()) {
        std::fprintf(stderr, "pollara: %s\n", problem.toLocal8Bit().constData());
        return 1;
    }
    SetProgramHomeFromArgs(argc, argv);
    const QString home = ProgramHome();

    // A second copy hands over to the running one before it opens a window, touches the logs
    // or reads the environment. A folder held by pollara-cli is refused the same early way.
    TSingleInstanceGuard guard(home);
    const TSingleInstanceGuard::Outcome outcome = guard.Acquire();
    // A socket name taken by something else is never passed over in silence.
    if (!guard.Problem().isEmpty()) {
        std::fprintf(stderr, "pollara: %s\n", guard.Problem().toLocal8Bit().constData());
        std::fflush(stderr);
    }
    switch (outcome) {
    case TSingleInstanceGuard::Outcome::Running:
        break;
    case TSingleInstanceGuard::Outcome::HandedOver:
        return 0;
    case TSingleInstanceGuard::Outcome::Refused: {
        const QString message = TProgramHomeLock::BusyMessage(home);
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
        QMessageBox::warning(nullptr, QStringLiteral("Pollara"), message);
        return 2;
    }
    }

    TQtPrompts prompts;
    TWorkspace workspace(home, prompts);
    const QString helpFolder =
        QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("help"));
    TfrmPollaraMain window(workspace, helpFolder);
    prompts.SetParent(&window);
    QObject::connect(&guard, &TSingleInstanceGuard::RaiseRequested, &window, [&window] {
        if (window.isMinimized()) window.showNormal();
        window.raise();
        window.activateWindow();
    });
    TSignalClose signalClose(&window);
    // pollara-cli commands on this folder run here while the window holds it.
    TCommandServer commands(cli::HandOverExecutor(window.HandOverJobs(), window.HandOverHost()));
    commands.LogError = [&workspace](const QString& line) {
        workspace.Logs.WriteError(line, workspace.Environment.Acquisition.TransLog);
    };
    if (!guard.Problem().isEmpty()) workspace.Logs.WriteError(guard.Problem(), false);
    if (QString error; !commands.Listen(home, &error)) {
        const QString line = QStringLiteral("Commands from pollara-cli are not taken: ") + error;
        workspace.Logs.WriteError(line, false);
        std::fprintf(stderr, "pollara: %s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
    }
    window.show();
    return application.exec();
}
