/*
 * Checks how INI text is read from and written to bytes in memory, without touching a disk. Tables
 * of small inputs fix the line syntax and the conversion of values to numbers, where unreadable
 * text gives the caller's default. The writing tests compare whole outputs byte for byte, so
 * order, line ends and character encoding all count. The last test also reads its own output back,
 * to show that a value cannot break the structure of the file.
 */
#include "storage/IniFile.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pollara;

namespace {
TIniFile Parse(const QByteArray& bytes) {
    TIniFile ini;
    ini.LoadFromBytes(bytes);
    return ini;
}
} // namespace

TEST(IniFile, ReadsTheSyntaxOfHandEditedFiles) {
    struct Case {
        const char* Why;
        QByteArray Bytes;
        const char* Section;
        const char* Key;
        const char* Expected; // null: the key is missing
    };
    // Names match without regard to letter case, but blanks count, so "A " and "A" are different
    // keys. A repeated section is dropped whole, including keys the first one lacks. "[S] x" is no
    // section header, which leaves A=1 before the first section, where keys are ignored. With a
    // UTF-8 byte order mark the two bytes C3 A9 become the one character E9.
    const Case cases[] = {
        {"CR LF", "[S]\r\nA=1\r\nB=2\r\n", "S", "B", "2"},
        {"lone LF", "[S]\nA=1\nB=2", "S", "B", "2"},
        {"lone CR", "[S]\rA=1\rB=2\r", "S", "B", "2"},
        {"LF CR is two line ends", "[S]\n\rA=1", "S", "A", "1"},
        {"section letter case", "[Sec]\r\nA=1", "sEC", "A", "1"},
        {"key letter case", "[S]\r\nKeyName=1", "S", "KEYNAME", "1"},
        {"first key wins", "[S]\r\nA=1\r\na=2", "S", "A", "1"},
        {"repeated section ignored", "[S]\r\nA=1\r\n[s]\r\nA=2\r\nB=3", "S", "B", nullptr},
        {"value as it stands", "[S]\r\nA= x = y ", "S", "A", " x = y "},
        {"key not trimmed", "[S]\r\nA =1", "S", "A", nullptr},
        {"key with blank", "[S]\r\nA =1", "S", "A ", "1"},
        {"empty value", "[S]\r\nA=", "S", "A", ""},
        {"comment", "[S]\r\n;A=1\r\nA=2", "S", "A", "2"},
        {"indented semicolon is a key", "[S]\r\n ;A=1", "S", " ;A", "1"},
        {"before the first section", "A=1\r\n[S]\r\nB=2", "S", "A", nullptr},
        {"line without equals", "[S]\r\nA\r\nA=2", "S", "A", "2"},
        {"bracket not last", "[S] x\r\nA=1", "S", "A", nullptr},
        {"bracket inside name", "[a]b]\r\nA=1", "a]b", "A", "1"},
        {"empty section name", "[]\r\nA=1", "", "A", "1"},
        {"lone bracket is a key line", "[S]\r\n[=1", "S", "[", "1"},
        {"no line end at all", "[S]\r\nA=1", "S", "A", "1"},
        {"saved by an editor as UTF-8", "\xEF\xBB\xBF[S]\r\nA=\xC3\xA9", "S", "A", "\xE9"},
    };
    for (const Case& c : cases) {
        const TIniFile ini = Parse(c.Bytes);
        const TIniSection* section = ini.FindSection(QString::fromLatin1(c.Section));
        // The section itself can be missing, as for "[S] x", so the pointer is tested before the
        // key is looked up.
        const bool exists = section && section->ValueExists(QString::fromLatin1(c.Key));
        EXPECT_EQ(exists, c.Expected != nullptr) << c.Why;
        if (exists && c.Expected) {
            // The default "?" differs from each expected value, so a key present with an empty
            // value is told apart from a fallback.
            EXPECT_EQ(section->ReadString(QString::fromLatin1(c.Key), QStringLiteral("?")),
                      QString::fromLatin1(c.Expected))
                << c.Why;
        }
    }
}

TEST(IniFile, ReadsTheValueForms) {
    struct Case {
        const char* Text;
        int32_t Integer; // with default -100
        uint8_t Byte;    // with default 7
        bool Bool;       // with default true
    };
    // The whole text must be a number: blanks, fractions and digits of other scripts give the
    // default. Decimals must fit 32 signed bits, while hex may fill all 32, so 0xFFFFFFFF is -1
    // but 2147483648 is refused. A byte keeps the low 8 bits: 300 - 256 = 44 and -7 + 256 = 249. A
    // bool is true for any number but 0.
    const Case cases[] = {
        {"12", 12, 12, true},
        {"0", 0, 0, false},
        {"-7", -7, 249, true},
        {"+5", 5, 5, true},
        {"300", 300, 44, true},
        {"0x1F", 31, 31, true},
        {"0XfF", 255, 255, true},
        {"0x1FF", 511, 255, true},
        {"0xFFFFFFFF", -1, 255, true},
        {"2147483647", 2147483647, 255, true},
        {"-2147483648", int32_t(-2147483647 - 1), 0, true},
        {"2147483648", -100, 7, true},
        {"0x100000000", -100, 7, true},
        {"0x", -100, 7, true},
        {"0x-1", -100, 7, true},
        {" 5", -100, 7, true},
        {"5 ", -100, 7, true},
        {"1.5", -100, 7, true},
        {"", -100, 7, true},
        {"-", -100, 7, true},
        {"yes", -100, 7, true},
        {"\xd9\xa3", -100, 7, true}, // a digit of another script
    };
    for (const Case& c : cases) {
        TIniFile ini;
        // Set directly rather than parsed, so the text reaches the readers unchanged. UTF-8 is
        // needed for the last case.
        ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QString::fromUtf8(c.Text));
        const TIniSection& s = ini.Section(QStringLiteral("S"));
        EXPECT_EQ(s.ReadInteger(QStringLiteral("K"), -100), c.Integer) << c.Text;
        EXPECT_EQ(s.ReadByte(QStringLiteral("K"), 7), c.Byte) << c.Text;
        EXPECT_EQ(s.ReadBool(QStringLiteral("K"), true), c.Bool) << c.Text;
        // The table's default is true, the same as for nonzero numbers; a missing key with the
        // default false shows that the caller's value is returned.
        EXPECT_FALSE(s.ReadBool(QStringLiteral("Missing"), false));
    }

    struct RealCase {
        const char* Text;
        double Value; // with default 1.0
    };
    // Only a point separates decimals, so "1,5" gives the default. So do infinity, NaN and 1e999,
    // which is too large for a double.
    const RealCase reals[] = {{"2.5", 2.5}, {"1", 1},      {"-0.25", -0.25}, {"1E3", 1000},
                              {"1,5", 1.0}, {"abc", 1.0},  {"", 1.0},        {"inf", 1.0},
                              {"nan", 1.0}, {"1e999", 1.0}};
    for (const RealCase& c : reals) {
        TIniFile ini;
        ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QString::fromLatin1(c.Text));
        EXPECT_EQ(ini.ReadFloat(QStringLiteral("S"), QStringLiteral("K"), 1.0), c.Value) << c.Text;
    }
}

TEST(IniFile, WritesInTheOrderOfFirstWriteWithCrLf) {
    TIniFile ini;
    ini.WriteInteger(QStringLiteral("First"), QStringLiteral("B"), 2);
    ini.WriteString(QStringLiteral("Second"), QStringLiteral("X"), QStringLiteral("x"));
    ini.WriteInteger(QStringLiteral("First"), QStringLiteral("A"), 1);
    // Matches First and B despite the letter case. The value changes from 2 to 1, while the place
    // and the spelling of the first write stay.
    ini.WriteBool(QStringLiteral("first"), QStringLiteral("b"), true); // replaces B in place
    ini.WriteFloat(QStringLiteral("Second"), QStringLiteral("R"), 2.5);
    ini.WriteFloat(QStringLiteral("Second"), QStringLiteral("One"), 1.0);
    ini.WriteInteger(QStringLiteral("Second"), QStringLiteral("N"), -12);
    // Each section ends with an empty line, and 1.0 is written as "1" without a fraction.
    EXPECT_EQ(ini.SaveToBytes(), QByteArray("[First]\r\nB=1\r\nA=1\r\n\r\n"
                                            "[Second]\r\nX=x\r\nR=2.5\r\nOne=1\r\nN=-12\r\n\r\n"));
    ini.Clear();
    EXPECT_EQ(ini.SaveToBytes(), QByteArray());
}

TEST(IniFile, WritesTheCodePageAndKeepsEveryValueOnItsLine) {
    TIniFile ini;
    ini.WriteString(QStringLiteral("S"), QStringLiteral("Name"),
                    QString::fromUtf16(u"\u20ac 5 \u03a9"));
    // A line break typed into a name must not start a section of its own.
    ini.WriteString(QStringLiteral("S"), QStringLiteral("Text"),
                    QStringLiteral("a\r\n[General]\rb\nc"));
    const QByteArray bytes = ini.SaveToBytes();
    // The euro sign is the single byte 0x80 in the Windows code page written here; the omega has
    // no place in it and becomes "?". Each CR or LF turns into one space, so the CR LF pair leaves
    // two.
    EXPECT_EQ(bytes, QByteArray("[S]\r\nName=\x80 5 ?\r\nText=a  [General] b c\r\n\r\n"));
    const TIniFile again = Parse(bytes);
    // One section shows that "[General]" stayed part of the value.
    EXPECT_EQ(again.Sections().size(), 1u);
    EXPECT_EQ(again.ReadString(QStringLiteral("S"), QStringLiteral("Name"), {}),
              QString::fromUtf16(u"\u20ac 5 ?"));
}
