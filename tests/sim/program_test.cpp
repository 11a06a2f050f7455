// The pollara-sim program: what it prints, that it serves, and that it stops on SIGTERM.
#include "RawClient.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

// Runs the real pollara-sim binary as a child process and judges it from outside: by the lines it
// prints, the bytes it answers over TCP and its exit status. A test starts a SimProcess, checks
// Started(), reads the printed ports in order and connects raw clients to them. Output collects in
// one buffer that ReadLine and WaitForLine consume, so a line that was skipped cannot be waited
// for again. Stop or Wait ends a test, and the destructor kills a child that was not waited for.
extern char** environ;

namespace {

// The program running with its standard output and error on one pipe.
class SimProcess {
  public:
    // If the pipe or the spawn fails, m_pid stays or becomes -1. After a failed pipe m_output is
    // null as well, so Started() must be checked before any read.
    explicit SimProcess(const QStringList& arguments) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<QByteArray> texts{QByteArray(POLLARA_BIN_DIR "/pollara-sim")};
        for (const QString& argument : arguments)
            texts.push_back(argument.toLocal8Bit());
        // These pointers lead into the buffers of `texts`, which must stay alive and unchanged
        // until posix_spawn returns. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (QByteArray& text : texts)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up its copy of the write end. While it was open, the pipe could not
        // report end of file after the child had exited.
        close(fds[1]);
        m_output.reset(new RawClient(fds[0]));
    }

    // A failed ASSERT leaves the test early, so the child may still be running here. Once Wait has
    // reaped it, its number may belong to another process and must not be signalled.
    ~SimProcess() {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    bool Started() const { return m_pid > 0; }

    // The next line of output, without its newline; empty when none came in time.
    QString ReadLine(int timeoutMs = 10000) {
        // The timeout applies to each read, not to the whole line. After a timeout the part
        // already received stays in m_buffer and begins the next line returned.
        while (!m_buffer.contains('\n')) {
            const QByteArray more = m_output->Read(1, timeoutMs);
            if (more.isEmpty()) return {};
            m_buffer += more;
        }
        const qsizetype end = m_buffer.indexOf('\n');
        const QString line = QString::fromLocal8Bit(m_buffer.left(end));
        m_buffer.remove(0, end + 1);
        return line;
    }

    // Reads lines until one starts with `start`; returns it or empty.
    QString WaitForLine(const QString& start) {
        for (QString line = ReadLine(); !line.isNull(); line = ReadLine())
            if (line.startsWith(start)) return line;
        return {};
    }

    void Signal(int signal) { kill(m_pid, signal); }

    int Stop(int signal) {
        kill(m_pid, signal);
        return Wait();
    }

    int Wait() {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_exited = true;
        // Death by a signal gives -1, so a result of 0 from Stop(SIGTERM) shows that the program
        // caught the signal and exited by itself.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t m_pid = -1;
    bool m_exited = false;
    std::unique_ptr<RawClient> m_output;
    QByteArray m_buffer;
};

quint16 PortOf(const QString& line) {
    const QRegularExpressionMatch match =
        QRegularExpression("^\\w+ tcp 127\\.0\\.0\\.1:(\\d+)$").match(line);
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

TEST(SimProgram, ServesTheDemoNetworkAndStopsOnSigterm) {
    // Port 0 lets the system choose free ports, so the real numbers must be read from the output.
    SimProcess program({"--demo", "--tcp", "0", "--dist-tcp", "0"});
    ASSERT_TRUE(program.Started());
    const quint16 pollPort = PortOf(program.ReadLine());
    const quint16 distPort = PortOf(program.ReadLine());
    ASSERT_NE(pollPort, 0);
    ASSERT_NE(distPort, 0);

    RawClient poll;
    ASSERT_TRUE(poll.Connect(pollPort));
    // The last two characters are the checksum: the bytes from 01 to 0D add up to 156h, and 100h -
    // 56h = AAh. The answer's nine bytes add up to 1A6h, which gives "5A" and 11 bytes in all.
    ASSERT_TRUE(poll.Send(Hex("01 54 30 32 3A 58 0D 41 41"))); // "02": fixed at 4711
    EXPECT_EQ(poll.Read(11), QByteArray("02:04711\r") + "5A");

    RawClient dist;
    ASSERT_TRUE(dist.Connect(distPort));
    const QByteArray text = "LINE ONE" + QByteArray(12, ' ') + "LINE TWO";
    // The literal is split after each \x1b that a hex digit follows, because the compiler would
    // otherwise read "\x1b002A" as one long escape.
    ASSERT_TRUE(dist.Send("\x1b"
                          "002A\x1b"
                          "1F\x1b-B\x1b-b\x1b"
                          "0;3H\x1b"
                          "1i" +
                          text + "\r"));
    EXPECT_EQ(program.WaitForLine("W400 002").toStdString(),
              "W400 002 | LINE ONE" + std::string(12, ' ') + " | LINE TWO" + std::string(12, ' '));

    EXPECT_EQ(program.Stop(SIGTERM), 0);
}

// SIGHUP reads the network file again: faults change while the client stays connected, and
// a file with a mistake changes nothing.
TEST(SimProgram, ReloadsFaultsOnSighup) {
    QTemporaryDir folder;
    const QString path = folder.filePath("net.ini");
    // The QFile is closed when the lambda returns, so the text is completely written before the
    // signal is sent.
    auto writeFile = [&path](const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const QByteArray display = "[Display 02]\nMotion=Fixed\nValue0=4711\n";
    writeFile(display);
    SimProcess program({"--config", path, "--tcp", "0"});
    ASSERT_TRUE(program.Started());
    const quint16 port = PortOf(program.ReadLine());
    ASSERT_NE(port, 0);
    RawClient poll;
    ASSERT_TRUE(poll.Connect(port));
    const QByteArray query = Hex("01 54 30 32 3A 58 0D 41 41");
    ASSERT_TRUE(poll.Send(query));
    EXPECT_EQ(poll.Read(11), QByteArray("02:04711\r") + "5A");

    writeFile(display + "Fault=Silent\n");
    program.Signal(SIGHUP);
    // The signal is handled asynchronously. Without waiting for this line the query could still
    // meet the old settings.
    EXPECT_FALSE(program.WaitForLine("reloaded ").isEmpty());
    ASSERT_TRUE(poll.Send(query));
    EXPECT_EQ(poll.Read(1, 500), QByteArray());

    writeFile(display + "Fault=Nonsense\n");
    program.Signal(SIGHUP);
    EXPECT_FALSE(program.WaitForLine("reload failed, nothing changed: ").isEmpty());
    ASSERT_TRUE(poll.Send(query));
    // The silence shows that the earlier fault is still in force; a display reset to its defaults
    // would have answered.
    EXPECT_EQ(poll.Read(1, 500), QByteArray());

    writeFile(display);
    program.Signal(SIGHUP);
    EXPECT_FALSE(program.WaitForLine("reloaded ").isEmpty());
    ASSERT_TRUE(poll.Send(query));
    EXPECT_EQ(poll.Read(11), QByteArray("02:04711\r") + "5A");
    EXPECT_EQ(program.Stop(SIGTERM), 0);
}

TEST(SimProgram, RefusesBadOptionsAndFiles) {
    struct Case {
        QStringList arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"--baud", "fast"}, "pollara-sim: --baud needs a number"},
        {{"--tcp"}, "pollara-sim: --tcp needs a number"},
        {{"--colour"}, "pollara-sim: unknown option or missing value: --colour"},
        {{"--config", "/nonexistent/net.ini"}, "pollara-sim: /nonexistent/net.ini:"},
    };
    for (const Case& c : cases) {
        SimProcess program(c.arguments);
        ASSERT_TRUE(program.Started());
        // Only the start is compared, so the message may go on after it, as with the reason behind
        // the file name.
        EXPECT_TRUE(program.ReadLine().startsWith(c.message)) << c.message;
        // No signal is sent: the program has to end on its own, with status 2.
        EXPECT_EQ(program.Wait(), 2) << c.message;
    }
}

} // namespace
