#pragma once
// The error log "ErrorLog.txt" and the transaction log "TransactionLog.txt" in the program's
// directory, shared by every worker thread. Each line is written whole under LogLock, so lines
// of different threads never interleave. Logging never throws and never stops a thread: a line
// that cannot be written is dropped.
#include <QDateTime>
#include <QFile>
#include <QString>

#include <mutex>

namespace pollara {

inline const QString kErrorLogFileName = QStringLiteral("ErrorLog.txt");
inline const QString kTransactionLogFileName = QStringLiteral("TransactionLog.txt");

class TLogFiles {
  public:
    TLogFiles();
    ~TLogFiles();
    TLogFiles(const TLogFiles&) = delete;
    TLogFiles& operator=(const TLogFiles&) = delete;

    // Deletes both files of a previous run in `folder` and creates them empty. False, with the
    // reason, when either cannot be created; lines for that file are then dropped.
    bool Open(const QString& folder, QString* error = nullptr);
    void Close();

    // stamp, " ", text, CR LF to the transaction log.
    void WriteTransaction(const QString& text);
    // stamp, " ", text, CR LF to the error log; with copyToTransactionLog also
    // "ERROR!! : ", stamp, " ", text, CR LF to the transaction log.
    void WriteError(const QString& text, bool copyToTransactionLog);

    // The system's short date, a blank and its long time; the time is left out at exactly
    // midnight.
    QString Stamp(const QDateTime& when) const;

    QString ErrorLogPath() const { return m_errorLog.fileName(); }
    QString TransactionLogPath() const { return m_transactionLog.fileName(); }

    // Serialises whole lines of both files.
    std::mutex LogLock;

  private:
    // stamp, " ", text, CR LF. Made under LogLock: the C library's local-time conversion
    // then never runs in two log writers at once.
    QByteArray Line(const QString& text) const;
    // The caller holds LogLock.
    static void Append(QFile& file, const QByteArray& line);

    QFile m_errorLog;
    QFile m_transactionLog;
};

} // namespace pollara
