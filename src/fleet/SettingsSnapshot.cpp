/*
 * Writes a settings snapshot as JSON and reads it back with strict checks. SnapshotFields fills a
 * display's field list from its record; WriteSnapshotFile saves the text SnapshotToJson makes, and
 * ReadSnapshotFile passes a file's bytes to SnapshotFromJson. Reading goes down from the root to
 * DisplayFrom, FieldFrom and BlockAt, with the place in the file handed along for the message. The
 * first problem is thrown as a Refusal and caught in SnapshotFromJson, so the checking helpers
 * have to be called inside its try block. A change to the writer's keys needs the same change in
 * the reader.
 */
#include "fleet/SettingsSnapshot.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <array>

namespace pollara {

namespace {

// The position is the type's number: "counting" is 0, "production" is 6. The words stand in saved
// files, so changing a word makes those files unreadable, and changing the order gives their
// displays another type.
const std::array<const char*, kAcqTypeCount> kTypeKeys = {
    "counting", "rate", "timer", "clock", "parallel", "analog", "production"};

// A memory block is at most this long (the session's image).
constexpr qsizetype kMaxBlockBytes = 0x400;

// What went wrong where, for the reader's message.
struct Refusal {
    QString Text;
};

// Never returns, so callers use the value after it without an else. Place and problem are joined
// into a text such as: displays[2].fields[0].field is missing.
[[noreturn]] void Refuse(const QString& where, const QString& what) {
    throw Refusal{where + u' ' + what};
}

QJsonObject ObjectAt(const QJsonValue& value, const QString& where) {
    if (!value.isObject()) Refuse(where, QStringLiteral("is not an object"));
    return value.toObject();
}

// `required` false excuses an absent key with an empty text; a key that is there but holds a
// number or null is still refused.
QString TextAt(const QJsonObject& object, const char* key, const QString& where,
               bool required = true) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() && !required) return {};
    if (!value.isString())
        Refuse(where + u'.' + QLatin1String(key), value.isUndefined()
                                                      ? QStringLiteral("is missing")
                                                      : QStringLiteral("is not a text"));
    return value.toString();
}

// No conversion: 1 or the text "true" is refused.
bool FlagAt(const QJsonObject& object, const char* key, const QString& where) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isBool())
        Refuse(where + u'.' + QLatin1String(key), value.isUndefined()
                                                      ? QStringLiteral("is missing")
                                                      : QStringLiteral("is not true or false"));
    return value.toBool();
}

QByteArray BlockAt(const QJsonObject& blocks, const char* key, const QString& where) {
    // An absent block is read as an empty one.
    const QString text = TextAt(blocks, key, where, false);
    static const QRegularExpression hex(QStringLiteral("^([0-9a-fA-F]{2})*$"));
    const QString place = where + u'.' + QLatin1String(key);
    // fromHex skips characters it does not know, so the text is checked first; an odd number of
    // digits such as "0a1" is refused too.
    if (!hex.match(text).hasMatch()) Refuse(place, QStringLiteral("is not hexadecimal bytes"));
    // Two digits make a byte, so up to 2048 digits pass.
    if (text.size() / 2 > kMaxBlockBytes)
        Refuse(place,
               QStringLiteral("is longer than a memory block (%1 bytes)").arg(kMaxBlockBytes));
    return QByteArray::fromHex(text.toLatin1());
}

// Three groups of one to three digits: "1.20.3" passes, "1.20" does not. The size of the numbers
// is not checked, so 999 is accepted.
bool IsVersionText(const QString& text) {
    static const QRegularExpression version(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    return version.match(text).hasMatch();
}

TSnapshotField FieldFrom(const QJsonValue& value, const QString& where) {
    const QJsonObject object = ObjectAt(value, where);
    TSnapshotField field;
    field.Field = TextAt(object, "field", where);
    if (!FindPageField(field.Field))
        Refuse(where + QStringLiteral(".field"),
               QStringLiteral("\"%1\" is not one of %2").arg(field.Field, PageFieldNameList()));
    field.Label = TextAt(object, "label", where);
    field.Text = TextAt(object, "text", where);
    field.Value = TextAt(object, "value", where);
    field.Editable = FlagAt(object, "editable", where);
    return field;
}

TDisplaySnapshot DisplayFrom(const QJsonValue& value, const QString& where) {
    const QJsonObject object = ObjectAt(value, where);
    TDisplaySnapshot display;
    display.Address = TextAt(object, "address", where);
    // Trimmed for this test only: the address is kept as it stands in the file.
    if (display.Address.trimmed().isEmpty())
        Refuse(where + QStringLiteral(".address"), QStringLiteral("is empty"));
    display.Name = TextAt(object, "name", where);
    const QString type = TextAt(object, "type", where);
    display.Type = DisplayTypeFromKey(type);
    // DisplayTypeFromKey also takes a type's number; the file needs the word, so a single digit
    // such as "3" is refused.
    if (display.Type < 0 || type.size() == 1)
        Refuse(where + QStringLiteral(".type"),
               QStringLiteral("\"%1\" is not a display type").arg(type));
    display.Read = FlagAt(object, "read", where);
    // For a display that was not read, firmware, definitions, fields and blocks stay empty and are
    // not looked at.
    if (!display.Read) {
        display.Reason = TextAt(object, "reason", where);
        return display;
    }
    display.Firmware = TextAt(object, "firmware", where);
    if (!IsVersionText(display.Firmware))
        Refuse(where + QStringLiteral(".firmware"),
               QStringLiteral("\"%1\" is not a version").arg(display.Firmware));
    const QString definitionsWhere = where + QStringLiteral(".definitions");
    const QJsonObject definitions =
        ObjectAt(object.value(QStringLiteral("definitions")), definitionsWhere);
    display.DefinitionsVersion = TextAt(definitions, "version", definitionsWhere);
    if (!IsVersionText(display.DefinitionsVersion))
        Refuse(definitionsWhere + QStringLiteral(".version"), QStringLiteral("is not a version"));
    // Taken as any text, an empty one included; its form is not checked.
    display.DefinitionsDigest = TextAt(definitions, "digest", definitionsWhere);
    const QJsonValue fields = object.value(QStringLiteral("fields"));
    if (!fields.isArray())
        Refuse(where + QStringLiteral(".fields"), QStringLiteral("is not a list"));
    const QJsonArray list = fields.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString fieldWhere = where + QStringLiteral(".fields[%1]").arg(i);
        display.Fields.push_back(FieldFrom(list[i], fieldWhere));
        // The new field is in the list already, so the loop stops one short of it. FieldFrom lets
        // through the 7 known names, so the eighth entry at the latest is a repeat.
        for (qsizetype j = 0; j + 1 < qsizetype(display.Fields.size()); ++j)
            if (display.Fields[size_t(j)].Field == display.Fields.back().Field)
                Refuse(fieldWhere,
                       QStringLiteral("repeats the field ") + display.Fields.back().Field);
    }
    const QString blocksWhere = where + QStringLiteral(".blocks");
    const QJsonObject blocks = ObjectAt(object.value(QStringLiteral("blocks")), blocksWhere);
    display.SystemBlock = BlockAt(blocks, "SYSTEM", blocksWhere);
    display.UserSetupBlock = BlockAt(blocks, "USERSETUP", blocksWhere);
    return display;
}

} // namespace

// Null when the snapshot lacks the field. The pointer goes into Fields and is good until that
// vector changes.
const TSnapshotField* TDisplaySnapshot::FindField(const QString& field) const {
    for (const TSnapshotField& entry : Fields)
        if (entry.Field == field) return &entry;
    return nullptr;
}

// The address has to match character for character: "1" does not find "01".
const TDisplaySnapshot* TSettingsSnapshot::FindDisplay(const QString& address) const {
    for (const TDisplaySnapshot& display : Displays)
        if (display.Address == address) return &display;
    return nullptr;
}

// Empty for a number outside the table; DisplayFrom refuses such a text, so a snapshot to be saved
// needs a known type.
QString DisplayTypeKey(int type) {
    return type >= 0 && type < kAcqTypeCount ? QLatin1String(kTypeKeys[size_t(type)]) : QString();
}

// Case and outer blanks do not matter: "Timer", " timer " and "2" give 2; a text that fits no type
// gives -1.
int DisplayTypeFromKey(const QString& key) {
    const QString lower = key.trimmed().toLower();
    for (int type = 0; type < kAcqTypeCount; ++type)
        if (lower == QLatin1String(kTypeKeys[size_t(type)]) || lower == QString::number(type))
            return type;
    return -1;
}

// Name and label are copied as text, so the snapshot does not depend on the page's table.
std::vector<TSnapshotField> SnapshotFields(const TTarsaSeriesDisplayFields& display) {
    std::vector<TSnapshotField> fields;
    for (const TShownField& shown : ShownSettings(display))
        fields.push_back({QLatin1String(shown.Name->Name), *shown.Name->Label, shown.Text,
                          shown.Value, shown.Editable});
    return fields;
}

QByteArray SnapshotToJson(const TSettingsSnapshot& snapshot) {
    QJsonArray displays;
    for (const TDisplaySnapshot& display : snapshot.Displays) {
        QJsonObject object{{"address", display.Address},
                           {"name", display.Name},
                           {"type", DisplayTypeKey(display.Type)},
                           {"read", display.Read}};
        if (!display.Read) {
            object.insert("reason", display.Reason);
        } else {
            object.insert("firmware", display.Firmware);
            object.insert("definitions", QJsonObject{{"version", display.DefinitionsVersion},
                                                     {"digest", display.DefinitionsDigest}});
            QJsonArray fields;
            for (const TSnapshotField& field : display.Fields)
                fields.append(QJsonObject{{"field", field.Field},
                                          {"label", field.Label},
                                          {"text", field.Text},
                                          {"value", field.Value},
                                          {"editable", field.Editable}});
            object.insert("fields", fields);
            object.insert(
                "blocks",
                QJsonObject{{"SYSTEM", QString::fromLatin1(display.SystemBlock.toHex())},
                            {"USERSETUP", QString::fromLatin1(display.UserSetupBlock.toHex())}});
        }
        displays.append(object);
    }
    // The time goes out in UTC without milliseconds: 10:15:30.250 at +02:00 becomes 08:15:30Z.
    const QJsonObject root{{"format", kSnapshotFormatName},
                           {"version", kSnapshotFormatVersion},
                           {"taken", snapshot.Taken.toUTC().toString(Qt::ISODate)},
                           {"displays", displays}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// `snapshot` is assigned only after every check has passed, so a failed read leaves it as it was;
// `error` is set on failure alone.
bool SnapshotFromJson(const QByteArray& json, TSettingsSnapshot& snapshot, QString& error) {
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError) {
        error = QStringLiteral("not valid JSON at byte %1 (%2)")
                    .arg(parse.offset)
                    .arg(parse.errorString());
        return false;
    }
    try {
        if (!document.isObject())
            Refuse(QStringLiteral("the file"), QStringLiteral("is not a JSON object"));
        const QJsonObject root = document.object();
        // Checked before the version, so that some other JSON file is called not a snapshot rather
        // than one of a wrong version.
        if (root.value(QStringLiteral("format")).toString() != kSnapshotFormatName)
            throw Refusal{QStringLiteral("not a settings snapshot (its \"format\" is not \"") +
                          kSnapshotFormatName + QStringLiteral("\")")};
        const QJsonValue version = root.value(QStringLiteral("version"));
        // toInt gives 0 for a number that is not whole or does not fit an int: 1.5 is compared
        // with 0 and refused, 1.0 passes.
        if (!version.isDouble() || version.toDouble() != double(version.toInt()))
            Refuse(QStringLiteral("version"), QStringLiteral("is not a whole number"));
        if (version.toInt() != kSnapshotFormatVersion)
            throw Refusal{
                QStringLiteral("snapshot format version %1; this program reads version %2")
                    .arg(version.toInt())
                    .arg(kSnapshotFormatVersion)};
        TSettingsSnapshot read;
        const QString taken = TextAt(root, "taken", QStringLiteral("the file"));
        read.Taken = QDateTime::fromString(taken, Qt::ISODate);
        if (!read.Taken.isValid())
            Refuse(QStringLiteral("taken"),
                   QStringLiteral("\"%1\" is not a date and time").arg(taken));
        // Whole seconds, in UTC, as the writer writes them.
        read.Taken = read.Taken.toUTC();
        // A fraction is cut, not rounded: 30.750 seconds become 30.
        read.Taken = read.Taken.addMSecs(-read.Taken.time().msec());
        const QJsonValue displays = root.value(QStringLiteral("displays"));
        if (!displays.isArray())
            Refuse(QStringLiteral("displays"), QStringLiteral("is not a list"));
        const QJsonArray list = displays.toArray();
        QSet<QString> addresses;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString where = QStringLiteral("displays[%1]").arg(i);
            read.Displays.push_back(DisplayFrom(list[i], where));
            const QString& address = read.Displays.back().Address;
            // FindDisplay gives the first match, so a second display with the same address could
            // not be reached through it.
            if (addresses.contains(address))
                Refuse(where, QStringLiteral("repeats the address ") + address);
            addresses.insert(address);
        }
        snapshot = std::move(read);
        return true;
    } catch (const Refusal& refusal) {
        error = refusal.Text;
        return false;
    }
}

bool ReadSnapshotFile(const QString& path, TSettingsSnapshot& snapshot, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    if (file.size() > kSnapshotMaxBytes) {
        error = path + QStringLiteral(": too large for a settings snapshot");
        return false;
    }
    // The cap holds even if the file grows after its size was taken.
    const QByteArray bytes = file.read(kSnapshotMaxBytes + 1);
    if (!SnapshotFromJson(bytes, snapshot, error)) {
        error = path + QStringLiteral(": ") + error;
        return false;
    }
    return true;
}

bool WriteSnapshotFile(const QString& path, const TSettingsSnapshot& snapshot, QString& error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // The result is not looked at here: QSaveFile remembers a failed write, and commit then
    // returns false. The bytes go to a temporary file that commit puts in place of the target, so
    // a failure leaves an existing file as it was.
    file.write(SnapshotToJson(snapshot));
    if (!file.commit()) {
        error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

} // namespace pollara
