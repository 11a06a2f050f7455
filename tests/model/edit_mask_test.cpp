// Edit masks turned into input masks, patterns and field texts for Qt edits.
#include "model/EditMask.h"

#include "model/PrintQt.h"

#include <gtest/gtest.h>

namespace pollara {
namespace {

// A mask has up to three parts split by semicolons: the positions, whether literals are kept ("0"
// drops them, otherwise they stay) and the blank character, "_" when left out. "0" and "9" swap on
// the way to Qt, where "9" is the required digit and "0" the optional one.
TEST(EditMask, TranslatesTheMasksTheSettingsPageUses) {
    struct Case {
        const char* mask;
        const char* qtMask;
        bool keepLiterals;
        bool leadingBlanks;
        QChar blank;
        int positions;
    };
    // Literals count as positions, so "!00:00" has 5, but "!", the case switches and the backslash
    // don't. In the last row an escaped "0" stays a literal zero and "_" turns into a space, which
    // leaves 5 positions from C, c, 0, the space and a.
    const Case cases[] = {
        {"!00:00", "99:99;_", true, true, u'_', 5},
        {"ccccc;0; ", "xxxxx; ", false, false, u' ', 5},
        {"!000:00:00.99", "999:99:99.00;_", true, true, u'_', 12},
        {"!00:0c9", "99:9x0;_", true, true, u'_', 6},
        {"999999;0; ", "000000; ", false, false, u' ', 6},
        {"999;1;*", "000;*", true, false, u'*', 3},
        {"##;0", "##;_", false, false, u'_', 2},
        {">LL<>l", ">AA!a;_", true, false, u'_', 3},
        {"Cc\\0_a", "Xx\\0 n;_", true, false, u'_', 5},
    };
    for (const Case& c : cases) {
        const TEditMask mask = ParseEditMask(c.mask);
        EXPECT_EQ(mask.QtInputMask, c.qtMask) << c.mask;
        EXPECT_EQ(mask.KeepLiterals, c.keepLiterals) << c.mask;
        EXPECT_EQ(mask.LeadingBlanks, c.leadingBlanks) << c.mask;
        EXPECT_EQ(mask.Blank, c.blank) << c.mask;
        EXPECT_EQ(int(mask.Positions.size()), c.positions) << c.mask;
    }
}

// The shown text must have exactly one character per position. The mask's blank character passes
// only where the position is optional, as in "1**" for "999;0;*". An empty mask has no positions
// and lets everything through.
TEST(EditMask, AcceptsOnlyWhatThePositionsAllow) {
    struct Case {
        const char* mask;
        const char* shown;
        bool accepted;
    };
    const Case cases[] = {
        {"!00:00", "05:07", true},
        {"!00:00", "5:07", false},  // one position short
        {"!00:00", "_5:07", false}, // "0" needs a digit
        {"!00:00", "05.07", false}, // the literal must be there
        {"!00:00", "05:071", false},
        {"!000:00:00.99", "001:01:00.50", true},
        {"!000:00:00.99", "001:01:00.5_", true}, // "9" may stay blank
        {"!000:00:00.99", "001:01:0a.50", false},
        {"!00:0c9", "02:1.5", true},
        {"!00:0c9", "02:1,5", true}, // "c" takes any character
        {"ccccc;0; ", "123.4", true},
        {"ccccc;0; ", "12   ", true},
        {"ccccc;0; ", "123456", false},
        {"999;0;*", "1**", true},
        {"999;0;*", "1a*", false},
        {"999;0;*", "1 *", false}, // the blank here is "*", not " "
        {"##;0", "-5", true},
        {"L9", "x1", true},
        {"L9", "11", false},
        {"", "anything at all", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseEditMask(c.mask).Accepts(c.shown), c.accepted) << c.mask << " " << c.shown;
}

// The field text is what gets stored. Blanks become spaces in both forms, and literals go only if
// the mask says so: "12:3_" under "!99:99;0;_" loses its colon and ends up as "123 ".
TEST(EditMask, FieldTextKeepsOrDropsTheLiterals) {
    struct Case {
        const char* mask;
        const char* shown;
        const char* field;
    };
    const Case cases[] = {
        {"!00:00", "05:07", "05:07"},
        {"!99:99;0;_", "12:3_", "123 "},
        {"!000:00:00.99", "001:01:00.5_", "001:01:00.5 "},
        {"ccccc;0; ", "12   ", "12   "},
        {"", "free text", "free text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseEditMask(c.mask).FieldText(c.shown), c.field) << c.mask << " " << c.shown;
}

// The way back from FieldText: the value is spread over the positions and the gaps are filled with
// the blank character. Without "!" the text fills from the left, so "5" under "00:00" becomes
// "5_:__", while with "!" the blanks go in front.
TEST(EditMask, ShownTextPlacesAValueInThePositions) {
    struct Case {
        const char* mask;
        const char* value;
        const char* shown;
    };
    const Case cases[] = {
        {"!00:00", "05:07", "05:07"},
        {"!00:00", "5:7", "_5:_7"}, // leading blanks, each part on its own
        {"!000:00:00.99", "001:01:00.50", "001:01:00.50"},
        {"!00:0c9", "02:1.5", "02:1.5"},
        {"ccccc;0; ", "123.4", "123.4"},
        {"ccccc;0; ", "12", "12   "},
        {"ccccc;0; ", "1234567", "12345"}, // cut to the positions
        {"99:99;0;_", "0507", "05:07"},    // literals left out of the field text
        {"00:00", "5", "5_:__"},
    };
    for (const Case& c : cases) {
        const TEditMask mask = ParseEditMask(c.mask);
        EXPECT_EQ(mask.ShownText(c.value), c.shown) << c.mask << " " << c.value;
    }
}

} // namespace
} // namespace pollara
