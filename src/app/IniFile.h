#pragma once
// An INI text kept in memory: sections of key=value lines.
//
// Reading: CR LF, a lone CR or a lone LF ends a line. A line "[" name "]" starts a section;
// any other line with an "=" is key "=" value, the value taken as it stands (no trimming,
// quoting or escapes); lines without "=", empty lines, lines starting with ";" and lines before
// the first section are ignored. Section names and keys are compared without regard to letter
// case; when a section or a key occurs twice, the first occurrence wins (a repeated section is
// ignored as a whole).
// Writing: every section in the order it was first written, its keys in the order each was
// first written, then an empty line; every line ends in CR LF. On disk the text is Windows-1252.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace pollara {

// Integer value form: decimal with an optional sign, or hexadecimal after "0x"/"0X"
// (up to eight digits, taken as a 32-bit pattern). False for anything else.
bool ParseIniInteger(const QString& text, int32_t& value);

class TIniSection {
public:
    explicit TIniSection(QString name) : m_name(std::move(name)) {}

    const QString& Name() const { return m_name; }
    bool ValueExists(const QString& key) const { return Find(key) >= 0; }

    QString ReadString(const QString& key, const QString& defaultValue) const;
    int32_t ReadInteger(const QString& key, int32_t defaultValue) const;
    // An integer kept in one byte: its low 8 bits.
    uint8_t ReadByte(const QString& key, uint8_t defaultValue) const;
    // An integer; any non-zero integer is true.
    bool ReadBool(const QString& key, bool defaultValue) const;
    // A number in the general number form ("." as the decimal point).
    double ReadFloat(const QString& key, double defaultValue) const;

    // Replaces the value of an existing key (keeping its place) or appends the key.
    void WriteString(const QString& key, const QString& value);
    void WriteInteger(const QString& key, int32_t value);
    void WriteBool(const QString& key, bool value);
    void WriteFloat(const QString& key, double value);

    struct Entry {
        QString Key;
        QString Value;
    };
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    friend class TIniFile;
    int Find(const QString& key) const;
    // Appends a key read from the file unless it is already there.
    void AddIfMissing(const QString& key, const QString& value);

    QString m_name;
    std::vector<Entry> m_entries;
    QHash<QString, int> m_index; // lower-cased key -> entry
};

class TIniFile {
public:
    TIniFile() = default;
    TIniFile(TIniFile&&) = default;
    TIniFile& operator=(TIniFile&&) = default;

    // Replaces everything held by the text of a file (Windows-1252 bytes).
    void LoadFromBytes(const QByteArray& bytes);
    // The whole text as Windows-1252 bytes, lines ending in CR LF.
    QByteArray SaveToBytes() const;
    void Clear();

    bool SectionExists(const QString& name) const { return FindSection(name) != nullptr; }
    // The section, or null.
    const TIniSection* FindSection(const QString& name) const;
    // The section, or an empty one when the file has none of that name (every read gives
    // its default).
    const TIniSection& Section(const QString& name) const;
    // The section, appended when it is new.
    TIniSection& AddSection(const QString& name);
    const std::vector<std::unique_ptr<TIniSection>>& Sections() const { return m_sections; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const {
        return Section(section).ReadString(key, def);
    }
    int32_t ReadInteger(const QString& section, const QString& key, int32_t def) const {
        return Section(section).ReadInteger(key, def);
    }
    bool ReadBool(const QString& section, const QString& key, bool def) const {
        return Section(section).ReadBool(key, def);
    }
    double ReadFloat(const QString& section, const QString& key, double def) const {
        return Section(section).ReadFloat(key, def);
    }
    void WriteString(const QString& section, const QString& key, const QString& value) {
        AddSection(section).WriteString(key, value);
    }
    void WriteInteger(const QString& section, const QString& key, int32_t value) {
        AddSection(section).WriteInteger(key, value);
    }
    void WriteBool(const QString& section, const QString& key, bool value) {
        AddSection(section).WriteBool(key, value);
    }
    void WriteFloat(const QString& section, const QString& key, double value) {
        AddSection(section).WriteFloat(key, value);
    }

private:
    std::vector<std::unique_ptr<TIniSection>> m_sections;
    QHash<QString, int> m_index; // lower-cased name -> section
};

} // namespace pollara
