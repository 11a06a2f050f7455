/*
 * Carries SIGTERM and SIGINT out of the signal handler, where few calls are allowed, through a
 * socket pair to the event loop, which closes the window; the Windows build does none of this.
 */
#include "ui/main/SignalClose.h"

#include <QSocketNotifier>
#include <QWidget>

#ifndef _WIN32
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace pollara {

#ifdef _WIN32
// Windows closes the window through its own session messages; there are no signals to catch.
TSignalClose::TSignalClose(QWidget* window) : QObject(window), m_window(window) {}
TSignalClose::~TSignalClose() = default;
#else
namespace {
// Global because a handler is given no object, so one instance at a time can use it. [0] is
// written, [1] is read, -1 means not open.
int g_pipe[2] = {-1, -1};

extern "C" void OnCloseSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}
} // namespace

TSignalClose::TSignalClose(QWidget* window) : QObject(window), m_window(window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0) return;
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(g_pipe[1], &byte, 1);
        m_window->close();
    });
    // Installed last, when the pair and its reader are ready for the first byte.
    struct sigaction action = {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

TSignalClose::~TSignalClose() {
    // Default handling returns before the descriptors close, so a late signal cannot write to a
    // closed or reused number.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    if (g_pipe[0] >= 0) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
}
#endif

} // namespace pollara
