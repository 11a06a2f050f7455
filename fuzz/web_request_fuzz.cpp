// Any bytes as a request to the web page's server (in this process, on a loopback port, the
// writing side closed after them), and the first line as a listen address: the server must
// answer or close without crashing or hanging and go on serving; an address the parse takes
// must be written back as one that parses the same.
#include "web/WebServer.h"
#include "web/WebSettings.h"

#include <QString>

#include <cstddef>
#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using namespace pollara;

void CheckListen(const QString& text) {
    QString address;
    int port = -1;
    QString error;
    if (!ParseWebListen(text, address, port, error)) {
        if (error.isEmpty()) __builtin_trap();
        return;
    }
    QString again;
    int againPort = -1;
    if (!ParseWebListen(address + u':' + QString::number(port), again, againPort, error) ||
        again != address || againPort != port)
        __builtin_trap();
}

// Sends the bytes, closes the writing side and reads until the server closes; false when it
// did not close within five seconds.
bool Exchange(int port, const uint8_t* data, size_t size) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    bool closed = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        if (size > 0) send(fd, data, size, MSG_NOSIGNAL);
        shutdown(fd, SHUT_WR);
        char buffer[4096];
        for (;;) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got == 0 || (got < 0 && errno == ECONNRESET)) {
                closed = true;
                break;
            }
            if (got < 0) break;
        }
    }
    close(fd);
    return closed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once and left running to the end of the process (never destroyed under its threads).
    static TWebServer* server = [] {
        auto* started = new TWebServer(*new TWebFeed, {});
        TWebServerOptions options;
        options.Port = 0;
        QString error;
        if (!started->Start(options, error)) __builtin_trap();
        return started;
    }();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CheckListen(QString::fromUtf8(bytes.left(bytes.indexOf('\n'))));
    // The live stream stays open on purpose: it is not asked for here.
    if (bytes.contains("/api/events")) return 0;
    if (!Exchange(server->Port(), data, size)) __builtin_trap();
    return 0;
}
