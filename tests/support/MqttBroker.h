/*
 * Runs a mosquitto process for a test and reads its messages back through a separate client
 * process. The first Start picks a port and writes the configuration, with passwords and
 * certificates if asked for; later ones reuse both, so Kill followed by Start is a restart on the
 * same port. Tls is read while the configuration is written and therefore has to be set before the
 * first Start. Subscribe logs in with the same user and CA as the configuration demands. The
 * mosquitto programs must be installed, and openssl too when TLS is used.
 */
#pragma once
// A real mosquitto broker for the tests: started on a free loopback port with a configuration
// the test writes (no persistence, so a restart forgets every retained message), and
// mosquitto_sub to read what arrives.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace pollara::test {

// The directory belongs to the caller and is not removed here; it has to exist for as long as the
// broker is used. The destructor ends the process.
class TMqttBroker {
  public:
    // `dir` holds the configuration; with `user` only that user with `password` may log in.
    explicit TMqttBroker(QString dir, QString user = {}, QString password = {})
        : m_dir(std::move(dir)), m_user(std::move(user)), m_password(std::move(password)) {}

    // Before Start: TLS only, with a certificate for "localhost" signed by a CA of its own
    // (CaPath()).
    bool Tls = false;
    // Names the file whether or not it exists; it is created by the first Start with Tls set.
    QString CaPath() const { return QDir(m_dir).filePath("ca.pem"); }
    ~TMqttBroker() { Kill(); }

    quint16 Port() const { return m_port; }

    // Writes the configuration (once) and starts the broker; false with the reason.
    bool Start(QString& error) {
        // A port other than 0 means one was chosen before, so a restart listens where the clients
        // already connect.
        if (m_port == 0 && !Configure(error)) return false;
        // Joins the error output to the standard output, so that the message at the end of Start
        // can quote whatever the broker printed.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("/usr/sbin/mosquitto"), {"-c", ConfigPath()});
        if (!m_process.waitForStarted(5000)) {
            error = "mosquitto did not start: " + m_process.errorString();
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        // A started process is not yet a listening one, so the port is tried until a connection
        // succeeds or about 5 seconds have passed.
        while (clock.elapsed() < 5000) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            if (probe.waitForConnected(200)) return true;
            if (m_process.state() == QProcess::NotRunning) break;
            // A refused connection returns at once; without this pause the loop would spin.
            QThread::msleep(50);
        }
        error = "mosquitto is not listening: " + QString::fromLocal8Bit(m_process.readAll());
        return false;
    }

    void Kill() {
        // Makes a second call harmless, such as the destructor's after a test has killed the
        // broker itself.
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // mosquitto_sub on `topic`: "topic payload" lines, at most `count`, waiting `seconds`.
    QStringList Subscribe(const QString& topic, int count, int seconds) const {
        QProcess sub;
        QStringList arguments{"-h",
                              "127.0.0.1",
                              "-p",
                              QString::number(m_port),
                              "-t",
                              topic,
                              "-v",
                              "-C",
                              QString::number(count),
                              "-W",
                              QString::number(seconds)};
        if (!m_user.isEmpty()) arguments << "-u" << m_user << "-P" << m_password;
        if (Tls)
            arguments << "--cafile" << CaPath() << "-h"
                      << "localhost";
        sub.start(QStringLiteral("mosquitto_sub"), arguments);
        // Allows 5 seconds more than the client's own limit, so that it normally ends by itself:
        // for 10 seconds the wait is 15000 ms. If fewer than `count` messages arrive, the list is
        // shorter.
        sub.waitForFinished((seconds + 5) * 1000);
        return QString::fromUtf8(sub.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

  private:
    QString ConfigPath() const { return QDir(m_dir).filePath("mosquitto.conf"); }

    bool Configure(QString& error) {
        QTcpServer free;
        // Port 0 lets the system choose a free port. The socket is closed again below, as the
        // broker could not bind the port while it is held here.
        if (!free.listen(QHostAddress::LocalHost, 0)) {
            error = "no free port: " + free.errorString();
            return false;
        }
        m_port = free.serverPort();
        free.close();
        // Started by root, the broker would change to its own user and lose the test's files.
        const passwd* me = getpwuid(getuid());
        // getpwuid gives null for a user id without an entry; the name then falls back to root.
        QString config = QStringLiteral("listener %1 127.0.0.1\npersistence false\nuser %2\n")
                             .arg(m_port)
                             .arg(QString::fromLocal8Bit(me ? me->pw_name : "root"));
        if (m_user.isEmpty()) {
            config += "allow_anonymous true\n";
        } else {
            const QString passwords = QDir(m_dir).filePath("passwords");
            // -c creates the password file anew and -b takes the password from the arguments, so
            // nothing waits for input. A program that cannot be started also gives a result other
            // than 0.
            if (QProcess::execute("mosquitto_passwd",
                                  {"-c", "-b", passwords, m_user, m_password}) != 0) {
                error = "mosquitto_passwd failed";
                return false;
            }
            config += "allow_anonymous false\npassword_file " + passwords + u'\n';
        }
        // Adds its lines to config, so it has to run before the file is written. The file is
        // closed when this method returns, before Start launches the broker.
        if (Tls && !MakeCertificates(config, error)) return false;
        QFile file(ConfigPath());
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
            error = "cannot write " + ConfigPath();
            return false;
        }
        return true;
    }

    bool MakeCertificates(QString& config, QString& error) const {
        const QDir dir(m_dir);
        QFile extension(dir.filePath("san.ext"));
        if (!extension.open(QIODevice::WriteOnly)) return false;
        extension.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        // Closing writes the buffered line to disk, where openssl reads it in the third step.
        extension.close();
        // The order matters: first the CA's key and certificate, then the broker's key and
        // request, then the CA signs that request. -nodes leaves the keys without a passphrase, so
        // neither openssl nor the broker asks for one.
        const QList<QStringList> steps = {
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.filePath("ca.key"),
             "-out", CaPath(), "-days", "2", "-subj", "/CN=Pollara test CA"},
            {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.filePath("broker.key"), "-out",
             dir.filePath("broker.csr"), "-subj", "/CN=localhost"},
            {"x509", "-req", "-in", dir.filePath("broker.csr"), "-CA", CaPath(), "-CAkey",
             dir.filePath("ca.key"), "-CAcreateserial", "-out", dir.filePath("broker.pem"), "-days",
             "2", "-extfile", extension.fileName()},
        };
        for (const QStringList& step : steps) {
            QProcess openssl;
            openssl.start("openssl", step);
            if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
                error = "openssl " + step.first() +
                        " failed: " + QString::fromLocal8Bit(openssl.readAllStandardError());
                return false;
            }
        }
        config += "cafile " + CaPath() + "\ncertfile " + dir.filePath("broker.pem") + "\nkeyfile " +
                  dir.filePath("broker.key") + u'\n';
        return true;
    }

    QString m_dir;
    QString m_user;
    QString m_password;
    quint16 m_port = 0;
    QProcess m_process;
};

} // namespace pollara::test
