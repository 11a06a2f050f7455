/*
 * Carries the platform half of replacing a file durably, with a Win32 branch and a POSIX branch
 * chosen at compile time. The functions that flush and rename share no state and do not call one
 * another, so the caller keeps the order: flush the new file, rename it, then flush the folder.
 * Renaming first could leave the final name on a file whose bytes never reached the disk.
 */
#include "storage/DiskFiles.h"

#include <QFile>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pollara {

#ifdef _WIN32
namespace {
QString LastErrorText() {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString message = QString::fromWCharArray(text).trimmed();
    // FORMAT_MESSAGE_ALLOCATE_BUFFER made the system allocate the text, so it is released here,
    // after the QString has copied it.
    LocalFree(text);
    return message;
}
} // namespace

bool FlushFileToDisk(const QString& path) {
    // Flushing needs a handle opened for writing.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
}

bool ReplaceFileWith(const QString& from, const QString& to, QString& error) {
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()),
                    reinterpret_cast<const wchar_t*>(to.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = LastErrorText();
    return false;
}

bool FlushFolderToDisk(const QString&) {
    return true;
}
#else
bool FlushFileToDisk(const QString& path) {
    QFile file(path);
    // Unlike FlushFileBuffers, fsync accepts a descriptor opened only for reading.
    if (!file.open(QIODevice::ReadOnly)) return false;
    return ::fsync(file.handle()) == 0;
}

bool ReplaceFileWith(const QString& from, const QString& to, QString& error) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool FlushFolderToDisk(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    // The result is kept so that the descriptor is closed on both outcomes.
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}
#endif

} // namespace pollara
