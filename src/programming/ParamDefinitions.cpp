/*
 * Reads parameter definition records from a file or device into two lists, one per memory block,
 * and answers lookups by name from them. A load goes from the version to a file path, then through
 * fixed-size records that are sorted by name prefix. Lookups search the lists and return a copy of
 * the place, size and flags. The recorded version is tied to the lists: loading from a device
 * clears it along with them, and it is set again only after a load has succeeded.
 */
#include "programming/ParamDefinitions.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>

#include <algorithm>

namespace pollara {

namespace {

const QString kReadFailure = QStringLiteral("Cannot Initialize Parameter Definition Array.");

// Upper case of the ASCII letters only, as the unit's names are compared.
char16_t AsciiUpper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

bool SameNameIgnoringCase(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i].unicode()) != AsciiUpper(b[i].unicode())) return false;
    return true;
}

bool StartsWithIgnoringCase(const QString& name, const QString& prefix) {
    return name.size() >= prefix.size() && SameNameIgnoringCase(name.left(prefix.size()), prefix);
}

QString NameNotFoundMessage(const QString& name) {
    return QStringLiteral("Name \"") + name + QStringLiteral("\" not found.");
}

} // namespace

QString TParamDef::Name() const {
    // The length byte comes straight from the file, so it is limited here to keep the read inside
    // the 32-byte array.
    const int length = std::min<int>(NameLength, kMaxNameLength);
    return QString::fromLatin1(NameChars.data(), length);
}

// Needs all 37 bytes to be present. The offset is put together from single bytes, low one first:
// 10h 01h gives 0110h, whatever the host's byte order.
TParamDef TParamDef::FromRecord(const char* record) {
    const auto byte = [record](int at) { return uint8_t(record[at]); };
    TParamDef def;
    def.NameLength = byte(0);
    std::copy(record + 1, record + 1 + kMaxNameLength, def.NameChars.begin());
    def.Offset = uint16_t(byte(33) | (byte(34) << 8));
    def.Size = byte(35);
    def.Flags = byte(36);
    return def;
}

TParamBlock BlockOfParameterName(const QString& name) {
    if (StartsWithIgnoringCase(name, QStringLiteral("SYSTEM"))) return TParamBlock::System;
    if (StartsWithIgnoringCase(name, QStringLiteral("USERSETUP"))) return TParamBlock::UserSetup;
    return TParamBlock::None;
}

QString ParamsFileName(const TParamVersion& version) {
    return QStringLiteral("params.") + QString::number(version.Major) +
           QString::number(version.Minor) + QString::number(version.Release);
}

namespace {
QString FileInDirectory(const QString& directory, const QString& fileName) {
    // An empty directory gets no slash, which would turn the name into a path at the root; the
    // bare file name is then relative to the current directory.
    QString dir = directory.trimmed();
    if (!dir.isEmpty() && !dir.endsWith(u'/')) dir += u'/';
    return dir + fileName;
}
} // namespace

QString ParamsFilePath(const QString& directory, const TParamVersion& version) {
    // An installed program keeps its definition files beside the executable while each
    // user's environment lives in a home folder of their own.
    const QString programFolder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return ParamsFilePath(directory, version, programFolder);
}

QString ParamsFilePath(const QString& directory, const TParamVersion& version,
                       const QString& fallbackDirectory) {
    const QString path = FileInDirectory(directory, ParamsFileName(version));
    if (fallbackDirectory.trimmed().isEmpty() || QFile::exists(path)) return path;
    const QString fallback = FileInDirectory(fallbackDirectory, ParamsFileName(version));
    return QFile::exists(fallback) ? fallback : path;
}

TParamFileNotFound::TParamFileNotFound(const QString& fileName)
    : std::runtime_error(
          (QStringLiteral("Parameter File \"") + fileName + QStringLiteral("\" not found."))
              .toStdString()) {}

bool TParamDefinitions::LoadParameterDefinitions(const QString& fileName, QString& message) {
    QFile file(fileName);
    // Thrown before the device overload is called, because that one begins by clearing the lists;
    // this keeps the earlier definitions intact when the file cannot be opened.
    if (!file.open(QIODevice::ReadOnly)) throw TParamFileNotFound(fileName);
    return LoadParameterDefinitions(file, message);
}

bool TParamDefinitions::LoadForVersion(const QString& directory, const TParamVersion& version,
                                       QString& failure) {
    QString message;
    try {
        if (LoadParameterDefinitions(ParamsFilePath(directory, version), message)) {
            // Set after the load because loading resets it. A file that cannot be opened leaves
            // the former version and definitions together, while a failed read leaves neither.
            LoadedParamsVersion = version;
            return true;
        }
    } catch (const std::exception& error) {
        message = QString::fromLocal8Bit(error.what());
    }
    failure = kParamFileFailure + message;
    return false;
}

bool TParamDefinitions::LoadParameterDefinitions(QIODevice& device, QString& message) {
    // Cleared before the lists change, so a load that fails halfway cannot leave a version next to
    // definitions that are gone.
    LoadedParamsVersion.reset();
    SystemDefs.clear();
    UserSetupDefs.clear();
    char record[TParamDef::kRecordSize];
    for (;;) {
        const qint64 got = device.read(record, TParamDef::kRecordSize);
        if (got < 0) {
            SystemDefs.clear();
            UserSetupDefs.clear();
            message = kReadFailure;
            return false;
        }
        if (got < TParamDef::kRecordSize) break; // a short tail is not a record
        const TParamDef def = TParamDef::FromRecord(record);
        std::vector<TParamDef>* list = nullptr;
        switch (BlockOfParameterName(def.Name())) {
        case TParamBlock::System:
            list = &SystemDefs;
            break;
        case TParamBlock::UserSetup:
            list = &UserSetupDefs;
            break;
        case TParamBlock::None:
            // Continues the record loop, not the switch, so `list` is never null past this point.
            continue;
        }
        // The 1024th record of a block is still accepted and the next one fails the load. Valid
        // indexes therefore stay at 1023 or below, which GetParameterDefinition relies on.
        if (int(list->size()) >= kCapacity) {
            // More entries than a block can have: this is not a definition file that any
            // unit's firmware belongs to, and half of it would only mislead.
            SystemDefs.clear();
            UserSetupDefs.clear();
            message = kReadFailure;
            return false;
        }
        list->push_back(def);
    }
    return true;
}

uint16_t TParamDefinitions::FindParameter(const QString& name, QString* lastMessage) const {
    for (const std::vector<TParamDef>* list : {&SystemDefs, &UserSetupDefs}) {
        // The search is linear and the first match wins, so of two records with the same name the
        // later one is never found.
        for (size_t i = 0; i < list->size(); ++i)
            if (SameNameIgnoringCase((*list)[i].Name(), name)) return uint16_t(i);
    }
    if (lastMessage) *lastMessage = NameNotFoundMessage(name);
    return kNotFound;
}

TParamLookup TParamDefinitions::GetParameterDefinition(const QString& name,
                                                       QString* lastMessage) const {
    TParamLookup lookup;
    const uint16_t index = FindParameter(name, lastMessage);
    // kNotFound is 65535, far above the highest valid index of 1023, so this one test also catches
    // a failed search. The lookup returned then still has Found false.
    if (index > kCapacity - 1) return lookup;
    // The index does not say which list it came from. The prefix does, because loading sorted the
    // records by the same function and a matching name has the same prefix.
    const TParamBlock block = BlockOfParameterName(name);
    const std::vector<TParamDef>* list = block == TParamBlock::System      ? &SystemDefs
                                         : block == TParamBlock::UserSetup ? &UserSetupDefs
                                                                           : nullptr;
    if (!list || index >= list->size()) return lookup;
    const TParamDef& def = (*list)[index];
    lookup.Found = true;
    lookup.Index = index;
    lookup.Offset = def.Offset;
    lookup.Size = def.Size;
    lookup.Flags = def.Flags;
    lookup.Block = block;
    return lookup;
}

} // namespace pollara
