#pragma once
// A snapshot of displays' settings and its file: per display its address, name, type,
// firmware version and parameter definitions, every field of the settings page with its text,
// and the bytes of the two memory blocks read. The file is JSON in UTF-8, versioned
// (docs/settings-snapshots.md); the reader refuses anything that is not such a file with a
// message that says where it goes wrong.
//
//     TSettingsSnapshot snapshot;
//     QString error;
//     if (!ReadSnapshotFile(path, snapshot, error)) report(error);   // nothing else happens
#include "fleet/PageFields.h"
#include "model/AcqDisplay.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace pollara {

constexpr int kSnapshotFormatVersion = 1;
inline const QString kSnapshotFormatName = QStringLiteral("pollara-settings-snapshot");
// A larger file is refused before it is parsed.
constexpr qint64 kSnapshotMaxBytes = 64 * 1024 * 1024;

struct TSnapshotField {
    QString Field; // the name pollara-cli write gives it: "preset1"
    QString Label; // the page's label: "Preset 1"
    QString Text;  // as the page shows it
    QString Value; // in the unit's form
    bool Editable = false;
    bool operator==(const TSnapshotField&) const = default;
};

struct TDisplaySnapshot {
    QString Address;
    QString Name;
    int Type = 0; // 0 counting .. 6 production
    bool Read = false;
    QString Reason;             // why it was not read
    QString Firmware;           // "1.3.3"; empty when not read
    QString DefinitionsVersion; // the version whose definition file was used
    QString DefinitionsDigest;  // of the definitions' records (DefinitionsDigest())
    std::vector<TSnapshotField> Fields;
    QByteArray SystemBlock;
    QByteArray UserSetupBlock;

    const TSnapshotField* FindField(const QString& field) const;
    bool operator==(const TDisplaySnapshot&) const = default;
};

struct TSettingsSnapshot {
    QDateTime Taken; // UTC
    std::vector<TDisplaySnapshot> Displays;

    const TDisplaySnapshot* FindDisplay(const QString& address) const;
    bool operator==(const TSettingsSnapshot&) const = default;
};

// The type's name in snapshots and on the command line: "counting", "rate", "timer",
// "clock", "parallel", "analog", "production".
QString DisplayTypeKey(int type);
// -1 when the text is none of them (or of the numbers 0..6).
int DisplayTypeFromKey(const QString& key);

// The display's page fields, as read into its record.
std::vector<TSnapshotField> SnapshotFields(const TTarsaSeriesDisplayFields& display);

QByteArray SnapshotToJson(const TSettingsSnapshot& snapshot);
// False, with the reason, when `json` is not a snapshot this program reads.
bool SnapshotFromJson(const QByteArray& json, TSettingsSnapshot& snapshot, QString& error);

// The file's reader: false with "FILE: ..." when it cannot be read or is not valid.
bool ReadSnapshotFile(const QString& path, TSettingsSnapshot& snapshot, QString& error);
// Writes the file atomically (the old file, if any, or the new one, never a part).
bool WriteSnapshotFile(const QString& path, const TSettingsSnapshot& snapshot, QString& error);

} // namespace pollara
