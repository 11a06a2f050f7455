#pragma once
// Parameter definition files: where each setting lies in a unit's SYSTEM and USERSETUP
// memory blocks, per firmware version. One file per version, "params." followed by the
// three version numbers (1.3.3: "params.133", 1.10.0: "params.1100"), beside the program.
//
// The file is a run of 37-byte records with no header: a name length (0..32), 32 name
// characters, the value's offset in its block (16 bits, little-endian), its size in bytes
// and its flags (2: text, 4: fixed-length text). A name beginning with "SYSTEM" (any case)
// belongs to the SYSTEM block, one beginning with "USERSETUP" to the USERSETUP block; other
// records are skipped, and trailing bytes that do not fill a record are ignored.
//
// Typical use, when a display whose version is known is shown:
//
//     TParamDefinitions& defs = session.Definitions;          // the program's one set
//     const TParamVersion version{d.MajorVersion, d.MinorRevision, d.RevisionRelease};
//     QString message;
//     if (!defs.LoadParameterDefinitions(ParamsFilePath(ProgramHome(), version), message))
//         warn("Unable to initialize the parameter file definitions: " + message);
//     else
//         defs.LoadedParamsVersion = version;
//
// A missing file throws TParamFileNotFound (a std::runtime_error with the user's text), which
// the caller's guard shows like any other failure; the definitions loaded before stay.
#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

class QIODevice;

namespace pollara {

// One record exactly as read from the file.
struct TParamDef {
    static constexpr int kRecordSize = 37;
    static constexpr int kMaxNameLength = 32;
    static constexpr uint8_t kFlagText = 2;
    static constexpr uint8_t kFlagFixedText = 4;

    uint8_t NameLength = 0;
    std::array<char, kMaxNameLength> NameChars{}; // padding beyond NameLength as read
    uint16_t Offset = 0;
    uint8_t Size = 0;
    uint8_t Flags = 0;

    // The valid characters of the name (a length byte above 32 counts as 32).
    QString Name() const;
    // The record decoded from its 37 bytes.
    static TParamDef FromRecord(const char* record);
};

enum class TParamBlock { None, System, UserSetup };

// The block a parameter name belongs to, by its prefix, case ignored.
TParamBlock BlockOfParameterName(const QString& name);

// Firmware version of a definition file.
struct TParamVersion {
    uint8_t Major = 0;
    uint8_t Minor = 0;
    uint8_t Release = 0;

    bool operator==(const TParamVersion&) const = default;
};

// "params.133" for 1.3.3, "params.1100" for 1.10.0.
QString ParamsFileName(const TParamVersion& version);
// That file in a directory (blanks around the directory text are ignored). When the directory
// has no such file but the executable's directory has, that one (an installed program whose
// home is a user's folder); with neither, the path in the directory, for the message.
QString ParamsFilePath(const QString& directory, const TParamVersion& version);
// The same with the second place to look given.
QString ParamsFilePath(const QString& directory, const TParamVersion& version,
                       const QString& fallbackDirectory);

inline const QString kParamFileFailure =
    QStringLiteral("Unable to initialize the parameter file definitions: ");

// Raised when a definition file cannot be opened:
// Parameter File "<the file name as passed>" not found.
class TParamFileNotFound : public std::runtime_error {
  public:
    explicit TParamFileNotFound(const QString& fileName);
};

// What GetParameterDefinition finds.
struct TParamLookup {
    bool Found = false;
    uint16_t Index = 0xFFFF; // position in the block's list
    uint16_t Offset = 0;
    uint16_t Size = 0;
    uint16_t Flags = 0;
    TParamBlock Block = TParamBlock::None;
};

class TParamDefinitions {
  public:
    static constexpr int kCapacity = 0x400; // entries per list
    static constexpr uint16_t kNotFound = 0xFFFF;

    // Replaces the definitions with those of the file. Throws TParamFileNotFound when it cannot
    // be opened (nothing changes). A read error, or more than kCapacity records of one block,
    // leaves no definitions, sets `message` and returns false.
    bool LoadParameterDefinitions(const QString& fileName, QString& message);
    // The same from an open device (the whole rest of it is read).
    bool LoadParameterDefinitions(QIODevice& device, QString& message);
    // Loads the definitions of a display's firmware version from the program's directory and
    // records that version. False with the user's text ("Unable to initialize the parameter
    // file definitions: " and the reason) when the file is missing or unreadable; the window
    // shows it as a warning, pollara-cli as its error.
    bool LoadForVersion(const QString& directory, const TParamVersion& version, QString& failure);

    // Index of the named parameter in its list (SYSTEM list first), case ignored; kNotFound
    // when neither list has it, and then `lastMessage` (if given) becomes
    // Name "<name>" not found.
    uint16_t FindParameter(const QString& name, QString* lastMessage = nullptr) const;

    // The named parameter's place, size and flags.
    TParamLookup GetParameterDefinition(const QString& name, QString* lastMessage = nullptr) const;

    int SystemDefCount() const { return int(SystemDefs.size()); }
    int UserSetupDefCount() const { return int(UserSetupDefs.size()); }

    // In file order.
    std::vector<TParamDef> SystemDefs;
    std::vector<TParamDef> UserSetupDefs;

    // The version whose definitions are loaded; none once a load replaced them (whoever
    // loads a file for a display sets it when the load succeeded), so it never names a
    // version whose layout is not the one loaded.
    std::optional<TParamVersion> LoadedParamsVersion;
};

} // namespace pollara
