// The general number form, number reading and rounding halves to even.
#include "model/NumberText.h"

#include "model/PrintQt.h"

#include <gtest/gtest.h>

namespace pollara {
namespace {

// At most 15 significant digits are shown. 999999999999999 is the last whole number in plain form
// and 1e15 already switches to an exponent; at the small end 0.0001 is still plain and 0.00001 is
// "1E-5". The exponent has no plus sign and no padding zeros, and negative zero loses its sign.
TEST(NumberText, GeneralNumberForm) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1, "1"},
        {2.5, "2.5"},
        {-1.5, "-1.5"},
        {-0.0, "0"},
        {100, "100"},
        {0.1 + 0.2, "0.3"}, // binary noise beyond 15 digits is not shown
        {1.0 / 3, "0.333333333333333"},
        {999999999999999, "999999999999999"},
        {1e15, "1E15"},
        {123456789012345678.0, "1.23456789012346E17"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {-1.5e-7, "-1.5E-7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatGeneralNumber(c.value), c.text) << c.text;
}

// Spaces around the number are ignored, but a comma is refused both as decimal and as thousands
// mark. 1e999 fails too, so an overflow never reaches the caller as infinity.
TEST(NumberText, ParseNumberAcceptsPlainDecimalsOnly) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"12.5", true, 12.5}, {" 12.5 ", true, 12.5}, {"-.5", true, -0.5}, {"+7", true, 7},
        {"1e3", true, 1000},  {"0", true, 0},         {"", false, 0},      {"   ", false, 0},
        {"abc", false, 0},    {"12a", false, 0},      {"1,500", false, 0}, {"1,5", false, 0},
        {"1 000", false, 0},  {"inf", false, 0},      {"nan", false, 0},   {"1e999", false, 0},
        {"0x10", false, 0},   {".", false, 0},
    };
    for (const Case& c : cases) {
        // The marker value shows that a failed read leaves the caller's variable alone.
        double value = -999;
        EXPECT_EQ(ParseNumber(c.text, value), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(value, c.value) << c.text;
        else
            EXPECT_EQ(value, -999) << c.text;
    }
}

TEST(NumberText, RoundingHalvesGoToTheEvenNeighbour) {
    struct Case {
        double value;
        double whole;
    };
    const Case wholes[] = {{2.5, 2},    {3.5, 4},    {-2.5, -2}, {0.5, 0},
                           {1.4999, 1}, {1.5001, 2}, {-3.5, -4}, {7, 7}};
    for (const Case& c : wholes)
        EXPECT_EQ(RoundHalfEven(c.value), c.whole) << c.value;

    // 0.125 and 0.375 are exact in binary, so they are true halves: 12.5 hundredths go down to 12
    // and 37.5 go up to 38.
    const Case twoDecimals[] = {
        {0.125, 0.12},   {0.375, 0.38}, {960, 960}, {51428.5714285714, 51428.57},
        {1.005, 1}, // 1.005 is stored just below the half
        {-0.125, -0.12},
    };
    // Results such as 51428.57 have no exact binary form, so the comparison allows a few units in
    // the last place.
    for (const Case& c : twoDecimals)
        EXPECT_DOUBLE_EQ(RoundToTwoDecimals(c.value), c.whole) << c.value;
}

} // namespace
} // namespace pollara
