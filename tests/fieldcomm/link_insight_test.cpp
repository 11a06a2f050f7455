// The link statistics, the traffic ring and the monitor's line text, without a worker.
#include "fieldcomm/PollProtocol.h"
#include "linklog/LinkStatistics.h"
#include "linklog/TrafficText.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pollara {
namespace {

// Builds the time stamp in local time on a fixed day. The expected lines show only the time of
// day, so they hold in whatever time zone the test runs.
qint64 At(int hour, int minute, int second, int ms) {
    return QDateTime(QDate(2026, 12, 15), QTime(hour, minute, second, ms)).toMSecsSinceEpoch();
}

TEST(TrafficText, PollQueryAndItsAnswer) {
    const TTrafficFrame query{At(19, 4, 38, 123),
                              TrafficLine::Poll,
                              TrafficDirection::Sent,
                              "001",
                              QByteArray("\x01T001:X\r7B"),
                              -1,
                              {}};
    // The -1 stands for no answer time, so the line ends after the printable text.
    EXPECT_EQ(FormatTrafficLine(query),
              "19:04:38.123  Poll  TX  001  01 54 30 30 31 3A 58 0D 37 42   <SOH>T001:X<CR>7B");

    const TTrafficFrame answer{At(19, 4, 38, 145),
                               TrafficLine::Poll,
                               TrafficDirection::Received,
                               "05",
                               QByteArray("05:0123\r8E"),
                               21.5,
                               {}};
    // The address column is padded: "05" is followed by three blanks where "001" has two. The
    // answer time closes the line.
    EXPECT_EQ(
        FormatTrafficLine(answer),
        "19:04:38.145  Poll  RX  05   30 35 3A 30 31 32 33 0D 38 45   05:0123<CR>8E   21.5 ms");

    const TTrafficFrame silent{
        At(0, 0, 1, 7), TrafficLine::Poll, TrafficDirection::Received, "12", {}, -1, "no answer"};
    // With no bytes, both the hex and the printable column drop out and the note takes their
    // place.
    EXPECT_EQ(FormatTrafficLine(silent), "00:00:01.007  Poll  RX  12   no answer");
}

TEST(TrafficText, W400Frame) {
    // The literal is cut after an escape wherever a hex digit follows, since "\x1b" and "001A"
    // written together would be read as one long escape. "-B" and "-b" need no cut. The text is
    // "Hello" and 35 blanks, 40 characters in all, and then the CR.
    const QByteArray frame = QByteArray("\x1b"
                                        "001A\x1b"
                                        "1F\x1b-B\x1b-b\x1b"
                                        "0;3H\x1b"
                                        "1i") +
                             "Hello" + QByteArray(35, ' ') + '\r';
    const TTrafficFrame sent{
        At(8, 30, 0, 0), TrafficLine::Message, TrafficDirection::Sent, "001", frame, -1, {}};
    // The blanks are kept in both columns, so the length of the text can still be seen in the log
    // line.
    EXPECT_EQ(FormatTrafficLine(sent),
              "08:30:00.000  Msg   TX  001  "
              "1B 30 30 31 41 1B 31 46 1B 2D 42 1B 2D 62 1B 30 3B 33 48 1B 31 69 48 65 6C 6C 6F "
              "20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 "
              "20 20 20 20 20 20 20 20 0D   "
              "<ESC>001A<ESC>1F<ESC>-B<ESC>-b<ESC>0;3H<ESC>1iHello"
              "                                   <CR>");
}

TEST(TrafficText, ControlBytesAreNamedAndOthersDotted) {
    // The eight control bytes that have a name.
    EXPECT_EQ(TrafficPrintable(QByteArray("\x01\x02\x03\x06\x0d\x10\x15\x1b", 8)),
              "<SOH><STX><ETX><ACK><CR><DLE><NAK><ESC>");
    // The length is given because the text starts with a zero byte, which would otherwise end it.
    // 00, 0A, 7F and E9 each become a dot; the tilde and the blank are printable and stay.
    EXPECT_EQ(TrafficPrintable(QByteArray("\x00\x0a\x7f\xe9~ ", 6)), "....~ ");
    EXPECT_EQ(TrafficHex(QByteArray("\x00\xff", 2)), "00 FF");
}

// The address runs from after SOH "T" to the first ":" or ";", so "T05;1:D12" gives "05" and not
// "05;1". Text without that start gives an empty address.
TEST(TrafficText, AddressOfAQuery) {
    EXPECT_EQ(PollQueryAddress("\x01T001:X\r"), "001");
    EXPECT_EQ(PollQueryAddress("\x01T05:X2\r"), "05");
    EXPECT_EQ(PollQueryAddress("\x01T05;1:D12\r"), "05");
    EXPECT_EQ(PollQueryAddress("garbage"), "");
}

TEST(TrafficText, FilterByLineAndDisplay) {
    TTrafficFrame poll{0, TrafficLine::Poll, TrafficDirection::Sent, "01", {}, -1, {}};
    TTrafficFrame message{0, TrafficLine::Message, TrafficDirection::Sent, "001", {}, -1, {}};
    TTrafficFilter filter;
    // A filter as constructed lets both lines and every address through.
    EXPECT_TRUE(filter.Passes(poll));
    EXPECT_TRUE(filter.Passes(message));
    // Switching a line off rejects its frames whatever their address.
    filter.Message = false;
    EXPECT_FALSE(filter.Passes(message));
    // From here on the address has to match as well: "02" rejects the poll frame and "01" lets it
    // through again.
    filter.Address = "02";
    EXPECT_FALSE(filter.Passes(poll));
    filter.Address = "01";
    EXPECT_TRUE(filter.Passes(poll));
}

// Frames are kept only while a monitor is attached: "01" is published before Attach and is lost,
// "02" is kept.
TEST(TrafficRing, PublishesNothingWithoutAMonitor) {
    TTrafficRing ring(4);
    ring.Publish(TrafficLine::Poll, TrafficDirection::Sent, "01", "x");
    ring.Attach();
    ring.Publish(TrafficLine::Poll, TrafficDirection::Sent, "02", "y");
    std::vector<TTrafficFrame> taken;
    // TakeAll returns the number of frames dropped, not the number taken; those arrive in the
    // vector.
    EXPECT_EQ(ring.TakeAll(taken), 0u);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].Address, "02");
    // The last monitor to leave empties the ring.
    ring.Publish(TrafficLine::Poll, TrafficDirection::Sent, "03", "z");
    ring.Detach();
    ring.Attach();
    // Emptied so that a frame found afterwards can only come from this take.
    taken.clear();
    ring.TakeAll(taken);
    EXPECT_TRUE(taken.empty());
}

// Five frames go into three places: 0 and 1 are pushed out, and 2, 3 and 4 remain in order.
TEST(TrafficRing, DropsTheOldestWhenFullAndCountsThem) {
    TTrafficRing ring(3);
    // Push stores the frame without a monitor being attached, unlike Publish.
    for (int i = 0; i < 5; ++i)
        ring.Push({i, TrafficLine::Poll, TrafficDirection::Sent, QString::number(i), {}, -1, {}});
    std::vector<TTrafficFrame> taken;
    EXPECT_EQ(ring.TakeAll(taken), 2u);
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].Address, "2");
    EXPECT_EQ(taken[2].Address, "4");
    // The returned count covers only the drops since the last take, while DroppedTotal keeps the
    // sum.
    EXPECT_EQ(ring.TakeAll(taken), 0u);
    EXPECT_EQ(ring.DroppedTotal(), 2u);
}

// Two producers far faster than a slow consumer: the ring never holds more than its bound,
// and every frame is either taken or counted as dropped.
TEST(TrafficRing, FastProducersSlowConsumerStayWithinTheBound) {
    constexpr size_t kCapacity = 64;
    constexpr int kPerProducer = 200000;
    TTrafficRing ring(kCapacity);
    // Without this Publish would keep nothing and the counts at the end could not add up.
    ring.Attach();
    std::atomic<int> producersDone{0};
    auto produce = [&](TrafficLine line) {
        for (int i = 0; i < kPerProducer; ++i)
            ring.Publish(line, TrafficDirection::Sent, "01", QByteArray("\x01T01:X\rAB"));
        // Raised after the producer's last Publish, so a count of 2 means that every frame has
        // been handed in.
        ++producersDone;
    };
    std::thread poll(produce, TrafficLine::Poll);
    std::thread message(produce, TrafficLine::Message);
    uint64_t taken = 0;
    uint64_t dropped = 0;
    size_t largestTake = 0;
    std::vector<TTrafficFrame> frames;
    for (;;) {
        // Read before the take, not after it. If both producers were done by now, the take below
        // gets all that is left; a check made afterwards could end the loop with frames still in
        // the ring.
        const bool last = producersDone == 2;
        frames.clear();
        dropped += ring.TakeAll(frames);
        taken += frames.size();
        largestTake = std::max(largestTake, frames.size());
        if (last) break;
        // Makes the consumer slow, so the producers run past the 64 places and frames really are
        // dropped.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    poll.join();
    message.join();
    EXPECT_LE(largestTake, kCapacity);
    EXPECT_GT(dropped, 0u);
    // 2 x 200000 = 400000 frames, each either taken or dropped and none counted twice.
    EXPECT_EQ(taken + dropped, uint64_t(2 * kPerProducer));
    EXPECT_EQ(ring.DroppedTotal(), dropped);
}

// Three answers and four failures on the poll line, and one answer for the same address on the
// message line, which must not be mixed in.
TEST(LinkStatistics, CountsEachOutcomeAndTheAnswerTimes) {
    TLinkStatistics statistics;
    statistics.Record(TrafficLine::Poll, "01", LinkOutcome::Answered, 10);
    statistics.Record(TrafficLine::Poll, "01", LinkOutcome::Answered, 30);
    statistics.Record(TrafficLine::Poll, "01", LinkOutcome::Answered, 5);
    statistics.Record(TrafficLine::Poll, "01", LinkOutcome::TimedOut, 0, "never");
    statistics.Record(TrafficLine::Poll, "01", LinkOutcome::ChecksumFailed, 0, "crc");
    statistics.Record(TrafficLine::Poll, "01", LinkOutcome::BadStatus, 0, "status");
    statistics.Record(TrafficLine::Poll, "01", LinkOutcome::OtherFailure, 0, "colon");
    statistics.Record(TrafficLine::Message, "01", LinkOutcome::Answered, 2);

    const auto poll = statistics.Find(TrafficLine::Poll, "01");
    // Guards the member accesses below, because Find gives nothing for an address that was never
    // recorded.
    ASSERT_TRUE(poll);
    // Answers and failures both count as queries: 3 + 4 = 7.
    EXPECT_EQ(poll->QueriesSent, 7u);
    EXPECT_EQ(poll->AnswersTaken, 3u);
    EXPECT_EQ(poll->TimeOuts, 1u);
    EXPECT_EQ(poll->ChecksumFailures, 1u);
    EXPECT_EQ(poll->BadStatusAnswers, 1u);
    EXPECT_EQ(poll->OtherFailures, 1u);
    // The newest failure replaces the earlier texts "never", "crc" and "status".
    EXPECT_EQ(poll->LastFailureText, "colon");
    EXPECT_GT(poll->LastFailureTime, 0);
    EXPECT_DOUBLE_EQ(poll->LastAnswerMs, 5);
    // (10 + 30 + 5) / 3 = 15. The failures were recorded with 0 ms and do not pull the mean down.
    EXPECT_DOUBLE_EQ(poll->MeanAnswerMs, 15);
    EXPECT_DOUBLE_EQ(poll->MaxAnswerMs, 30);
    EXPECT_EQ(statistics.Snapshot().size(), 2u); // the message line's display is a row of its own

    // Reset sets the counters to zero but keeps the rows: "01" is still found, while "02", which
    // never had one, is not.
    statistics.Reset();
    const auto cleared = statistics.Find(TrafficLine::Poll, "01");
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->QueriesSent, 0u);
    EXPECT_EQ(cleared->LastFailureText, "");
    EXPECT_EQ(cleared->MaxAnswerMs, 0);
    EXPECT_FALSE(statistics.Find(TrafficLine::Poll, "02"));
}

} // namespace
} // namespace pollara
