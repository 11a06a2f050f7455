#include "model/Cp1252.h"

#include <gtest/gtest.h>

using namespace pollara;

TEST(Cp1252, EveryByteSurvivesARoundTrip) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = DecodeCp1252(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(EncodeCp1252(text), all);
}

TEST(Cp1252, MapsTheHighRangeAndReplacesWhatItCannotHold) {
    struct Case {
        const char* Bytes;
        const char16_t* Text;
    };
    // Bytes on disk and the text they stand for.
    const Case cases[] = {
        {"\x80", u"\u20ac"}, // euro sign
        {"\x9f", u"\u0178"}, // Y with diaeresis
        {"\x85", u"\u2026"}, // ellipsis
        {"\x8d", u"\u008d"}, // undefined in the code page: kept as the control
        {"Stra\xdf"
         "e",
         u"Stra\u00dfe"},
        {"\xe9t\xe9", u"\u00e9t\u00e9"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.Text);
        EXPECT_EQ(DecodeCp1252(QByteArray(c.Bytes)), text) << c.Bytes;
        EXPECT_EQ(EncodeCp1252(text), QByteArray(c.Bytes)) << c.Bytes;
    }
    EXPECT_EQ(EncodeCp1252(QString::fromUtf16(u"\u03a9 \u0085 \u4e2d")), QByteArray("? ? ?"));
    // A character outside the basic plane is one "?", not two.
    EXPECT_EQ(EncodeCp1252(QString::fromUtf16(u"a\U0001F600b")), QByteArray("a?b"));
}

TEST(Cp1252, FindsTheFirstCharacterItCannotHold) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"LOT \u20ac5 \u00e9?", u""}, // a "?" typed is a "?"
        {u"a\u03a9b\u4e2d", u"\u03a9"},
        {u"a\U0001F600b", u"\U0001F600"},
        {u"\u0085", u"\u0085"},
    };
    for (const auto& [text, first] : cases)
        EXPECT_EQ(FirstCharNotInCp1252(QString::fromUtf16(text)), QString::fromUtf16(first));
}
