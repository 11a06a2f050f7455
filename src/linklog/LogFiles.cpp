#include "linklog/LogFiles.h"

#include "model/DateTime.h"

#include <QDir>

namespace pollara {

namespace {

bool Recreate(QFile& file, const QString& path, QString& error) {
    file.close();
    file.setFileName(path);
    if (QFile::exists(path) && !QFile::remove(path)) {
        error = QStringLiteral("Cannot delete ") + path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("Cannot create ") + path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

// Log texts carry protocol bytes (SOH, CR) as they are; one character is one byte.
QByteArray LineBytes(const QString& line) {
    return line.toLatin1();
}

} // namespace

TLogFiles::TLogFiles() = default;

TLogFiles::~TLogFiles() {
    Close();
}

bool TLogFiles::Open(const QString& folder, QString* error) {
    std::lock_guard lock(LogLock);
    QString message;
    const QDir dir(folder);
    const bool errorLogOk = Recreate(m_errorLog, dir.filePath(kErrorLogFileName), message);
    const bool transactionLogOk =
        Recreate(m_transactionLog, dir.filePath(kTransactionLogFileName), message);
    if (error) *error = message;
    return errorLogOk && transactionLogOk;
}

void TLogFiles::Close() {
    std::lock_guard lock(LogLock);
    m_errorLog.close();
    m_transactionLog.close();
}

QString TLogFiles::Stamp(const QDateTime& when) const {
    const QDateTime local = when.toLocalTime();
    QString stamp = SystemShortDateText(local.date());
    if (local.time() != QTime(0, 0)) stamp += u' ' + SystemLongTimeText(local.time());
    return stamp;
}

void TLogFiles::WriteTransaction(const QString& text) {
    try {
        std::lock_guard lock(LogLock);
        Append(m_transactionLog, Line(text));
    } catch (...) {
        // A log line that cannot be written is dropped.
    }
}

void TLogFiles::WriteError(const QString& text, bool copyToTransactionLog) {
    try {
        std::lock_guard lock(LogLock);
        const QByteArray line = Line(text);
        Append(m_errorLog, line);
        if (copyToTransactionLog) Append(m_transactionLog, "ERROR!! : " + line);
    } catch (...) {
        // A log line that cannot be written is dropped.
    }
}

QByteArray TLogFiles::Line(const QString& text) const {
    return LineBytes(Stamp(QDateTime::currentDateTime()) + u' ' + text + QStringLiteral("\r\n"));
}

void TLogFiles::Append(QFile& file, const QByteArray& line) {
    if (!file.isOpen()) return;
    file.write(line);
    file.flush(); // whole lines reach the file at once, readable while the program runs
}

} // namespace pollara
