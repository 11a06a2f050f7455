// Frame level: the checksum, reading poll and W400 frames out of a byte stream, and the
// values a simulated display shows as time passes.
#include "RawClient.h"
#include "sim/PollFrames.h"
#include "sim/SimDisplayState.h"
#include "sim/W400Frames.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <random>

using namespace pollara::sim;

namespace {

TEST(SimChecksum, MatchesTheFramesOfThePollLine) {
    // The checksum is the two's complement of the byte sum, kept to 8 bits and written as two
    // upper-case hex digits. These bytes add up to 0x185; the low byte 0x85 taken from 0x100
    // leaves 0x7B.
    EXPECT_EQ(FrameChecksum(Hex("01 54 30 30 31 3A 58 0D")), "7B");
    EXPECT_EQ(FrameChecksum(Hex("01 54 30 30 31 3A 58 32 0D")), "49");
    EXPECT_EQ(FrameChecksum(Hex("01 54 31 32 3A 58 0D")), "A9");
    EXPECT_EQ(FrameChecksum(Hex("30 35 3A 30 31 32 33 0D")), "8E");
    EXPECT_EQ(FrameChecksum(Hex("01 54 30 30 31 3A 49 52 0D")), "38");
    EXPECT_EQ(FrameChecksum(""), "00");
    // The sum 0x100 has a low byte of zero, and its complement must wrap to "00" instead of
    // growing to three digits.
    EXPECT_EQ(FrameChecksum(Hex("80 80")), "00");
}

// Feeds a fresh splitter one byte at a time and collects all it reports, so the result does not
// depend on how the bytes would be grouped on a line.
std::vector<FramePiece> SplitPoll(const QByteArray& bytes) {
    PollFrameSplitter splitter;
    std::vector<FramePiece> pieces;
    for (char byte : bytes)
        splitter.Push(byte, pieces);
    return pieces;
}

TEST(SimPollFrames, SplitterFindsFramesBetweenNoiseAndCutFrames) {
    const QByteArray query = Hex("01 54 30 30 31 3A 58 0D 37 42");
    // Noise, a frame cut short by the next SOH, a whole frame, and a SOH inside the
    // checksum place: each broken piece is reported once, the whole frames are found.
    const std::vector<FramePiece> pieces =
        SplitPoll("xy" + Hex("01 54 30 30") + query + Hex("01 54 30 30 31 3A 58 0D") + query);
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_FALSE(pieces[0].Complete);
    EXPECT_EQ(pieces[0].Bytes, "xy");
    EXPECT_FALSE(pieces[1].Complete);
    EXPECT_TRUE(pieces[2].Complete);
    EXPECT_EQ(pieces[2].Bytes, query);
    // After the CR two checksum characters are due, but a SOH arrives. That ends the broken piece
    // and also opens the next frame, so the query behind it is still found whole.
    EXPECT_FALSE(pieces[3].Complete);
    EXPECT_TRUE(pieces[4].Complete);
    EXPECT_EQ(pieces[4].Bytes, query);
}

TEST(SimPollFrames, ParsesQueriesAndCommands) {
    struct Case {
        const char* frame;
        PollRequest::Kind kind;
        const char* address;
        int number; // code, input or sub-display
        const char* value;
    };
    // The first frame has no digit after its "X" and reads as code 0, while the second names code
    // 2. In the last one the address is followed by a sub-display number and the text to show.
    const Case cases[] = {
        {"01 54 30 30 31 3A 58 0D 37 42", PollRequest::Kind::Query, "001", 0, ""},
        {"01 54 30 30 31 3A 58 32 0D 34 39", PollRequest::Kind::Query, "001", 2, ""},
        {"01 54 30 30 31 3A 49 52 0D 33 38", PollRequest::Kind::Reset, "001", 0, ""},
        {"01 54 32 30 3A 49 31 0D 38 38", PollRequest::Kind::Trigger, "20", 1, ""},
        {"01 54 30 30 31 3B 32 3A 44 48 45 4C 4C 4F 0D 41 45", PollRequest::Kind::UserValue, "001",
         2, "HELLO"},
    };
    for (const Case& c : cases) {
        PollRequest request;
        QString reason;
        ASSERT_TRUE(ParsePollFrame(Hex(c.frame), request, reason))
            << c.frame << " " << reason.toStdString();
        EXPECT_EQ(request.What, c.kind) << c.frame;
        EXPECT_EQ(request.Address, c.address) << c.frame;
        // The parser stores the number in a different field for each kind of request, so the field
        // is chosen by the expected kind.
        const int number = c.kind == PollRequest::Kind::Query     ? request.Code
                           : c.kind == PollRequest::Kind::Trigger ? request.Input
                                                                  : request.SubDisplay;
        // A reset carries no number, so nothing is claimed about the fields that would hold one.
        if (c.kind != PollRequest::Kind::Reset) {
            EXPECT_EQ(number, c.number) << c.frame;
        }
        EXPECT_EQ(request.Value, c.value) << c.frame;
    }
}

TEST(SimPollFrames, CommandAnswersFollowTheFault) {
    // 0x06 is the ASCII acknowledge and 0x15 the negative acknowledge. Status5 refuses commands
    // just as RefuseCommands does.
    EXPECT_EQ(BuildCommandAnswer(Fault::None), QByteArray("\x06"));
    EXPECT_EQ(BuildCommandAnswer(Fault::RefuseCommands), QByteArray("\x15"));
    EXPECT_EQ(BuildCommandAnswer(Fault::Status5), QByteArray("\x15"));
    // Refusing commands leaves the value answers alone.
    EXPECT_EQ(BuildValueAnswer("05", "12", Fault::RefuseCommands),
              BuildValueAnswer("05", "12", Fault::None));
}

TEST(SimPollFrames, RejectsWhatNoDisplayWouldTake) {
    const char* const frames[] = {
        "01 54 30 30 31 3A 58 0D 37 43",     // checksum one off
        "01 54 30 30 31 3A 58 32 0D 34 39 ", // fine, kept as the control case below
        "01 54 31 32 3A 58 0D 61 39",        // lower-case checksum "a9"
        "01 54 30 30 31 58 0D 42 35",        // no colon ("001X")
        "01 51 30 30 31 3A 58 0D 37 45",     // "Q" for "T": another protocol
        "01 54 30 30 31 3A 58 30 0D 34 42",  // code "0" is no query code
        "01 54 30 30 31 3A 49 33 0D 35 37",  // input 3
        "01 54 3A 58 0D 30 43",              // no address
    };
    // Counting the accepted frames keeps the test honest: a parser that refused everything would
    // otherwise pass, but the control case has to get through.
    int accepted = 0;
    for (const char* frame : frames) {
        PollRequest request;
        QString reason;
        // Each refusal must also come with a reason text.
        if (ParsePollFrame(Hex(frame), request, reason))
            ++accepted;
        else
            EXPECT_FALSE(reason.isEmpty());
    }
    EXPECT_EQ(accepted, 1);
}

TEST(SimPollFrames, ParserAndSplitterTakeRandomBytes) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> length(0, 40), byte(0, 255);
    // One splitter serves all rounds, so whatever state a round leaves behind meets the start of
    // the next.
    PollFrameSplitter splitter;
    std::vector<FramePiece> pieces;
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        // The counter runs down, so i == 1 is the last byte. Every third round with any bytes
        // therefore ends in a CR, which pure chance would seldom give.
        for (int i = length(random); i > 0; --i)
            bytes += char(round % 3 == 0 && i == 1 ? 0x0D : byte(random));
        // Every second round starts like a real poll frame, so the parser gets past its first
        // checks.
        if (round % 2 == 0) bytes.prepend("\x01T");
        PollRequest request;
        QString reason;
        // The result does not matter here; the call only has to cope with the bytes and return.
        ParsePollFrame(bytes, request, reason);
        for (char b : bytes)
            splitter.Push(b, pieces);
    }
    // However long the noise runs without a frame end, no reported piece may exceed the limit.
    for (const FramePiece& piece : pieces)
        EXPECT_LE(piece.Bytes.size(), PollFrameSplitter::MaxFrameBytes);
}

// The literals are split because a hexadecimal escape takes in all hex digits that follow it:
// "\x1b" and "1F" written as one string would become a single oversized escape.
QByteArray W400Bytes(const QByteArray& address, const QByteArray& text) {
    return "\x1b" + address +
           "A\x1b"
           "1F\x1b-B\x1b-b\x1b"
           "0;3H\x1b"
           "1i" +
           text + "\r";
}

TEST(SimW400Frames, ReadsTheExampleFrame) {
    // HELLO and 35 blanks make 40 characters, exactly the two lines of 20 that the display shows,
    // so nothing overflows.
    const QByteArray bytes = W400Bytes("001", "HELLO" + QByteArray(35, ' '));
    W400Frame frame;
    QString reason;
    ASSERT_TRUE(ParseW400Frame(bytes, frame, reason)) << reason.toStdString();
    EXPECT_EQ(frame.Address, "001");
    EXPECT_EQ(frame.Top, "HELLO               ");
    EXPECT_EQ(frame.Bottom, QString(20, ' '));
    EXPECT_EQ(frame.Overflow, 0);

    // A short text fills the top line first; a long one spills over what the display shows.
    ASSERT_TRUE(ParseW400Frame(W400Bytes("2", "SHORT"), frame, reason));
    EXPECT_EQ(frame.Top, "SHORT               ");
    EXPECT_EQ(frame.Bottom, QString(20, ' '));
    ASSERT_TRUE(ParseW400Frame(W400Bytes("002", QByteArray(45, 'x')), frame, reason));
    // Two lines of 20 hold 40 of the 45 characters, which leaves 5.
    EXPECT_EQ(frame.Overflow, 5);
}

TEST(SimW400Frames, HeaderIsCheckedPieceByPiece) {
    // The result has three meanings: 0 while the bytes could still grow into a header, -1 once
    // they no longer can, and otherwise the length of the complete header.
    EXPECT_EQ(W400HeaderLength("\x1b"), 0);
    EXPECT_EQ(W400HeaderLength("\x1b"
                               "001A\x1b"
                               "1F"),
              0);
    // The length depends on the address: three digits give 22 bytes, and a single digit would give
    // 20.
    EXPECT_EQ(W400HeaderLength(W400Bytes("001", "")), 22);
    EXPECT_EQ(W400HeaderLength("\x1b"
                               "0001"),
              -1); // four address digits
    EXPECT_EQ(W400HeaderLength("\x1b"
                               "A"),
              -1); // no address
    EXPECT_EQ(W400HeaderLength("\x1b"
                               "001B"),
              -1);
    EXPECT_EQ(W400HeaderLength("\x1b"
                               "001A\x1b"
                               "1G"),
              -1);
    EXPECT_EQ(W400HeaderLength("x"), -1);

    W400FrameSplitter splitter;
    std::vector<FramePiece> pieces;
    // In order: a header that goes wrong at "2F", a whole frame, a stray escape, a frame cut after
    // 20 bytes and so still inside its 22-byte header, and a whole frame. Each broken piece must
    // end where the next escape or its own CR allows a new start.
    const QByteArray stream = "\x1b"
                              "001A\x1b"
                              "2F\x1b-B junk\r" +
                              W400Bytes("001", "AGAIN") + "\x1bX" +
                              W400Bytes("002", "CUT").left(20) + W400Bytes("002", "WHOLE");
    for (char byte : stream)
        splitter.Push(byte, pieces);
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_FALSE(pieces[0].Complete); // the broken frame up to its CR, once
    EXPECT_TRUE(pieces[0].Bytes.endsWith("junk\r"));
    EXPECT_TRUE(pieces[1].Complete);
    EXPECT_FALSE(pieces[2].Complete); // ESC "X"
    EXPECT_FALSE(pieces[3].Complete); // the frame cut short
    EXPECT_EQ(pieces[4].Bytes, W400Bytes("002", "WHOLE"));
}

TEST(SimW400Frames, SplitterTakesRandomBytes) {
    std::mt19937 random(9);
    std::uniform_int_distribution<int> byte(0, 255);
    const QByteArray header = W400Bytes("001", "");
    W400FrameSplitter splitter;
    std::vector<FramePiece> pieces;
    for (int i = 0; i < 200000; ++i) {
        // Mostly bytes of a real header, so the noise gets deep into the checks.
        const char next =
            byte(random) < 200 ? header[byte(random) % header.size()] : char(byte(random));
        splitter.Push(next, pieces);
    }
    for (const FramePiece& piece : pieces) {
        EXPECT_LE(piece.Bytes.size(), W400FrameSplitter::MaxFrameBytes);
        W400Frame frame;
        QString reason;
        // Splitter and parser must agree on what a whole frame is: anything the splitter calls
        // complete has to parse.
        if (piece.Complete) {
            EXPECT_TRUE(ParseW400Frame(piece.Bytes, frame, reason)) << reason.toStdString();
        }
    }
}

using Clock = SimDisplayState::Clock;

// Only the value for code 0 is set; the other codes keep the defaults of SimDisplay.
SimDisplay Moving(int type, Motion motion, double rate, const QString& start) {
    SimDisplay display;
    display.Type = type;
    display.Motion = motion;
    display.Rate = rate;
    display.Values[0] = start;
    return display;
}

TEST(SimDisplayValues, MoveWithTimeAndCommands) {
    // Time is passed in as a value, so the test can jump to any moment without waiting.
    const Clock::time_point t0{};
    const auto at = [&](double seconds) {
        return t0 + std::chrono::milliseconds(qint64(seconds * 1000));
    };

    SimDisplayState counter(Moving(0, Motion::CountUp, 2, "100"), t0);
    // 2 per second over 2.6 seconds adds 5.2 to the start value 100, and the display shows whole
    // units: 105.
    EXPECT_EQ(counter.ValueText(0, at(2.6)), "105");
    EXPECT_EQ(counter.ValueText(2, at(2.6)), "105"); // unit count
    EXPECT_EQ(counter.ValueText(3, at(2.6)), "120"); // unit rate per minute
    // Each trigger adds one count on top of the movement, so 105 becomes 107 at the same moment.
    counter.Trigger(1);
    counter.Trigger(2);
    EXPECT_EQ(counter.ValueText(0, at(2.6)), "107");
    counter.Reset(at(3));
    // A reset goes back to the configured start value of 100, not to zero.
    EXPECT_EQ(counter.ValueText(0, at(3)), "100");
    counter.SetValue(0, "5", at(4));
    // Counting goes on from the new value: 0.4 seconds at 2 per second add 0.8, which does not yet
    // reach 6.
    EXPECT_EQ(counter.ValueText(0, at(4.4)), "5");

    SimDisplayState rate(Moving(1, Motion::CountUp, 0.5, "0"), t0);
    EXPECT_EQ(rate.ValueText(0, at(10)), "30"); // a rate display shows its rate per minute
    // Code 2 still gives the count on a rate display: 0.5 per second over 10 seconds is 5.
    EXPECT_EQ(rate.ValueText(2, at(10)), "5");

    SimDisplayState timer(Moving(2, Motion::TimerRunning, 1, "01:30:00"), t0);
    // 65.5 seconds are one minute and five full seconds; the half second is dropped.
    EXPECT_EQ(timer.ValueText(0, at(65.5)), "01:31:05");

    SimDisplayState production(Moving(6, Motion::CountUp, 1, "0"), t0);
    EXPECT_EQ(production.ValueText(0, at(100)), "100");
    // The three derived values must agree: a count of 100 against a pace of 105 gives the
    // difference -5, and 100 / 105 is 95.2 percent, sent as 952.
    EXPECT_EQ(production.ValueText(11, at(100)), "105"); // pace count
    EXPECT_EQ(production.ValueText(14, at(100)), "-5");  // difference
    EXPECT_EQ(production.ValueText(6, at(100)), "952");  // efficiency, tenths of a percent

    SimDisplayState analog(Moving(5, Motion::Analog, 60, ""), t0); // one swing a second
    // A quarter of the way through the swing the value is at its top, and at three quarters at its
    // bottom.
    EXPECT_EQ(analog.ValueText(7, at(0.25)), "20.00");
    EXPECT_EQ(analog.ValueText(7, at(0.75)), "4.00");
    // Codes 8 and 9 give the two ends of the swing, so code 9 still shows 20.00 while the value
    // itself is down at 4.00.
    EXPECT_EQ(analog.ValueText(8, at(0.75)), "4.00");
    EXPECT_EQ(analog.ValueText(9, at(0.75)), "20.00");

    SimDisplay fixed = Moving(4, Motion::Fixed, 1, " 0042");
    fixed.Values[10] = "42";
    SimDisplayState parallel(fixed, t0);
    EXPECT_EQ(parallel.ValueText(0, at(50)), " 0042"); // sent exactly as configured
    EXPECT_EQ(parallel.ValueText(10, at(50)), "42");
    // Code 13 was given no value in this test, and its answer is an empty text.
    EXPECT_EQ(parallel.ValueText(13, at(50)), "");
}

TEST(SimDisplayValues, ClockShowsTheTimeOfDay) {
    SimDisplayState clock(Moving(3, Motion::ClockTime, 1, ""), Clock::now());
    // The time shown depends on when the test runs, so only its form is matched.
    const QString shown = clock.ValueText(15, Clock::now());
    EXPECT_TRUE(QRegularExpression("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$").match(shown).hasMatch())
        << shown.toStdString();
}

TEST(SimDisplayValues, SecondsTexts) {
    double seconds = 0;
    // Parts are read as hours, minutes and seconds: 3600 + 120 + 3 = 3723. A single number counts
    // as plain seconds.
    EXPECT_TRUE(ParseSeconds("1:02:03", seconds));
    EXPECT_EQ(seconds, 3723);
    EXPECT_TRUE(ParseSeconds("90", seconds));
    EXPECT_EQ(seconds, 90);
    // A part that is no number and a fourth part are both refused.
    EXPECT_FALSE(ParseSeconds("1:x", seconds));
    EXPECT_FALSE(ParseSeconds("1:2:3:4", seconds));
    EXPECT_EQ(SecondsText(3723), "01:02:03");
    // Hours neither wrap at 24 nor stop at two digits: 360000 / 3600 is 100.
    EXPECT_EQ(SecondsText(360000), "100:00:00");
}

} // namespace
