// The environment file on disk: where it lives, its atomic save and the backup of a file
// that could not be read completely.
#include "storage/Environment.h"

#include "storage/ProgramHome.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace pollara {

namespace {

const QString kLoadFailure =
    QStringLiteral("An error occurred while trying to read the application settings from the "
                   "ini file: ");
const QString kSaveFailure =
    QStringLiteral("An error occurred while trying to save the application settings to the "
                   "ini file: ");

// ---- Files ----

bool ReadWholeFile(const QString& path, QByteArray& bytes, QString& failure) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = u"Cannot open file \""_s + path + u"\". "_s + file.errorString();
        return false;
    }
    bytes = file.readAll();
    // readAll returns whatever it got even when the device fails midway, so only the error state
    // tells a short read from a whole file.
    if (file.error() != QFileDevice::NoError) {
        failure = u"Cannot read file \""_s + path + u"\". "_s + file.errorString();
        return false;
    }
    return true;
}

// A temporary file beside the target, renamed over it once completely written.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString& failure) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        failure = u"Cannot create file \""_s + path + u"\". "_s + file.errorString();
        return false;
    }
    // Until commit renames the temporary file, the target keeps its old contents. A short write
    // skips commit altogether, and the error text is taken before cancelWriting discards the
    // temporary file.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        failure = u"Cannot write file \""_s + path + u"\". "_s + file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

// Copies the stored file, as it is on disk, to its backup.
bool BackUpStoredFile(const QString& path, TEnvironmentData& data, QString& failure) {
    const QString backup = EnvironmentBackupPath(path);
    data.BackupNotice.clear();
    if (!QFileInfo::exists(path)) { // nothing left to lose
        data.StoredFileNeedsBackup = false;
        return true;
    }
    QByteArray bytes;
    // The backup gets the raw bytes rather than a rewritten environment, so text the reader could
    // not interpret survives. If either step fails, StoredFileNeedsBackup keeps its value and the
    // next save tries again.
    if (!ReadWholeFile(path, bytes, failure) || !WriteFileAtomically(backup, bytes, failure))
        return false;
    data.StoredFileNeedsBackup = false;
    data.BackupNotice = u"The settings file could not be read completely. Its contents were "_s
                        u"kept unchanged in \""_s +
                        backup + u"\"."_s;
    return true;
}

} // namespace

QString EnvironmentFilePath() {
    return ProgramFilePath(QStringLiteral("Pollara.ini"));
}

QString EnvironmentBackupPath(const QString& environmentPath) {
    return environmentPath + u".bak"_s;
}

bool LoadEnvironmentFromBytes(const QByteArray& bytes, TEnvironmentData& data,
                              QString& errorMessage) {
    // Starting from fresh data also drops displays of an earlier load, which the reader would
    // otherwise append to.
    data = TEnvironmentData();
    TIniFile ini;
    ini.LoadFromBytes(bytes);
    QString failure;
    if (ReadEnvironment(ini, data, failure)) return true;
    errorMessage = kLoadFailure + failure;
    return false;
}

QByteArray SaveEnvironmentToBytes(const TEnvironmentData& data) {
    TIniFile ini;
    WriteEnvironment(data, ini);
    return ini.SaveToBytes();
}

bool LoadEnvironment(const QString& path, TEnvironmentData& data, QString& errorMessage) {
    data = TEnvironmentData();
    if (!QFileInfo::exists(path)) return true; // a first start: every default
    QByteArray bytes;
    QString failure;
    // The two calls report differently: ReadWholeFile fills failure, while
    // LoadEnvironmentFromBytes writes the complete errorMessage and leaves failure empty. The test
    // below therefore adds the leading sentence only for a file that could not be read from disk.
    if (ReadWholeFile(path, bytes, failure) && LoadEnvironmentFromBytes(bytes, data, errorMessage))
        return true;
    if (!failure.isEmpty()) errorMessage = kLoadFailure + failure;

    // What was not read is still in the file: keep it before any save replaces it.
    data.StoredFileNeedsBackup = true;
    // A failed copy does not change the result, which is false either way; it only changes the
    // notice and leaves the flag set for SaveEnvironment.
    QString backupFailure;
    if (!BackUpStoredFile(path, data, backupFailure))
        data.BackupNotice = u"The settings file could not be read completely, and it could not "_s
                            u"be copied to \""_s +
                            EnvironmentBackupPath(path) + u"\": "_s + backupFailure +
                            u" It will not be overwritten until it can be."_s;
    return false;
}

bool SaveEnvironment(const QString& path, TEnvironmentData& data, QString& errorMessage) {
    QString failure;
    // The copy must come before the write, which replaces the only file still holding the unread
    // settings. Once it succeeds the flag is cleared, so later saves do not replace that backup
    // with a file this program has just written.
    if (data.StoredFileNeedsBackup && !BackUpStoredFile(path, data, failure)) {
        errorMessage = kSaveFailure +
                       u"The settings file was not read completely and could "_s
                       u"not be kept in \""_s +
                       EnvironmentBackupPath(path) + u"\", so it was left unchanged. "_s + failure;
        return false;
    }
    // A failure here leaves the flag cleared if the backup was made above, since the copy already
    // holds the old contents.
    if (WriteFileAtomically(path, SaveEnvironmentToBytes(data), failure)) return true;
    errorMessage = kSaveFailure + failure;
    return false;
}

} // namespace pollara
