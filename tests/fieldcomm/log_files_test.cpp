// The error and transaction logs: recreated at start, line formats, the error copy, whole
// lines from several threads, and a folder where nothing can be written.
#include "FieldcommTestSupport.h"

#include "fieldcomm/PollaraThread.h"
#include "linklog/LogFiles.h"
#include "model/DateTime.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pollara {
namespace {

// A thread base that is never started: only its logging is used.
class LoggingOnlyThread : public TGenericPollaraThread {
  public:
    using TGenericPollaraThread::TGenericPollaraThread;
};

// Both files are given text first, so an Open that appended to an old log or left it as it was
// would fail the two checks for empty contents.
TEST(LogFiles, OpeningEmptiesTheLogsOfThePreviousRun) {
    QTemporaryDir home;
    for (const QString& name : {kErrorLogFileName, kTransactionLogFileName}) {
        QFile old(QDir(home.path()).filePath(name));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("last run\r\n");
    }
    TLogFiles logs;
    ASSERT_TRUE(logs.Open(home.path()));
    EXPECT_EQ(logs.ErrorLogPath(), QDir(home.path()).filePath("ErrorLog.txt"));
    EXPECT_EQ(logs.TransactionLogPath(), QDir(home.path()).filePath("TransactionLog.txt"));
    EXPECT_TRUE(QFile::exists(logs.ErrorLogPath()));
    EXPECT_EQ(test::ReadAll(logs.ErrorLogPath()), "");
    EXPECT_EQ(test::ReadAll(logs.TransactionLogPath()), "");
}

TEST(LogFiles, ErrorIsCopiedToTheTransactionLogOnlyWithTransactionLogging) {
    QTemporaryDir home;
    TLogFiles logs;
    ASSERT_TRUE(logs.Open(home.path()));
    LoggingOnlyThread thread(logs);
    thread.LogError("first failure");
    // TransactionLogging has not been touched up to here, so this also pins its default: an error
    // stays out of the transaction log until the flag is set.
    EXPECT_EQ(test::ReadAll(logs.TransactionLogPath()), "");

    thread.TransactionLogging = true;
    thread.LogError("second failure");
    thread.LogTransaction("a transaction");

    // Latin-1 turns each byte into one character, so the CR LF line ends reach the patterns
    // unchanged.
    const QString errors = QString::fromLatin1(test::ReadAll(logs.ErrorLogPath()));
    const QString transactions = QString::fromLatin1(test::ReadAll(logs.TransactionLogPath()));
    // stamp = date, then the time unless it is midnight
    const QString stamp = QStringLiteral("\\S+( .+)?");
    // Anchored at both ends, the pattern allows just these two lines, so the transaction text
    // written last must not turn up in the error log.
    EXPECT_TRUE(
        QRegularExpression("^" + stamp + " first failure\r\n" + stamp + " second failure\r\n$")
            .match(errors)
            .hasMatch())
        << errors.toStdString();
    // In the copy the "ERROR!! : " mark stands before the stamp, while a plain transaction starts
    // with the stamp itself. The first failure is absent because it was logged before the flag was
    // set.
    EXPECT_TRUE(QRegularExpression("^ERROR!! : " + stamp + " second failure\r\n" + stamp +
                                   " a transaction\r\n$")
                    .match(transactions)
                    .hasMatch())
        << transactions.toStdString();
}

TEST(LogFiles, StampLeavesOutTheTimeAtMidnight) {
    // Stamp works from its argument alone, so these logs are never opened.
    TLogFiles logs;
    const QDate day(2024, 3, 9);
    EXPECT_EQ(logs.Stamp(QDateTime(day, QTime(0, 0))), SystemShortDateText(day));
    EXPECT_EQ(logs.Stamp(QDateTime(day, QTime(13, 4, 5))),
              SystemShortDateText(day) + " " + SystemLongTimeText(QTime(13, 4, 5)));
    // One millisecond after midnight is not midnight.
    EXPECT_NE(logs.Stamp(QDateTime(day, QTime(0, 0, 0, 1))), SystemShortDateText(day));
}

TEST(LogFiles, LinesOfSeveralThreadsNeverInterleave) {
    QTemporaryDir home;
    TLogFiles logs;
    ASSERT_TRUE(logs.Open(home.path()));
    const int linesPerThread = 400;
    // Both threads run this one lambda. They share logs, and each call has its own counter. The
    // true argument asks for the copy in the transaction log.
    auto writer = [&](const QString& name) {
        for (int i = 0; i < linesPerThread; ++i)
            logs.WriteError(name + QStringLiteral(" line ") + QString::number(i), true);
    };
    std::thread first(writer, QStringLiteral("Data Poll"));
    std::thread second(writer, QStringLiteral("Msg Send"));
    first.join();
    second.join();

    const QList<QByteArray> lines = test::ReadAll(logs.ErrorLogPath()).split('\n');
    // Each line ends in LF, so 800 lines split into 801 pieces, the last one empty. A lost or
    // doubled line changes the count.
    ASSERT_EQ(lines.size(), 2 * linesPerThread + 1);
    // The split removes the LF but leaves the CR, which therefore belongs to the pattern.
    const QRegularExpression whole("^\\S+( .+)? (Data Poll|Msg Send) line \\d+\r$");
    for (int i = 0; i < 2 * linesPerThread; ++i)
        ASSERT_TRUE(whole.match(QString::fromLatin1(lines[i])).hasMatch())
            << lines[i].toStdString();
    // The copies are only counted, one mark for each error written; their shape is not checked
    // here.
    EXPECT_EQ(test::ReadAll(logs.TransactionLogPath()).count("ERROR!! : "), 2 * linesPerThread);
}

TEST(LogFiles, UnwritableFolderIsReportedAndLoggingDropsLines) {
    TLogFiles logs;
    QString error;
    EXPECT_FALSE(logs.Open(QStringLiteral("/nonexistent/pollara/folder"), &error));
    EXPECT_FALSE(error.isEmpty());
    // After the failed Open both writes must simply return, since a caller goes on logging without
    // asking whether the logs are open.
    logs.WriteError(QStringLiteral("nowhere to go"), true); // no throw, no crash
    logs.WriteTransaction(QStringLiteral("nowhere either"));
}

} // namespace
} // namespace pollara
