// W400 frames and the building of message lines.
#include "fieldcomm/MessageProtocol.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

namespace pollara {
namespace {

QString Spaces(int n) {
    return QString(n, u' ');
}

// One section of a test line: a text section, or a variable of (type, address, code).
struct SectionSpec {
    uint8_t Type = stText;
    // MakeLine narrows this to uint8_t, so a width has to lie between 0 and 255.
    int Width = 20;
    QString Text;
    uint8_t AcqType = 0;
    QString Address;
    QString Code;
};

SectionSpec Text(const QString& text, int width) {
    return {stText, width, text, 0, {}, {}};
}
// The width comes first here but last in Text. An empty code reads LiveValues[0], and the digits
// used in these tests read the live value of that index; J is the user-defined value, G the date
// and H the time.
SectionSpec Variable(int width, uint8_t acqType, const QString& address, const QString& code) {
    return {stVariable, width, {}, acqType, address, code};
}

std::unique_ptr<TDistMsgLine> MakeLine(const std::vector<SectionSpec>& specs) {
    auto line = std::make_unique<TDistMsgLine>();
    for (const SectionSpec& spec : specs) {
        // The reference is used only until the next section is added. An empty list of specs
        // leaves a line without sections.
        TDistMsgLineSection& section = line->AddDefaultSection();
        section.Type = spec.Type;
        section.NumberOfChars = uint8_t(spec.Width);
        section.TextValue = spec.Text;
        section.DisplayVariable.DisplayType = spec.AcqType;
        section.DisplayVariable.DisplayAddress = spec.Address;
        section.DisplayVariable.DisplayVariable = spec.Code;
    }
    return line;
}

std::unique_ptr<TDistributionMessage> MakeMessage(const std::vector<SectionSpec>& top,
                                                  const std::vector<SectionSpec>& bottom) {
    auto message = std::make_unique<TDistributionMessage>();
    message->Lines.push_back(MakeLine(top));
    message->Lines.push_back(MakeLine(bottom));
    return message;
}

// Acquisition displays the variables look up, and the collected error lines.
class MessageLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The values cover three situations: one shorter than the 6 characters of its section, one
        // longer, and one wrapped in a blank and a carriage return. Addresses are stored with
        // three digits, while variables may name them without the zeros.
        AddAcq(dtCounting, "007", [](TTarsaSeriesDisplay& d) {
            d.LiveValues[0] = "1234";
            d.LiveValues[2] = "12345678";
            d.LiveValues[3] = " 42\r";
            d.UserDefinedValue = " USER ";
        });
        // With both efficiency settings at 1, the stored 1234 is expected to come out as 12.34.
        AddAcq(dtProduction, "002", [](TTarsaSeriesDisplay& d) {
            d.LiveValues[6] = " 1234 ";
            d.EfficiencyDropOff = 1;
            d.EfficiencyDecimal = 1;
        });
        // ProdMonIsEfficiency marks a value that is already an efficiency, so 95.0 is not scaled.
        AddAcq(dtProduction, "003", [](TTarsaSeriesDisplay& d) {
            d.LiveValues[6] = " 95.0";
            d.ProdMonIsEfficiency = true;
        });
        // The flag stays off here, so the text goes through the conversion to a number and fails
        // there.
        AddAcq(dtProduction, "004", [](TTarsaSeriesDisplay& d) { d.LiveValues[6] = "abc"; });
        // The context holds a pointer to the fixture's lists, not a copy, so they have to stay
        // alive for as long as lines are built with it.
        context.AcqDisplayLists = &acq;
        // A fixed moment, 5 March 2024 at 13:04:05, lets the date and time test know its result in
        // advance.
        context.Now = ToDateTime(QDateTime(QDate(2024, 3, 5), QTime(13, 4, 5)));
        context.LogError = [this](const QString& text) { errors << text; };
    }

    // The fill function runs before the display moves into the list, so each entry is complete
    // when a variable looks it up.
    template <typename Fill> void AddAcq(uint8_t type, const char* address, Fill fill) {
        auto display = std::make_unique<TTarsaSeriesDisplay>();
        display->DisplayType = type;
        display->DisplayAddress = address;
        fill(*display);
        acq[type].push_back(std::move(display));
    }

    QString TopLineOf(const std::vector<SectionSpec>& sections) {
        TDistributionDisplay display;
        display.Messages.push_back(MakeMessage(sections, {}));
        return BuildMessageLine(display, 0, context);
    }

    TAcqDisplayLists acq;
    MessageBuildContext context;
    QStringList errors;
};

struct LineCase {
    const char* Name;
    std::vector<SectionSpec> Sections;
    QString Expected;
};

TEST_F(MessageLineTest, BuildsLinesFromSections) {
    // None of these cases may log an error, not even an unknown address or code. A variable is
    // fitted to its width before the line is padded: 12345678 in 6 characters leaves 345678, then
    // 14 blanks make 20. Texts are not cut, so two sections of 12 give a line of 24.
    const std::vector<LineCase> cases = {
        {"short variable is right-aligned",
         {Variable(6, dtCounting, "007", "")},
         "  1234" + Spaces(14)},
        {"long variable keeps its last characters",
         {Variable(6, dtCounting, "007", "2")},
         "345678" + Spaces(14)},
        {"variable value is trimmed of blanks and controls",
         {Variable(4, dtCounting, "007", "3")},
         "  42" + Spaces(16)},
        {"address 7 finds 007", {Variable(4, dtCounting, "7", "")}, "1234" + Spaces(16)},
        {"unknown address gives spaces", {Variable(6, dtCounting, "8", "")}, Spaces(20)},
        {"display of another type is not found", {Variable(6, dtRate, "7", "")}, Spaces(20)},
        {"code I gives spaces", {Variable(6, dtCounting, "007", "I")}, Spaces(20)},
        {"unknown code gives spaces", {Variable(6, dtCounting, "007", "Z")}, Spaces(20)},
        {"code J is the user-defined value",
         {Variable(6, dtCounting, "007", "J")},
         "  USER" + Spaces(14)},
        {"efficiency is scaled by its decimals",
         {Variable(6, dtProduction, "2", "6")},
         " 12.34" + Spaces(14)},
        {"stored efficiency is shown untrimmed",
         {Variable(6, dtProduction, "3", "6")},
         "  95.0" + Spaces(14)},
        {"text is left-aligned and padded", {Text("AB", 5)}, "AB   " + Spaces(15)},
        {"text longer than its width is kept whole",
         {Text("ABCDEFGH", 3)},
         "ABCDEFGH" + Spaces(12)},
        {"sections follow one another",
         {Text("Count", 6), Variable(8, dtCounting, "007", ""), Text("pcs", 6)},
         "Count     1234pcs   "},
        {"a line longer than 20 is not cut",
         {Text("ABCDEFGHIJ", 12), Text("KLMNOPQRST", 12)},
         "ABCDEFGHIJ  KLMNOPQRST  "},
        {"a section of another type adds nothing",
         {SectionSpec{7, 5, "XX", 0, {}, {}}},
         Spaces(20)},
        {"no sections gives 20 spaces", {}, Spaces(20)},
    };
    for (const LineCase& c : cases) {
        // Without this, an error logged by one case would be charged to all the later ones.
        errors.clear();
        EXPECT_EQ(TopLineOf(c.Sections), c.Expected) << c.Name;
        EXPECT_TRUE(errors.isEmpty()) << c.Name << ": " << errors.join('|').toStdString();
    }
}

TEST_F(MessageLineTest, AddressThatIsNotANumberEmptiesTheLineAndLogsOnce) {
    // The result is an empty string, not 20 spaces: the bad address discards even the "Count"
    // section that comes before it.
    EXPECT_EQ(TopLineOf({Text("Count", 5), Variable(6, dtCounting, "x7", "")}), QString());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Msg Send Thread An error occurred while trying to build an W400 "
                         "message line: 'x7' is not a valid integer value");
}

// The variable's address is read as a number only to compare it with a display of its type:
// with none to compare, nothing matches and the section shows blanks, whatever the address.
TEST_F(MessageLineTest, VariableAddressesAgainstEmptyAndFilledLists) {
    struct Case {
        uint8_t AcqType;
        const char* Address;
        const char* Code;
        QString Expected;
        const char* Error; // nullptr: no error line
    };
    // The fixture adds counting displays but no rate displays, so the same address "x7" gives
    // blanks for one type and an error for the other. Blanks around a number, as in " 007 ", do
    // not stop it from matching.
    const Case cases[] = {
        {dtRate, "", "", Spaces(20), nullptr}, // no rate displays: no match
        {dtRate, "x7", "", Spaces(20), nullptr},
        {dtRate, "7", "", Spaces(20), nullptr},
        {dtRate, "", "I", Spaces(20), nullptr},
        {dtCounting, "7", "", Spaces(16) + "1234", nullptr}, // "7" finds "007"
        {dtCounting, " 007 ", "J", Spaces(16) + "USER", nullptr},
        {dtCounting, "8", "", Spaces(20), nullptr}, // no display at 8
        {dtCounting, "", "", QString(),
         "Msg Send Thread An error occurred while trying to build an W400 message line: '' is "
         "not a valid integer value"},
        {dtCounting, "x7", "", QString(),
         "Msg Send Thread An error occurred while trying to build an W400 message line: 'x7' is "
         "not a valid integer value"},
    };
    for (const Case& c : cases) {
        errors.clear();
        // A single variable spans the whole line, so a four-character value stands after 16
        // blanks.
        EXPECT_EQ(TopLineOf({Variable(20, c.AcqType, c.Address, c.Code)}), c.Expected)
            << int(c.AcqType) << " '" << c.Address << "'";
        // A case without an error is compared with an empty list, so one check covers both the
        // number of messages and their text.
        EXPECT_EQ(errors, c.Error ? QStringList{c.Error} : QStringList())
            << int(c.AcqType) << " '" << c.Address << "'";
    }
}

TEST_F(MessageLineTest, EfficiencyThatIsNotANumberGivesSpacesAndLogsOnce) {
    // A value that cannot be converted costs only its own section, which turns blank; an address
    // that cannot be converted empties the whole line.
    EXPECT_EQ(TopLineOf({Variable(6, dtProduction, "4", "6")}), Spaces(20));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Msg Send Thread An error occurred while trying to get a variable from "
                         "an Tarsa series display: 'abc' is not a valid floating point value");
}

TEST_F(MessageLineTest, DateAndTimeUseTheSystemFormatsWithoutTimeZone) {
    // The expected text is made with the system locale at run time, so the test does not depend on
    // the date format of the machine.
    const QString date = QLocale::system().toString(QDate(2024, 3, 5), QLocale::ShortFormat);
    // G and H take their text from the context's time, so the empty address raises no error here.
    EXPECT_EQ(TopLineOf({Variable(20, 0, "", "G")}), PadLeft(date, 20));

    const QString time = TopLineOf({Variable(20, 0, "", "H")}).trimmed();
    // Only minutes and seconds are compared, because a 12-hour locale shows the hour 13 as 1.
    EXPECT_TRUE(time.contains(":04:05")) << time.toStdString();
    const QString zone = QTimeZone::systemTimeZone().abbreviation(QDateTime::currentDateTime());
    EXPECT_FALSE(time.contains(zone)) << time.toStdString();
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MessageLineTest, CurrentMessageOutOfRangeRestartsAtTheFirstMessage) {
    TDistributionDisplay display;
    display.Messages.push_back(MakeMessage({Text("first", 20)}, {}));
    display.Messages.push_back(MakeMessage({Text("second", 20)}, {}));
    // With two messages the valid indexes are 0 and 1, so this tries the first index past the end,
    // one far beyond it and a negative one. The index is set on each round because the build
    // before has reset it.
    for (int current : {2, 7, -1}) {
        display.CurrentMessage = current;
        EXPECT_EQ(BuildMessageLine(display, 0, context), "first" + Spaces(15)) << current;
        // Building a line writes the corrected index back, so the call changes the display it is
        // given.
        EXPECT_EQ(display.CurrentMessage, 0);
    }
    display.CurrentMessage = 1;
    EXPECT_EQ(BuildMessageLine(display, 0, context), "second" + Spaces(14));
}

TEST_F(MessageLineTest, MissingLineIsSentEmptyAndLogged) {
    TDistributionDisplay display;
    auto message = std::make_unique<TDistributionMessage>();
    // The message has a top line only, so building the bottom line finds nothing at index 1. The
    // frame is still built, with an empty bottom line rather than 20 spaces, and one error is
    // logged.
    message->Lines.push_back(MakeLine({Text("top", 20)}));
    display.Messages.push_back(std::move(message));
    const W400Frame frame = BuildW400Frame(display, context);
    EXPECT_EQ(frame.TopLine, "top" + Spaces(17));
    EXPECT_EQ(frame.BottomLine, QString());
    EXPECT_EQ(errors.size(), 1);
}

// The literals are split after an escape where a hex digit follows, since \x takes in all hex
// digits after it: "\x1b1F" in one piece would be read as a single, too large character. The
// address is inserted as given, without padding.
QByteArray Header(const char* address) {
    return QByteArray("\x1b") + address +
           "A\x1b"
           "1F\x1b-B\x1b-b\x1b"
           "0;3H\x1b"
           "1i";
}

TEST(W400Frame, ExampleFrameBytes) {
    TDistributionDisplay display; // address "001"
    display.Messages.push_back(MakeMessage({Text("HELLO", 20)}, {Text("", 20)}));
    // A default context is enough, as text sections look up no display and need no time.
    const W400Frame frame = BuildW400Frame(display, {});
    // The bytes are spelled out instead of taken from Header, so this test also checks the header
    // that the later ones build with that helper.
    const QByteArray expected("\x1b"
                              "001A"
                              "\x1b"
                              "1F"
                              "\x1b"
                              "-B"
                              "\x1b"
                              "-b"
                              "\x1b"
                              "0;3H"
                              "\x1b"
                              "1i"
                              "HELLO               "
                              "                    "
                              "\r");
    EXPECT_EQ(frame.Bytes(), expected);
    EXPECT_EQ(frame.Readable(), "W400 001 | HELLO" + Spaces(15) + " | " + Spaces(20));
}

TEST(W400Frame, LinesWithoutSectionsGiveHeaderFortySpacesAndCr) {
    TDistributionDisplay display;
    display.DisplayAddress = "012";
    display.Messages.push_back(MakeMessage({}, {}));
    // A line without sections still fills its 20 characters, so two of them give the 40 spaces
    // before the carriage return.
    EXPECT_EQ(BuildW400Frame(display, {}).Bytes(), Header("012") + QByteArray(40, ' ') + "\r");
}

TEST(W400Frame, TextsGoOutInWindows1252) {
    TDistributionDisplay display;
    display.DisplayAddress = "007";
    display.Messages.push_back(
        MakeMessage({Text(QString::fromUtf8("5 \u20ac \u2013 \u201cOK\u201d"), 20)},
                    {Text(QString::fromUtf8("\u2018a\u2019 caf\u00e9 \u0100"), 20)}));
    // Each text has 10 characters and becomes 10 bytes, hence 10 blanks of padding. The euro sign
    // turns into 80 and the en dash into 96, while U+0100 has no place in Windows-1252 and goes
    // out as a question mark.
    const QByteArray expected = Header("007") + QByteArray("5 \x80 \x96 \x93OK\x94") +
                                QByteArray(10, ' ') +
                                QByteArray("\x91"
                                           "a\x92 caf\xe9 ?") +
                                QByteArray(10, ' ') + "\r";
    // Comparing as hex keeps a failure readable, since several of these bytes are not ASCII.
    EXPECT_EQ(BuildW400Frame(display, {}).Bytes().toHex(' '), expected.toHex(' '));
}

TEST(MessageText, PadLeftAndTrim) {
    EXPECT_EQ(PadLeft("12", 5), "   12");
    EXPECT_EQ(PadLeft("12345", 5), "12345");
    // PadLeft only adds blanks and never cuts, so text wider than the field comes back whole.
    EXPECT_EQ(PadLeft("1234567", 5), "1234567");
    // Blanks and control characters go from both ends only; the blank between a and b stays.
    EXPECT_EQ(TrimControls(QString("\x01 a b\t\r\n")), "a b");
    EXPECT_EQ(TrimControls(" \x02 "), "");
}

} // namespace
} // namespace pollara
