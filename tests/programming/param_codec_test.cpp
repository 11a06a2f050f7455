// Setting values as texts to and from the bytes of a unit's memory images.
#include "programming/ParamCodec.h"

#include "ParamTestSupport.h"
#include "model/PrintQt.h"

#include <gtest/gtest.h>

namespace pollara {
namespace {

using test::Bytes;
using test::MakeDefinitions;

// --- TQuad ----------------------------------------------------------------------------------

struct QuadCase {
    const char* Text;
    QByteArray Expected; // eight bytes, least significant first
};

TEST(QuadTest, StringToQuadReadsSignsBlanksAndDigits) {
    const QuadCase cases[] = {
        {"12", Bytes({0x0C, 0, 0, 0, 0, 0, 0, 0})},
        {"-5", Bytes({0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"+ 7", Bytes({0x07, 0, 0, 0, 0, 0, 0, 0})},
        {"  -42", Bytes({0xD6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"\t-+-1", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}, // any "-" negates once
        {"70000", Bytes({0x70, 0x11, 0x01, 0, 0, 0, 0, 0})},
        {"007", Bytes({0x07, 0, 0, 0, 0, 0, 0, 0})},
        {"", Bytes({0, 0, 0, 0, 0, 0, 0, 0})}, // an empty text is 0
        {"9223372036854775807", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"18446744073709551616", Bytes({0, 0, 0, 0, 0, 0, 0, 0})}, // 2^64: the carry is lost
    };
    for (const QuadCase& c : cases) {
        QString warning;
        const std::optional<uint64_t> value =
            TQuad::StringToQuad(QString::fromLatin1(c.Text), &warning);
        ASSERT_TRUE(value.has_value()) << c.Text << ": " << warning.toStdString();
        EXPECT_EQ(TQuad::ToBytes(*value), c.Expected) << c.Text;
        EXPECT_TRUE(warning.isEmpty()) << c.Text;
    }
}

TEST(QuadTest, StringToQuadNamesTheFaultItMeets) {
    const QString position = QStringLiteral("Error in StringToQuad conversion at position: ");
    const std::pair<const char*, QString> cases[] = {
        {"x1", QStringLiteral("Bad Number Format: x1")},
        {" a12", QStringLiteral("Bad Number Format:  a12")},
        {"4a", position + "1"},
        {"12a", position + "1"},
        {"1 2", position + "2"},
        {"1+", position + "2"},
        {"1-", position + "2"},
        {"1$", position + "3"},
        {"1x", position + "3"},
        {"1X", position + "3"},
        {"1\t", position + "1"},
        {"1.5", position + "1"},
        {"-", position + "1"}, // signs and blanks only: the empty rest fails at 1
        {"  ", position + "1"},
        {"+-", position + "1"},
    };
    for (const auto& [text, expected] : cases) {
        QString warning;
        EXPECT_FALSE(TQuad::StringToQuad(QString::fromLatin1(text), &warning).has_value()) << text;
        EXPECT_EQ(warning, expected) << text;
    }
}

TEST(QuadTest, QuadToStringWritesSignedDecimals) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},
        {1, "1"},
        {100, "100"},
        {uint64_t(-100), "-100"},
        {uint64_t(-1), "-1"},
        {0x7FFFFFFFFFFFFFFFull, "9223372036854775807"},
        {0x8000000000000000ull, "-9223372036854775808"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(TQuad::QuadToString(value), text);
    EXPECT_EQ(TQuad::Negate(TQuad::One), uint64_t(-1));
    EXPECT_EQ(TQuad::Add(uint64_t(-1), TQuad::One), TQuad::Zero); // the final carry is dropped
}

// --- Notation ---------------------------------------------------------------------------------

TEST(NotationTest, ControlCodesToTextShowsControlBytesBracketsAndHighBytes) {
    const std::pair<QByteArray, const char*> cases[] = {
        {Bytes({0x02, 'A', 'B', 0x0D}), "<STX>AB<CR>"},
        {Bytes({0x00, 0x1F, 0x1B}), "<NUL><US><ESC>"},
        {QByteArray(" a b "), "<SP>a b<SP>"},
        {QByteArray(" "), "<SP>"},
        {QByteArray("a<b"), "a<<b"},
        {Bytes({0x7F, 0xA0, 0xFF}), "<7fh><a0h><ffh>"},
        {QByteArray(), ""},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(ControlCodesToText(bytes), QString::fromLatin1(text)) << text;
}

TEST(NotationTest, TextToControlCodesReadsEveryTokenForm) {
    const std::pair<const char*, QByteArray> cases[] = {
        {"<stx>A<0x41><<B", Bytes({0x02, 0x41, 0x41, 0x3C, 0x42})},
        {"<foo>", QByteArray("<FOO>")},
        {"<SP>x<sp>", QByteArray(" x ")},
        {"<0><13><32>", Bytes({0x00, 0x0D, 0x20})},
        {"<00H><1fh><20H>", Bytes({0x00, 0x1F, 0x20})},
        {"<ffh><7Fh><a0h>", Bytes({0xFF, 0x7F, 0xA0})},
        {"<65><300>", Bytes({0x41, 0x2C})}, // decimals: the low 8 bits
        {"<0x1ff>", Bytes({0xFF})},
        {"<xyzH>", Bytes({0x00})},  // not hexadecimal: HexToInt gives 0
        {"a<b", QByteArray("a<b")}, // no ">": the "<" stands for itself
        {"<>", QByteArray("<>")},
        {"<<", QByteArray("<")},
        {"<<STX>", QByteArray("<STX>")},
        {"plain", QByteArray("plain")},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(TextToControlCodes(QString::fromLatin1(text)), bytes) << text;
}

TEST(NotationTest, ControlCodesRoundTrip) {
    QByteArray every;
    for (int c = 0; c < 256; ++c)
        every += char(c);
    EXPECT_EQ(TextToControlCodes(ControlCodesToText(every)), every);
    EXPECT_EQ(TextToControlCodes(ControlCodesToText(QByteArray(" <x> "))), QByteArray(" <x> "));
}

TEST(NotationTest, NibblesHexAndDecimalHelpers) {
    EXPECT_EQ(NibblesToText(Bytes({0x34, 0x12, 0x05})), "43215");
    EXPECT_EQ(NibblesToText(Bytes({0x54, 0x06, 0x77})), "456"); // stops after a high nibble 0
    EXPECT_EQ(NibblesToText(Bytes({0xAB, 0x00, 0x11})), "ba");  // stops at 00h
    EXPECT_EQ(NibblesToText(QByteArray()), "");

    EXPECT_EQ(HexToInt(""), 0u);
    EXPECT_EQ(HexToInt("1f"), 31u);
    EXPECT_EQ(HexToInt("FF"), 255u);
    EXPECT_EQ(HexToInt("1G"), 0u);
    EXPECT_EQ(HexToInt("-1"), 0u);

    EXPECT_TRUE(IsDecimalText("0123"));
    EXPECT_FALSE(IsDecimalText(""));
    EXPECT_FALSE(IsDecimalText("12a"));
    EXPECT_FALSE(IsDecimalText("-1"));

    EXPECT_EQ(RepeatChar(3, u'x'), "xxx");
    EXPECT_EQ(RepeatChar(0, u'x'), "");
}

// --- Parameters -------------------------------------------------------------------------------

class ParamCodecTest : public ::testing::Test {
  protected:
    ParamCodecTest()
        : defs(MakeDefinitions({
              {"USERSETUP_Two", 0x10, 2, 0},
              {"USERSETUP_OneByte", 0x20, 1, 0},
              {"USERSETUP_Four", 0x30, 4, 0},
              {"USERSETUP_Three", 0x38, 3, 0},
              {"USERSETUP_Nine", 0x40, 9, 0},
              {"USERSETUP_Text10", 0x60, 10, 2},
              {"USERSETUP_Zero4", 0x70, 4, 2},
              {"USERSETUP_Fixed4", 0x78, 4, 6},
              {"SYSTEM_Relay0Sequence", 0x10, 3, 2},
              {"SYSTEM_DisplayList", 0x20, 6, 2},
              {"SYSTEM_VirtualDisplaySize", 0x30, 4, 4},
              {"SYSTEM_ColorMask2", 0x38, 2, 2},
              {"SYSTEM_Name", 0x40, 8, 2},
              {"SYSTEM_Edge", 0x3FE, 4, 0}, // reaches past the image's end
          })),
          codec(defs, images) {
        codec.Warning = [this](const QString& text) { warnings << text; };
    }

    QString Get(const QString& name) {
        QString text = name;
        EXPECT_TRUE(codec.GetParameterText(text)) << name.toStdString();
        return text;
    }
    void Set(const QString& name, const QString& value) {
        EXPECT_TRUE(codec.SetParameterText(name, value)) << name.toStdString();
    }
    QByteArray User(int offset, int count) const { return images.UserSetup.mid(offset, count); }
    QByteArray System(int offset, int count) const { return images.System.mid(offset, count); }

    TParamDefinitions defs;
    TParamImages images;
    TParamCodec codec;
    QStringList warnings;
};

TEST_F(ParamCodecTest, NumbersAreLittleEndianTwosComplement) {
    images.UserSetup.replace(0x10, 2, Bytes({0x9C, 0xFF}));
    EXPECT_EQ(Get("USERSETUP_Two"), "-100");
    images.UserSetup.replace(0x10, 2, QByteArray(2, '\0'));
    Set("USERSETUP_Two", "-100");
    EXPECT_EQ(User(0x10, 2), Bytes({0x9C, 0xFF}));

    images.UserSetup[0x20] = char(0xFF);
    EXPECT_EQ(Get("USERSETUP_OneByte"), "255"); // one byte is unsigned
    images.UserSetup.replace(0x10, 2, Bytes({0xFF, 0xFF}));
    EXPECT_EQ(Get("usersetup_two"), "-1"); // names in any case

    images.UserSetup.replace(0x38, 3, Bytes({0xFE, 0xFF, 0xFF}));
    EXPECT_EQ(Get("USERSETUP_Three"), "-2"); // sign-extended from the third byte
    images.UserSetup.replace(0x38, 3, Bytes({0xFE, 0xFF, 0x7F}));
    EXPECT_EQ(Get("USERSETUP_Three"), "8388606");
}

TEST_F(ParamCodecTest, WritesKeepOnlyTheParametersBytes) {
    images.UserSetup.fill(char(0xEE));
    Set("USERSETUP_Four", "70000");
    EXPECT_EQ(User(0x2F, 6), Bytes({0xEE, 0x70, 0x11, 0x01, 0x00, 0xEE}));
    Set("USERSETUP_Four", "4294967296"); // 2^32: only four of the eight bytes are kept
    EXPECT_EQ(User(0x2F, 6), Bytes({0xEE, 0x00, 0x00, 0x00, 0x00, 0xEE}));
    Set("USERSETUP_Nine", "-2"); // at most eight bytes: the ninth keeps its byte
    EXPECT_EQ(User(0x40, 9), Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEE}));
    EXPECT_EQ(Get("USERSETUP_Nine"), "-2");
    Set("USERSETUP_OneByte", "300");
    EXPECT_EQ(User(0x20, 1), Bytes({0x2C}));
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(ParamCodecTest, ABadNumberWarnsAndKeepsTheBytes) {
    images.UserSetup.replace(0x30, 4, Bytes({1, 2, 3, 4}));
    EXPECT_TRUE(codec.SetParameterText("USERSETUP_Four", "12a"));
    EXPECT_TRUE(codec.SetParameterText("USERSETUP_Four", "x1"));
    EXPECT_EQ(User(0x30, 4), Bytes({1, 2, 3, 4}));
    EXPECT_EQ(warnings, QStringList({"Error in StringToQuad conversion at position: 1",
                                     "Bad Number Format: x1"}));
}

TEST_F(ParamCodecTest, TextsInNotationWithTheirTerminator) {
    images.UserSetup.fill(char(0xEE));
    Set("USERSETUP_Text10", "<STX>AB<CR>");
    EXPECT_EQ(User(0x60, 10), Bytes({0x02, 0x41, 0x42, 0x0D, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Get("USERSETUP_Text10"), "<STX>AB<CR>");

    Set("USERSETUP_Zero4", "ABCDEF");
    EXPECT_EQ(User(0x70, 4), QByteArray("ABC\0", 4));
    Set("USERSETUP_Fixed4", "ABCDEF");
    EXPECT_EQ(User(0x78, 4), QByteArray("ABCD"));
    EXPECT_EQ(Get("USERSETUP_Fixed4"), "ABCD");

    Set("USERSETUP_Text10", " a b ");
    EXPECT_EQ(Get("USERSETUP_Text10"), "<SP>a b<SP>");
    images.UserSetup.replace(0x60, 3, Bytes({0x3C, 0x00, 0x41}));
    EXPECT_EQ(Get("USERSETUP_Text10"), "<<"); // cut at the first 00h
    Set("USERSETUP_Text10", "<<");
    EXPECT_EQ(User(0x60, 2), Bytes({0x3C, 0x00}));
}

TEST_F(ParamCodecTest, RawTextParametersKeepTheirBytes) {
    Set("SYSTEM_Relay0Sequence", "<1><2><3>");
    EXPECT_EQ(System(0x10, 3), Bytes({0x01, 0x02, 0x03})); // no terminator
    EXPECT_EQ(Get("SYSTEM_Relay0Sequence"), QString::fromLatin1("\x01\x02\x03"));

    images.System.replace(0x20, 6, Bytes({0x01, 0x00, 0x0C, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(Get("SYSTEM_DisplayList"),
              QString::fromLatin1(QByteArray("\x01\x00\x0C\xFF\x00\x00", 6)));

    Set("SYSTEM_VirtualDisplaySize", "<1>234567"); // taken as it is, cut to its size
    EXPECT_EQ(System(0x30, 5), QByteArray("<1>2\0", 5));
    EXPECT_EQ(Get("SYSTEM_VirtualDisplaySize"), "<1>2");
    Set("SYSTEM_ColorMask2", "ab");
    EXPECT_EQ(System(0x38, 2), QByteArray("ab"));

    images.System.replace(0x40, 3, Bytes({0x01, 0x00, 0x41}));
    EXPECT_EQ(Get("SYSTEM_Name"), "<SOH>");
}

TEST_F(ParamCodecTest, AsTextReadsANumberAsItsBytes) {
    images.UserSetup.replace(0x30, 4, QByteArray("AB\0C", 4));
    QString text = "USERSETUP_Four";
    ASSERT_TRUE(codec.GetParameterText(text, true));
    EXPECT_EQ(text, "AB");
}

TEST_F(ParamCodecTest, UnknownNamesChangeNothing) {
    const TParamImages before = images;
    QString text = "USERSETUP_Missing";
    EXPECT_FALSE(codec.GetParameterText(text));
    EXPECT_EQ(text, "USERSETUP_Missing"); // the name stays where the value would be
    EXPECT_EQ(codec.LastMessage, "Name \"USERSETUP_Missing\" not found.");
    EXPECT_FALSE(codec.SetParameterText("SYSTEM_Nothing", "1"));
    EXPECT_EQ(codec.LastMessage, "Name \"SYSTEM_Nothing\" not found.");
    EXPECT_EQ(images.System, before.System);
    EXPECT_EQ(images.UserSetup, before.UserSetup);
}

TEST_F(ParamCodecTest, ADefinitionPastTheImageEndNeverReachesBeyondIt) {
    images.System.replace(0x3FE, 2, Bytes({0x34, 0x12}));
    EXPECT_EQ(Get("SYSTEM_Edge"), QString::number(0x1234)); // the bytes outside read as 00h
    Set("SYSTEM_Edge", "-1");
    EXPECT_EQ(images.System.size(), TParamImages::kImageSize);
    EXPECT_EQ(System(0x3FE, 2), Bytes({0xFF, 0xFF}));
}

} // namespace
} // namespace pollara
