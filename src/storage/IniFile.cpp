/*
 * Turns the bytes of an INI file into sections held in memory, answers reads and writes by name,
 * and turns the sections back into bytes. A name table gives each name a fixed position, and the
 * values or sections lie in a parallel vector at that same position, so each newly added name must
 * be followed by exactly one push there. Names are not removed singly, which keeps positions valid
 * until Clear. Loading keeps the first of two equal keys, while a later write replaces the value
 * in place.
 */
#include "storage/IniFile.h"

#include "model/Cp1252.h"
#include "model/NumberText.h"

using namespace Qt::StringLiterals;

namespace pollara {

namespace {

// The slot index is built when the ninth name arrives.
constexpr int kLinearSearchLimit = 8;

// Folds one UTF-16 unit at a time, so a name keeps its length. ASCII letters take the short way:
// 'A' (65) becomes 97, 'a'.
char16_t Fold(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    return char16_t(QChar::toCaseFolded(char32_t(c)));
}

// Hashes the folded units, so names that SameName calls equal also have equal hashes. Both must go
// on using the same Fold, or lookups would miss names.
size_t NameHash(QStringView name) {
    size_t hash = 1469598103934665603ull; // FNV-1a
    for (QChar c : name)
        hash = (hash ^ Fold(c.unicode())) * 1099511628211ull;
    return hash;
}

bool SameName(QStringView a, QStringView b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && Fold(a[i].unicode()) != Fold(b[i].unicode())) return false;
    return true;
}

} // namespace

bool ParseIniInteger(QStringView text, int32_t& value) {
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        // "0x" and at most eight digits make ten characters, so the shift by 16 cannot push digits
        // out of the 32 bits.
        if (text.size() > 10) return false;
        uint32_t bits = 0;
        for (QChar c : text.mid(2)) {
            const int digit = c >= u'0' && c <= u'9'   ? c.unicode() - u'0'
                              : c >= u'a' && c <= u'f' ? c.unicode() - u'a' + 10
                              : c >= u'A' && c <= u'F' ? c.unicode() - u'A' + 10
                                                       : -1;
            if (digit < 0) return false;
            bits = bits * 16 + uint32_t(digit);
        }
        // "0x1F" gives 1 * 16 + 15 = 31, and "0xFFFFFFFF" gives -1.
        value = int32_t(bits);
        return true;
    }
    // Digits only after the sign: no blanks, no decimal point, no exponent.
    const bool negative = text.startsWith(u'-');
    const qsizetype start = (negative || text.startsWith(u'+')) ? 1 : 0;
    if (start == text.size()) return false;
    int64_t magnitude = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        // Checked after each digit, so the 64-bit product cannot overflow however long the text
        // is. One more than INT32_MAX is let through because "-2147483648" is valid; the same
        // digits without the minus are refused after the loop.
        if (magnitude > int64_t(INT32_MAX) + 1) return false; // out of the 32-bit range
    }
    if (!negative && magnitude > INT32_MAX) return false;
    value = int32_t(negative ? -magnitude : magnitude);
    return true;
}

// ---- TNameTable ----

int TNameTable::Find(QStringView name) const {
    return Find(name, NameHash(name));
}

int TNameTable::Find(QStringView name, size_t hash) const {
    if (m_slots.empty()) {
        for (size_t i = 0; i < m_names.size(); ++i)
            if (m_hashes[i] == hash && SameName(m_names[i], name)) return int(i);
        return -1;
    }
    // The slot count is a power of two (64, doubled as needed), so the mask does the work of a
    // remainder.
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const int i = m_slots[slot];
        // A free slot ends the search, since Index puts a name in the first free slot from its
        // starting point. Free slots must exist for this loop to end, which the half-full limit in
        // FindOrAdd ensures.
        if (i < 0) return -1;
        if (m_hashes[i] == hash && SameName(m_names[i], name)) return i;
    }
}

int TNameTable::FindOrAdd(QStringView name, const QString* held, bool& added) {
    const size_t hash = NameHash(name);
    const int found = Find(name, hash);
    added = found < 0;
    if (!added) return found;
    const int position = int(m_names.size());
    m_names.push_back(held ? *held : name.toString());
    m_hashes.push_back(hash);
    if (m_names.size() > kLinearSearchLimit) {
        // Nine names give 64 slots. The 33rd name needs 66, so the index grows to 256, the first
        // doubling that reaches 4 * 33 = 132. All names are placed anew, because the mask has
        // changed.
        if (m_slots.size() < 2 * m_names.size()) { // keep at most half the slots taken
            size_t size = 64;
            while (size < 4 * m_names.size())
                size *= 2;
            m_slots.assign(size, -1);
            for (int i = 0; i < int(m_names.size()); ++i)
                Index(i);
        } else {
            Index(position);
        }
    }
    return position;
}

void TNameTable::Index(int position) {
    const size_t mask = m_slots.size() - 1;
    size_t slot = m_hashes[position] & mask;
    while (m_slots[slot] >= 0)
        slot = (slot + 1) & mask;
    m_slots[slot] = position;
}

void TNameTable::Clear() {
    m_names.clear();
    m_hashes.clear();
    m_slots.clear();
}

// ---- TIniSection ----

const QString* TIniSection::Find(QStringView key) const {
    // The pointer leads into m_values and is good only until another key is added.
    const int i = m_keys.Find(key);
    return i >= 0 ? &m_values[i] : nullptr;
}

QString TIniSection::ReadString(QStringView key, const QString& defaultValue) const {
    const QString* value = Find(key);
    return value ? *value : defaultValue;
}

int32_t TIniSection::ReadInteger(QStringView key, int32_t defaultValue) const {
    const QString* text = Find(key);
    int32_t value = 0;
    if (text && ParseIniInteger(*text, value)) return value;
    // Only a key that is present but not a number is noted; a missing key gives the default
    // silently.
    if (text) NoteUnreadable(key);
    return defaultValue;
}

uint8_t TIniSection::ReadByte(QStringView key, uint8_t defaultValue) const {
    // "300" gives 44 and "-1" gives 255.
    return uint8_t(ReadInteger(key, defaultValue) & 0xFF);
}

bool TIniSection::ReadBool(QStringView key, bool defaultValue) const {
    return ReadInteger(key, defaultValue ? 1 : 0) != 0;
}

double TIniSection::ReadFloat(QStringView key, double defaultValue) const {
    const QString* text = Find(key);
    double value = 0;
    if (text && ParseNumber(*text, value)) return value;
    if (text) NoteUnreadable(key);
    return defaultValue;
}

void TIniSection::Write(QStringView key, const QString* heldKey, const QString& value) {
    bool added = false;
    const int i = heldKey ? m_keys.FindOrAdd(*heldKey, added) : m_keys.FindOrAdd(key, added);
    if (added)
        m_values.push_back(value);
    else
        m_values[i] = value;
}

void TIniSection::WriteInteger(QStringView key, int32_t value) {
    WriteString(key, QString::number(value));
}

void TIniSection::WriteBool(QStringView key, bool value) {
    WriteString(key, value ? u"1"_s : u"0"_s);
}

void TIniSection::WriteFloat(QStringView key, double value) {
    WriteString(key, FormatGeneralNumber(value));
}

void TIniSection::AddIfMissing(QStringView key, QStringView value) {
    bool added = false;
    m_keys.FindOrAdd(key, added);
    if (added) m_values.push_back(value.toString());
}

// ---- TIniFile ----

void TIniFile::Clear() {
    m_names.Clear();
    m_sections.clear();
}

const TIniSection* TIniFile::FindSection(QStringView name) const {
    const int i = m_names.Find(name);
    return i >= 0 ? m_sections[i].get() : nullptr;
}

const TIniSection& TIniFile::Section(QStringView name) const {
    // One shared object serves every missing section. No key is ever found in it, so reads leave
    // no note of an unreadable key behind.
    static const TIniSection empty{QString()};
    const TIniSection* section = FindSection(name);
    return section ? *section : empty;
}

TIniSection& TIniFile::Add(QStringView name, const QString* heldName) {
    bool added = false;
    const int i = heldName ? m_names.FindOrAdd(*heldName, added) : m_names.FindOrAdd(name, added);
    if (added) m_sections.push_back(std::make_unique<TIniSection>(m_names.NameAt(i)));
    return *m_sections[i];
}

void TIniFile::LoadFromBytes(const QByteArray& bytes) {
    Clear();
    // A file saved by a text editor as UTF-8 starts with a byte-order mark; without this its
    // first section line would not be recognised.
    static const QByteArray utf8Mark("\xEF\xBB\xBF");
    const QString text =
        bytes.startsWith(utf8Mark) ? QString::fromUtf8(bytes.mid(3)) : DecodeCp1252(bytes);
    TIniSection* current = nullptr; // null before the first section and inside a repeat
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QStringView line = QStringView(text).mid(pos, end - pos);
        // The line ends in CR LF, a lone CR or a lone LF.
        pos = end;
        // Two separate tests take CR LF as a single line end and still accept either character
        // alone.
        if (pos < text.size() && text[pos] == u'\r') ++pos;
        if (pos < text.size() && text[pos] == u'\n') ++pos;

        if (line.isEmpty() || line[0] == u';') continue;
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            const QStringView name = line.mid(1, line.size() - 2);
            // AddSection would return the earlier section of that name, and the repeat's keys
            // would be merged into it. Null makes the lines that follow be skipped.
            current = SectionExists(name) ? nullptr : &AddSection(name);
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (current == nullptr || equals < 0) continue;
        // Split at the first "=", so "a=b=c" gives the key "a" and the value "b=c".
        current->AddIfMissing(line.left(equals), line.mid(equals + 1));
    }
}

QByteArray TIniFile::SaveToBytes() const {
    QByteArray bytes;
    // A line break inside a value would split it and could start a section of its own.
    auto append = [&bytes](QStringView text) {
        const qsizetype start = bytes.size();
        AppendCp1252(bytes, text);
        // Only the bytes just appended are changed, so the line ends written by the loop below
        // stay intact.
        for (qsizetype i = start; i < bytes.size(); ++i)
            if (bytes[i] == '\r' || bytes[i] == '\n') bytes[i] = ' ';
    };
    for (const auto& section : m_sections) {
        bytes += '[';
        append(section->Name());
        bytes += "]\r\n";
        for (int i = 0; i < section->KeyCount(); ++i) {
            append(section->KeyAt(i));
            bytes += '=';
            append(section->ValueAt(i));
            bytes += "\r\n";
        }
        bytes += "\r\n";
    }
    return bytes;
}

} // namespace pollara
