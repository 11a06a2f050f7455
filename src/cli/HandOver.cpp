/*
 * Lets a command run inside the process that already holds the program's folder. On the client
 * side, RunInHolder tries to claim the folder; if another process has it, the words go over a
 * local socket and Relay prints the replies until an exit code arrives. On the holder's side,
 * HandOverExecutor looks the command up in the shared table and queues it between polls, with its
 * output directed to the client. The reply must be finished on each path, because the client waits
 * for it without a time limit.
 */
#include "cli/HandOver.h"

#include "cli/CliCommand.h"
#include "cli/CliSupport.h"
#include "handover/LocalSocketPlace.h"
#include "handover/SingleInstance.h"
#include "storage/ProgramHome.h"

#include <QFileInfo>
#include <QLocalSocket>

#include <cstdio>

namespace pollara::cli {

// A function-local static is built on the first call, so static objects in other source files can
// use the table in whatever order they are initialized.
std::vector<CliCommand>& CliCommands() {
    static std::vector<CliCommand> commands;
    return commands;
}

namespace {

constexpr int kConnectWaitMs = 3000;

// The pointer refers into the vector and stays good only as long as no command is added.
const CliCommand* FindCommand(const QString& name) {
    for (const CliCommand& command : CliCommands())
        if (name == QLatin1String(command.Name)) return &command;
    return nullptr;
}

// Flushed line by line, so output that goes to a pipe or file appears while the command is still
// running.
void WriteLine(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Sends the request and copies the replies to this process's output; the exit code.
int Relay(QLocalSocket& socket, const QStringList& words) {
    socket.write(EncodeFrame(EncodeCommandRequest(words)));
    TReplyReader reader;
    // The holder's lines are printed as text: a control character (an escape sequence) shows
    // as \xNN and cannot work on the terminal.
    const auto print = [](TReplyKind kind, const QString& text) {
        WriteLine(kind == TReplyKind::Out ? stdout : stderr, socketplace::Visible(text));
    };
    // Empty on the first round, so the reader asks for more and the loop goes on to wait. Each
    // read replaces the contents, so the reader itself has to keep an incomplete frame.
    QByteArray bytes;
    for (;;) {
        switch (reader.Take(bytes, print)) {
        case TReplyReader::State::Exit:
            return reader.ExitCode();
        case TReplyReader::State::Broken:
            PrintError(QStringLiteral("the running program's answer cannot be read"));
            return kExitFailed;
        case TReplyReader::State::NeedMore:
            break;
        }
        // Bytes already buffered are taken first, since waitForReadyRead waits for new ones. The
        // wait of -1 has no limit because a command may take long; it fails when the connection
        // closes.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(-1)) {
            PrintError(QStringLiteral("the running program ended before the command did"));
            return kExitFailed;
        }
        bytes = socket.readAll();
    }
}

// The running program has another working directory: the files a settings command names are
// handed over with their whole paths.
QStringList WithWholePaths(QStringList words) {
    if (words.value(0) != QLatin1String("settings")) return words;
    static const QStringList kFileOptions = {"--to", "--from", "--against"};
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString& word = words[i];
        // With /work as the directory, "--to=a.ini" has its "=" at 4, so left(4) is the option and
        // the word becomes "--to=/work/a.ini".
        const qsizetype equals = word.indexOf(u'=');
        if (equals > 0 && kFileOptions.contains(word.left(equals)))
            words[i] = word.left(equals + 1) + QFileInfo(word.mid(equals + 1)).absoluteFilePath();
        else if (kFileOptions.contains(word) && i + 1 < words.size()) {
            // Steps onto the value, so that it is not examined as an option in the next round.
            ++i;
            words[i] = QFileInfo(words[i]).absoluteFilePath();
        }
    }
    return words;
}

} // namespace

std::optional<int> RunInHolder(const QStringList& words) {
    // The others claim the folder themselves, after their own checks, as they always did.
    QString busy;
    // The order matters: a command that is not handed over must not claim the folder here. An
    // empty result tells the caller to run the command in this process.
    if (!IsHandedOver(words) || ClaimProgramHome(busy)) return std::nullopt;
    QString problem;
    const QString path = socketplace::PathFor(CommandServerName(ProgramHome()), problem);
    QString what;
    if (!path.isEmpty() && socketplace::Inspect(path, what) == socketplace::PlaceState::Taken)
        problem = QStringLiteral("the command socket ") + path +
                  QStringLiteral(" is not Pollara's: it is ") + what;
    QLocalSocket socket;
    if (problem.isEmpty()) {
        socket.connectToServer(path);
        if (socket.waitForConnected(kConnectWaitMs)) {
            QString peer;
            // The peer is checked before anything is written, so the request goes only to a
            // process of the same user.
            if (socketplace::PeerIsThisUser(socket.socketDescriptor(), peer))
                return Relay(socket, WithWholePaths(words));
            problem = QStringLiteral("the command socket ") + path +
                      QStringLiteral(" is not Pollara's: ") + peer;
        }
    }
    // `problem` is still empty when the connection merely failed or timed out; then only the busy
    // message is printed.
    if (!problem.isEmpty()) PrintError(problem + QStringLiteral("; the command was not sent"));
    PrintError(busy);
    return kExitEnvironment;
}

// `jobs` is captured by reference and must outlive the executor. The host is copied into shared
// ownership, which keeps the plain pointer in THostedCommand valid while a job runs.
TCommandServer::Executor HandOverExecutor(TCommandJobs& jobs, const TCommandHost& host) {
    auto shared = std::make_shared<const TCommandHost>(host);
    return [&jobs, shared](const QStringList& words, std::shared_ptr<TCommandReply> reply) {
        const CliCommand* command = FindCommand(words[0]);
        if (!command) { // a program and a client of different builds
            reply->Err(QStringLiteral("pollara-cli: unknown command \"") + words[0] + u'"');
            reply->Finish(kExitUsage);
            return;
        }
        // Shared by both callbacks; it starts as 1, so a job that never ran does not report
        // success.
        auto exitCode = std::make_shared<int>(1);
        // The display list needs no line: the poll goes on.
        const bool needsLine = words[0] != QLatin1String("displays");
        jobs.RunBetweenPolls(
            CommandTitle(words), needsLine,
            [shared, reply, command, words, exitCode](bool lentByRun) {
                const THostedCommand hosted{shared.get(), reply, lentByRun};
                // Must be in place before Run, whose printing goes to the client only while the
                // scope exists.
                THostedScope scope(hosted);
                *exitCode = command->Run(words.mid(1));
            },
            [reply, exitCode](const QString& failure) {
                if (!failure.isEmpty()) {
                    reply->Err(QStringLiteral("pollara-cli: ") + failure);
                    // A failure of the job turns success into 1 but keeps a more specific code the
                    // command returned.
                    if (*exitCode == kExitOk) *exitCode = 1;
                }
                reply->Finish(*exitCode);
            });
    };
}

} // namespace pollara::cli
