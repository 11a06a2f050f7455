/*
 * Turns INI text into sections of entries and back, keeping their order. Sections and entries each
 * sit in a vector, with a hash from the lower-cased name to its position; nothing is removed
 * singly, so a stored position holds until the whole file is cleared. Loading goes through
 * AddSection and AddIfMissing. The typed reads find the entry and parse its text, falling back to
 * the caller's default, while the typed writes format a text and end in WriteString.
 */
#include "app/IniFile.h"

#include "app/Cp1252.h"
#include "model/NumberText.h"

using namespace Qt::StringLiterals;

namespace pollara {

bool ParseIniInteger(const QString& text, int32_t& value) {
    // A bare "0x" is too short for this branch and fails further down at the "x".
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        if (text.size() > 10) return false;
        bool ok = false;
        const uint32_t bits = text.mid(2).toUInt(&ok, 16);
        if (!ok || text[2] == u'+' || text[2] == u'-') return false;
        // The bits are kept as they are, so 0xFFFFFFFF gives -1.
        value = int32_t(bits);
        return true;
    }
    // Digits only after the sign: no blanks, no decimal point, no exponent.
    qsizetype start = (text.startsWith(u'-') || text.startsWith(u'+')) ? 1 : 0;
    if (start == text.size()) return false;
    for (qsizetype i = start; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9') return false;
    bool ok = false;
    // toInt alone would let surrounding blanks through, hence the digit check before it.
    const int32_t parsed = text.toInt(&ok, 10);
    if (!ok) return false; // out of the 32-bit range
    value = parsed;
    return true;
}

int TIniSection::Find(const QString& key) const {
    return m_index.value(key.toLower(), -1);
}

QString TIniSection::ReadString(const QString& key, const QString& defaultValue) const {
    const int i = Find(key);
    return i >= 0 ? m_entries[i].Value : defaultValue;
}

int32_t TIniSection::ReadInteger(const QString& key, int32_t defaultValue) const {
    const int i = Find(key);
    int32_t value = 0;
    return i >= 0 && ParseIniInteger(m_entries[i].Value, value) ? value : defaultValue;
}

// The default is masked as well. A stored 300 gives 44 and -1 gives 255.
uint8_t TIniSection::ReadByte(const QString& key, uint8_t defaultValue) const {
    return uint8_t(ReadInteger(key, defaultValue) & 0xFF);
}

// Words such as "true" are no integer and give the default.
bool TIniSection::ReadBool(const QString& key, bool defaultValue) const {
    return ReadInteger(key, defaultValue ? 1 : 0) != 0;
}

double TIniSection::ReadFloat(const QString& key, double defaultValue) const {
    const int i = Find(key);
    double value = 0;
    return i >= 0 && ParseNumber(m_entries[i].Value, value) ? value : defaultValue;
}

// Matching ignores letter case, and an existing key keeps its first spelling.
void TIniSection::WriteString(const QString& key, const QString& value) {
    const QString lower = key.toLower();
    const auto found = m_index.constFind(lower);
    if (found != m_index.constEnd()) {
        m_entries[*found].Value = value;
        return;
    }
    m_index.insert(lower, int(m_entries.size()));
    m_entries.push_back({key, value});
}

void TIniSection::WriteInteger(const QString& key, int32_t value) {
    WriteString(key, QString::number(value));
}

void TIniSection::WriteBool(const QString& key, bool value) {
    WriteString(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniSection::WriteFloat(const QString& key, double value) {
    WriteString(key, FormatGeneralNumber(value));
}

// Unlike WriteString, this leaves an existing value alone, which is how the first of two equal
// keys wins on loading.
void TIniSection::AddIfMissing(const QString& key, const QString& value) {
    const QString lower = key.toLower();
    if (m_index.contains(lower)) return;
    m_index.insert(lower, int(m_entries.size()));
    m_entries.push_back({key, value});
}

// Destroys the sections, so pointers and references to them handed out earlier end here.
void TIniFile::Clear() {
    m_sections.clear();
    m_index.clear();
}

const TIniSection* TIniFile::FindSection(const QString& name) const {
    const int i = m_index.value(name.toLower(), -1);
    return i >= 0 ? m_sections[i].get() : nullptr;
}

const TIniSection& TIniFile::Section(const QString& name) const {
    // One shared constant object, so the returned reference stays valid after the call.
    static const TIniSection empty{QString()};
    const TIniSection* section = FindSection(name);
    return section ? *section : empty;
}

TIniSection& TIniFile::AddSection(const QString& name) {
    const QString lower = name.toLower();
    const auto found = m_index.constFind(lower);
    if (found != m_index.constEnd()) return *m_sections[*found];
    m_index.insert(lower, int(m_sections.size()));
    // Each section is allocated on its own, so references to it survive growth of the vector.
    m_sections.push_back(std::make_unique<TIniSection>(name));
    return *m_sections.back();
}

void TIniFile::LoadFromBytes(const QByteArray& bytes) {
    Clear();
    const QString text = DecodeCp1252(bytes);
    TIniSection* current = nullptr; // null before the first section and inside a repeat
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
        const QStringView line = QStringView(text).mid(pos, end - pos);
        // The line ends in CR LF, a lone CR or a lone LF.
        pos = end;
        // Taking CR before LF makes CR LF a single line end.
        if (pos < text.size() && text[pos] == u'\r') ++pos;
        if (pos < text.size() && text[pos] == u'\n') ++pos;

        if (line.isEmpty() || line[0] == u';') continue;
        // Tested before the "=" so that [a=b] is a section named a=b, not a key.
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            const QString name = line.mid(1, line.size() - 2).toString();
            current = SectionExists(name) ? nullptr : &AddSection(name);
            continue;
        }
        // The first "=" splits the line: a=b=c gives key a and value b=c.
        const qsizetype equals = line.indexOf(u'=');
        if (current == nullptr || equals < 0) continue;
        current->AddIfMissing(line.left(equals).toString(), line.mid(equals + 1).toString());
    }
}

QByteArray TIniFile::SaveToBytes() const {
    // A line break inside a value would split it and could start a section of its own.
    auto oneLine = [](QString text) {
        // A CR LF inside a text becomes two blanks.
        if (text.contains(u'\r') || text.contains(u'\n')) {
            text.replace(u'\r', u' ');
            text.replace(u'\n', u' ');
        }
        return text;
    };
    QString text;
    for (const auto& section : m_sections) {
        text += u'[' + oneLine(section->Name()) + u"]\r\n"_s;
        for (const auto& entry : section->Entries())
            text += oneLine(entry.Key) + u'=' + oneLine(entry.Value) + u"\r\n"_s;
        text += u"\r\n"_s;
    }
    return EncodeCp1252(text);
}

} // namespace pollara
