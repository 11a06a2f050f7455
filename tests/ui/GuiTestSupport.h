#pragma once
// What the GUI tests share: one QApplication on the offscreen platform, and a temporary
// program home with an optional "Pollara.ini".
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace pollara::test {

inline void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "pollara_gui_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A "Pollara.ini" with TCP acquisition to 127.0.0.1:port and the given display sections
// (counts included by the caller).
inline QByteArray TcpEnvironment(quint16 port, const QByteArray& countsAndSections) {
    return "[General]\r\nDataAcquisitionComPort=0\r\nDataAcquisitionHostAddress=127.0.0.1\r\n"
           "DataAcquisitionHostPort=" +
           QByteArray::number(port) + "\r\n" + countsAndSections;
}

} // namespace pollara::test
