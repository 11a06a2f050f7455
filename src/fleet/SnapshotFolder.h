#pragma once
// The folder "Settings Snapshots" in the program's directory: one file per snapshot, named by
// the local date and time it was taken, "YYYY-MM-DD-HHMMSS.json".
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace pollara {

inline const QString kSnapshotFolderName = QStringLiteral("Settings Snapshots");

QString SnapshotFolder(const QString& programDirectory);
// A path for a snapshot taken at `taken` that names no file yet ("-2", "-3" ... added when one
// was taken in the same second).
QString NewSnapshotPath(const QString& programDirectory, const QDateTime& taken);
// The snapshot files of the folder, newest first (by name: the date and time they were taken).
QStringList SnapshotFiles(const QString& programDirectory);
// The newest, or nothing when the folder holds none.
std::optional<QString> NewestSnapshot(const QString& programDirectory);
// The date and time a file's name gives, invalid when it gives none.
QDateTime SnapshotFileTime(const QString& fileName);

} // namespace pollara
