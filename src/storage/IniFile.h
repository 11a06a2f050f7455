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
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace pollara {

// Integer value form: decimal with an optional sign, or hexadecimal after "0x"/"0X"
// (up to eight digits, taken as a 32-bit pattern). False for anything else.
bool ParseIniInteger(QStringView text, int32_t& value);

// Names compared without regard to letter case (each UTF-16 unit case-folded), kept in the
// order they were added. Small tables are searched in turn; larger ones through an
// open-addressing index of positions, so a file of thousands of sections stays fast.
class TNameTable {
  public:
    // Position of the name, or -1.
    int Find(QStringView name) const;
    // Position of the name, added at the end when it is new.
    int FindOrAdd(QStringView name, bool& added) { return FindOrAdd(name, nullptr, added); }
    // The same for a name already held as a string, which is then shared, not copied.
    int FindOrAdd(const QString& name, bool& added) { return FindOrAdd(name, &name, added); }
    const QString& NameAt(int position) const { return m_names[position]; }
    int Size() const { return int(m_names.size()); }
    void Clear();

  private:
    int Find(QStringView name, size_t hash) const;
    int FindOrAdd(QStringView name, const QString* held, bool& added);
    void Index(int position);

    std::vector<QString> m_names;
    std::vector<size_t> m_hashes;
    std::vector<int> m_slots; // empty while the table is small; -1 marks a free slot
};

class TIniSection {
  public:
    explicit TIniSection(QString name) : m_name(std::move(name)) {}

    const QString& Name() const { return m_name; }
    bool ValueExists(QStringView key) const { return m_keys.Find(key) >= 0; }

    QString ReadString(QStringView key, const QString& defaultValue) const;
    int32_t ReadInteger(QStringView key, int32_t defaultValue) const;
    // An integer kept in one byte: its low 8 bits.
    uint8_t ReadByte(QStringView key, uint8_t defaultValue) const;
    // An integer; any non-zero integer is true.
    bool ReadBool(QStringView key, bool defaultValue) const;
    // A number in the general number form ("." as the decimal point).
    double ReadFloat(QStringView key, double defaultValue) const;

    // Replaces the value of an existing key (keeping its place) or appends the key.
    void WriteString(QStringView key, const QString& value) { Write(key, nullptr, value); }
    void WriteString(const QString& key, const QString& value) { Write(key, &key, value); }
    void WriteInteger(QStringView key, int32_t value);
    void WriteBool(QStringView key, bool value);
    void WriteFloat(QStringView key, double value);

    // The first key read as a number (ReadInteger, ReadByte, ReadBool, ReadFloat) whose text
    // is none, so that its default was given instead; empty when every such read found a
    // number. A loader that must not lose a value looks here.
    const QString& UnreadableKey() const { return m_unreadableKey; }

    // The keys in file order.
    int KeyCount() const { return m_keys.Size(); }
    const QString& KeyAt(int i) const { return m_keys.NameAt(i); }
    const QString& ValueAt(int i) const { return m_values[i]; }

  private:
    friend class TIniFile;
    // Adds a key read from the file unless it is already there.
    void AddIfMissing(QStringView key, QStringView value);
    void Write(QStringView key, const QString* heldKey, const QString& value);
    const QString* Find(QStringView key) const;

    void NoteUnreadable(QStringView key) const {
        if (m_unreadableKey.isEmpty()) m_unreadableKey = key.toString();
    }

    QString m_name;
    TNameTable m_keys;
    std::vector<QString> m_values;   // by key position
    mutable QString m_unreadableKey; // reads are notes, not changes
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

    bool SectionExists(QStringView name) const { return m_names.Find(name) >= 0; }
    // The section, or null.
    const TIniSection* FindSection(QStringView name) const;
    // The section, or an empty one when the file has none of that name (every read gives
    // its default).
    const TIniSection& Section(QStringView name) const;
    // The section, appended when it is new.
    TIniSection& AddSection(QStringView name) { return Add(name, nullptr); }
    TIniSection& AddSection(const QString& name) { return Add(name, &name); }
    const std::vector<std::unique_ptr<TIniSection>>& Sections() const { return m_sections; }

    QString ReadString(QStringView section, QStringView key, const QString& def) const {
        return Section(section).ReadString(key, def);
    }
    int32_t ReadInteger(QStringView section, QStringView key, int32_t def) const {
        return Section(section).ReadInteger(key, def);
    }
    bool ReadBool(QStringView section, QStringView key, bool def) const {
        return Section(section).ReadBool(key, def);
    }
    double ReadFloat(QStringView section, QStringView key, double def) const {
        return Section(section).ReadFloat(key, def);
    }
    void WriteString(QStringView section, QStringView key, const QString& value) {
        AddSection(section).WriteString(key, value);
    }
    void WriteInteger(QStringView section, QStringView key, int32_t value) {
        AddSection(section).WriteInteger(key, value);
    }
    void WriteBool(QStringView section, QStringView key, bool value) {
        AddSection(section).WriteBool(key, value);
    }
    void WriteFloat(QStringView section, QStringView key, double value) {
        AddSection(section).WriteFloat(key, value);
    }

  private:
    TIniSection& Add(QStringView name, const QString* heldName);

    TNameTable m_names; // section names, by position
    std::vector<std::unique_ptr<TIniSection>> m_sections;
};

} // namespace pollara
