// The poll protocol: query frames, checksums, the query table per type and firmware, and how
// a response is collected from the channel and checked.
#include "FieldcommTestSupport.h"

#include "fieldcomm/DataPollThread.h"
#include "fieldcomm/MemoryChannel.h"
#include "fieldcomm/PollProtocol.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pollara {
namespace {

using test::Hex;

// Checks the poll protocol from the bytes of a query up to the value taken from an answer. The
// first tests feed tables to the free functions that build queries, compute checksums and choose
// codes. The PollReceive tests call the operations of an unstarted TDataPollThread on the test's
// own thread, while a memory peer plays the display: bytes are fed in or produced by a responder,
// and the results are read from the returned value, the input count and the logs. The channel has
// to be open before such a call, which SetUp sees to.
TEST(PollProtocol, QueryFramesWithChecksumMatchTheDocumentedBytes) {
    struct Case {
        const char* Address;
        const char* Code;
        const char* Bytes;
    };
    const Case cases[] = {
        {"001", "", "01 54 30 30 31 3A 58 0D 37 42"},
        {"001", "2", "01 54 30 30 31 3A 58 32 0D 34 39"},
        {"12", "", "01 54 31 32 3A 58 0D 41 39"},
    };
    for (const Case& c : cases) {
        // BuildQuery ends at the CR and the checksum is added by the caller. For address "12" the
        // bytes add up to 0x157, and 0x100 - 0x57 = 0xA9 gives the final "A9".
        const QByteArray query = BuildQuery(c.Address, c.Code);
        EXPECT_EQ(query + PollChecksum(query), Hex(c.Bytes)) << c.Address << " code " << c.Code;
    }
}

TEST(PollProtocol, ChecksumEdgeCases) {
    // The sum is negated within one byte, so a sum of zero gives "00" and not "100". The result is
    // always two upper-case digits.
    EXPECT_EQ(PollChecksum(""), "00");
    EXPECT_EQ(PollChecksum(Hex("80 80")), "00"); // sum is a multiple of 0x100
    EXPECT_EQ(PollChecksum(Hex("FF")), "01");
    EXPECT_EQ(PollChecksum(Hex("01")), "FF");
    // These bytes add up to 0x172, and 0x100 - 0x72 = 0x8E.
    EXPECT_EQ(PollChecksum(Hex("30 35 3A 30 31 32 33 0D")), "8E"); // the response example
}

TEST(PollProtocol, QueriesPerTypeAndFirmware) {
    struct Case {
        int Type;
        int Firmware;
        bool AvgRateDisabled;
        std::vector<int> Codes;
    };
    // Firmware is the version's digits joined, so 1.3.3 is 133. Pairs such as 132 and 133, 123 and
    // 124 or 118 and 119 pin both sides of a limit, and 1100 must count as newer than 133.
    // Disabling the average rate removes code 12 and nothing else.
    const Case cases[] = {
        {dtCounting, 133, false, {0, 2, 3}},
        {dtRate, 133, false, {0, 1, 2, 3}},
        {dtTimer, 133, false, {0, 1}},
        {dtClock, 132, false, {0}},
        {dtClock, 133, false, {0, 15}},
        {dtClock, 1100, false, {0, 15}},
        {dtParallel, 123, false, {0}},
        {dtParallel, 124, false, {0, 10}},
        {dtAnalog, 118, false, {0}},
        {dtAnalog, 119, false, {0, 7, 8, 9}},
        {dtProduction, 133, false, {0, 2, 3, 6, 11, 12, 14}},
        {dtProduction, 133, true, {0, 2, 3, 6, 11, 14}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PollQueryCodes(c.Type, c.Firmware, c.AvgRateDisabled), c.Codes)
            << "type " << c.Type << " firmware " << c.Firmware;
    // A code is sent as one hexadecimal digit, except 0, which becomes empty text and so makes the
    // plain query.
    EXPECT_EQ(PollCode(0), "");
    EXPECT_EQ(PollCode(10), "A");
    EXPECT_EQ(PollCode(15), "F");
}

// A data poll thread that is not started: its protocol operations run on the test's thread
// against a memory peer, with the logs in a temporary folder.
class PollReceive : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_logs.Open(m_home.path()));
        // The factory hands the thread a channel joined to the memory peer, so the default
        // settings never open a real link.
        m_thread = std::make_unique<TDataPollThread>(m_lists, m_displayLock, m_logs,
                                                     ChannelSettings{}, m_peer->Factory());
        m_thread->ResponseTimeoutTicks = 3; // incomplete answers give up after 30 ms
        ASSERT_TRUE(m_thread->OpenChannel());
    }
    QByteArray ErrorLog() { return test::ReadAll(m_logs.ErrorLogPath()); }

    QTemporaryDir m_home;
    TLogFiles m_logs;
    TAcqDisplayLists m_lists;
    std::mutex m_displayLock;
    // The peer is shared: the test feeds and inspects it through this pointer while the thread's
    // channel uses the other end.
    std::shared_ptr<MemoryPeer> m_peer = MemoryPeer::Create();
    std::unique_ptr<TDataPollThread> m_thread;
};

TEST_F(PollReceive, ResponseCases) {
    const QByteArray failurePrefix =
        "Data Poll Thread Error receiving response from current address: ";
    struct Case {
        const char* Name;
        QByteArray Received;
        bool Ok;
        QByteArray ValueOrError; // the value, or the end of the error line
    };
    // In a good answer such as 05:0123, CR, 8E, the text before the colon is the address, the next
    // character the status, the rest up to the CR the value, and the last two characters the
    // checksum. Statuses 0 and 4 pass; 1, 5 and a letter fail, each with its own text.
    const Case cases[] = {
        {"documented example", Hex("30 35 3A 30 31 32 33 0D 38 45"), true, "123"},
        {"status 0 then CR", "05:0\r24", true, ""},
        {"status 4, value kept untrimmed", "05:4 42 \r7A", true, " 42 "},
        {"status 5", "05:5123\r89", false,
         "Packet Failed: there weren't any available buffers: Response = 05:5123\r89"},
        {"status 1", "05:1123\r8D", false, "Packet Failed: Response = 05:1123\r8D"},
        {"status letter", "05:A123\r7D", false, "'A' is not a valid integer value"},
        {"lower-case checksum", "05:0123\r8e", false,
         "Invalid CRC on Response.  Response = 05:0123\r8e"},
        {"wrong checksum", "05:0123\r8F", false,
         "Invalid CRC on Response.  Response = 05:0123\r8F"},
        {"no colon", "050123\rC8", false, "Response was missing a colon:  050123\rC8"},
        {"nothing", "", false, "Timeout trying to get response: response never received."},
        {"no CR", "05:0123", false,
         "Timeout trying to get response: no carriage return in response: 05:0123"},
        {"one checksum character", "05:0123\r8", false,
         "Timeout trying to get response: not enough CRC characters in response: 05:0123\r8"},
        {"NUL ends the text",
         QByteArray("05:0\0"
                    "123\r8E",
                    11),
         false, "Timeout trying to get response: no carriage return in response: 05:0"},
        {"CR beyond the 30-character window", "0123456789012345678901234567:0\rD3", false,
         "Timeout trying to get response: no carriage return in response: "
         "0123456789012345678901234567:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // All cases share one thread, so bytes left by an earlier case must not run into this one.
        m_thread->Port.DiscardInput();
        m_peer->Feed(c.Received);
        // A starting value shows whether a failed call clears the result or just leaves it alone.
        QByteArray value = "stale";
        EXPECT_EQ(m_thread->ReceiveResponse(value), c.Ok);
        EXPECT_EQ(m_thread->Port.InputCount(), 0); // taken, or discarded after the failure
        if (c.Ok) {
            EXPECT_EQ(value, c.ValueOrError);
        } else {
            EXPECT_EQ(value, "");
            // The log grows from case to case, so only its end belongs to the current one.
            EXPECT_TRUE(ErrorLog().endsWith(failurePrefix + c.ValueOrError + "\r\n"))
                << ErrorLog().toStdString();
        }
    }
}

// Everything waiting is taken in one go, so the start of a second answer behind the checksum is
// lost with it instead of being kept for the next call.
TEST_F(PollReceive, BytesAfterTheChecksumGoWithTheResponse) {
    m_peer->Feed("05:0123\r8EXYZ05:0999");
    QByteArray value;
    ASSERT_TRUE(m_thread->ReceiveResponse(value));
    EXPECT_EQ(value, "123");
    EXPECT_EQ(m_thread->Port.InputCount(), 0);
    EXPECT_TRUE(ErrorLog().isEmpty());
}

TEST_F(PollReceive, AnswerArrivingInPiecesIsTakenWhenComplete) {
    // The five pieces take at least 25 ms, too close to the fixture's 30 ms, so this test allows a
    // full second.
    m_thread->ResponseTimeoutTicks = 100;
    std::thread display([this] {
        for (const char* piece : {"05", ":01", "23\r", "8", "E"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a slow line
            m_peer->Feed(piece);
        }
    });
    QByteArray value;
    // This does not abort the test on failure, because destroying a thread that was not joined
    // would end the whole program.
    EXPECT_TRUE(m_thread->ReceiveResponse(value));
    display.join();
    EXPECT_EQ(value, "123");
}

TEST_F(PollReceive, PollSendsTheFrameAndDropsWhatWasWaitingBefore) {
    m_peer->Feed("01:0999\r"); // a late answer to an earlier query
    // The responder answers once the query is written, after the old input has been dropped, so
    // the value can only come from the new answer.
    m_peer->SetResponder([](const QByteArray&) { return QByteArray("001:042\r92"); });
    QByteArray value;
    // "001:042\r" adds up to 0x16E: its checksum is "92".
    ASSERT_TRUE(m_thread->PollForData(BuildQuery("001", ""), value));
    EXPECT_EQ(value, "42");
    EXPECT_EQ(m_peer->TakeWritten(), Hex("01 54 30 30 31 3A 58 0D 37 42"));
}

// The link breaks before the poll, so the send itself fails and the log names the sending step,
// not a timeout. The port still reports itself broken afterwards.
TEST_F(PollReceive, BrokenLinkFailsAtOnceWithTheChannelsMessage) {
    m_thread->ResponseTimeoutTicks = 100000; // a broken link must not wait for this
    m_peer->Break("The remote host closed the connection");
    QByteArray value;
    EXPECT_FALSE(m_thread->PollForData(BuildQuery("01", ""), value));
    EXPECT_TRUE(ErrorLog().endsWith(
        "Data Poll Thread Error sending query: The remote host closed the connection\r\n"));
    EXPECT_TRUE(m_thread->Port.IsBroken());
}

TEST_F(PollReceive, TransactionLinesOfOnePoll) {
    m_thread->TransactionLogging = true;
    m_peer->SetResponder([](const QByteArray&) { return QByteArray("05:0123\r8E"); });
    QByteArray value;
    ASSERT_TRUE(m_thread->PollForData(BuildQuery("05", ""), value));
    const QList<QByteArray> lines = test::ReadAll(m_logs.TransactionLogPath()).split('\n');
    ASSERT_EQ(lines.size(), 4); // three lines and the empty text after the last LF
    // The first CR belongs to the query and the second ends the log line, as the split took only
    // the LF. The query is logged without its checksum.
    EXPECT_TRUE(lines[0].endsWith(" Data Poll Thread polling for data with query: \x01T05:X\r\r"));
    EXPECT_TRUE(lines[1].endsWith(" Data Poll Thread Query sent.\r"));
    EXPECT_TRUE(lines[2].endsWith(" Data Poll Thread Response received: 05:0123\r8E\r"));
}

} // namespace
} // namespace pollara
