// A saved workbook's rename is put on the disk (the folder is flushed) before the save counts
// as done. The test binary stands in for the C library's fsync to see which files are flushed.
#include "export/WorkbookFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define POLLARA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define POLLARA_SANITIZED 1
#endif
#endif

namespace {
std::atomic<int> g_folderFlushes{0};
std::atomic<ino_t> g_watchedFolder{0};
} // namespace

#ifndef POLLARA_SANITIZED
extern "C" int fsync(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_ino == g_watchedFolder.load())
        ++g_folderFlushes;
    return int(::syscall(SYS_fsync, fd));
}
#endif

TEST(FolderFlush, ASaveFlushesTheFolderOfTheWorkbook) {
#ifdef POLLARA_SANITIZED
    GTEST_SKIP() << "the sanitizers keep fsync for themselves";
#else
    QTemporaryDir home;
    const QString folder = home.filePath("Excel Export Files");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    g_watchedFolder = status.st_ino;
    pollara::TWorkbookSnapshot book;
    QString error;
    ASSERT_TRUE(pollara::SaveWorkbookFile(book, folder + "/Line A.xlsx", error))
        << error.toStdString();
    EXPECT_GE(g_folderFlushes.load(), 1);
#endif
}
