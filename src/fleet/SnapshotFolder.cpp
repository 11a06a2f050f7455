/*
 * Keeps the time of a snapshot in its file name alone: NewSnapshotPath writes the name, and the
 * other functions recognise, order and date files by the same pattern, without opening them.
 * NewestSnapshot takes the first entry of SnapshotFiles and so relies on its descending order.
 */
#include "fleet/SnapshotFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace pollara {

namespace {
const QString kNameFormat = QStringLiteral("yyyy-MM-dd-HHmmss");
const QRegularExpression& NamePattern() {
    // "2026-12-18-014500-2.json" captures "2026-12-18-014500" and "-2"; the second group is empty
    // for an unnumbered file.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}-\\d{6})(-\\d+)?\\.json$"));
    return pattern;
}
} // namespace

QString SnapshotFolder(const QString& programDirectory) {
    return QDir(programDirectory).filePath(kSnapshotFolderName);
}

QString NewSnapshotPath(const QString& programDirectory, const QDateTime& taken) {
    const QDir folder(SnapshotFolder(programDirectory));
    const QString stem = taken.toLocalTime().toString(kNameFormat);
    QString path = folder.filePath(stem + QStringLiteral(".json"));
    // Starts at 2 because the unnumbered file counts as 1 when sorting. Nothing is created here,
    // so a second call before the file is written can return the same path.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(stem + QStringLiteral("-%1.json").arg(n));
    return path;
}

QDateTime SnapshotFileTime(const QString& fileName) {
    const QRegularExpressionMatch match = NamePattern().match(QFileInfo(fileName).fileName());
    if (!match.hasMatch()) return {};
    // The pattern checks digits only; a month of 13 matches it but gives an invalid time here.
    return QDateTime::fromString(match.captured(1), kNameFormat);
}

QStringList SnapshotFiles(const QString& programDirectory) {
    const QDir folder(SnapshotFolder(programDirectory));
    QStringList names;
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files))
        if (NamePattern().match(name).hasMatch()) names << name;
    // "2026-12-18-014500-2.json" after "2026-12-18-014500.json": the number counts up.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // 17 characters are the date and time; being zero-padded, they sort as text in time order.
        const QString stemA = a.left(17), stemB = b.left(17);
        if (stemA != stemB) return stemA > stemB;
        const auto number = [](const QString& name) {
            const QRegularExpressionMatch match = NamePattern().match(name);
            // Compared as numbers, so that "-10" ranks above "-9".
            return match.captured(2).isEmpty() ? 1 : match.captured(2).mid(1).toInt();
        };
        return number(a) > number(b);
    });
    QStringList paths;
    for (const QString& name : names)
        paths << folder.filePath(name);
    return paths;
}

std::optional<QString> NewestSnapshot(const QString& programDirectory) {
    const QStringList files = SnapshotFiles(programDirectory);
    if (files.isEmpty()) return std::nullopt;
    return files.first();
}

} // namespace pollara
