#pragma once
// The two steps of writing a file so that a crash or a power cut leaves either the old file or
// the new one: the new bytes are put on the disk, then the new file takes the old one's name in
// one step. POSIX and Windows do each differently.
#include <QString>

namespace pollara {

// Puts the file's written bytes on the disk (fsync; FlushFileBuffers on Windows).
bool FlushFileToDisk(const QString& path);

// Gives `from` the name `to`, replacing a file of that name in one step (rename; MoveFileExW
// with MOVEFILE_REPLACE_EXISTING on Windows, where a plain rename refuses an existing target).
// On failure `error` holds the system's reason.
bool ReplaceFileWith(const QString& from, const QString& to, QString& error);

// Puts the folder's entries on the disk, so that a rename in it survives a power cut (fsync
// of the folder; on Windows the rename itself is written through and there is nothing to do).
bool FlushFolderToDisk(const QString& folder);

} // namespace pollara
