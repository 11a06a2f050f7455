// The device command frames and their acknowledgement on a channel to a memory peer.
#include "fieldcomm/DeviceCommandLink.h"
#include "fieldcomm/FieldcommTestSupport.h"
#include "fieldcomm/MemoryChannel.h"

#include <gtest/gtest.h>

namespace pollara {
namespace {

using test::Hex;

// Holds each frame builder to bytes written out by hand. The builders return the frame up to the
// CR, and WithPollChecksum adds the two checksum characters.
TEST(DeviceCommandFrames, BytesOnTheLine) {
    struct Case {
        const char* name;
        QByteArray frame;
        QByteArray bytes;
    };
    // The last two bytes are the checksum as hex text: the sum of all bytes through the CR,
    // negated, modulo 256. For "reset 05" the sum is 19Ch, its low byte 9Ch, and 100h - 9Ch = 64h,
    // sent as the characters "6" and "4" (36 34).
    const Case cases[] = {
        {"reset 001", BuildResetFrame("001"), Hex("01 54 30 30 31 3A 49 52 0D 33 38")},
        {"reset 05", BuildResetFrame("05"), Hex("01 54 30 35 3A 49 52 0D 36 34")},
        {"trigger 2 of 05", BuildTriggerFrame("05", 2), Hex("01 54 30 35 3A 49 32 0D 38 34")},
        {"trigger 1 of 12", BuildTriggerFrame("12", 1), Hex("01 54 31 32 3A 49 31 0D 38 37")},
        // SOH "T07;3:DAB" CR and the checksum
        {"user value AB in 3 of 07", BuildUserValueFrame("07", 3, "AB"),
         Hex("01 54 30 37 3B 33 3A 44 41 42 0D 43 38")},
        // The user value goes out in Windows-1252: the euro sign is the one byte 80h.
        {"user value euro 5 in 3 of 07",
         BuildUserValueFrame("07", 3, QString::fromUtf16(u"\u20ac5")),
         Hex("01 54 30 37 3B 33 3A 44 80 35 0D 39 36")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as hex text so that a mismatch prints readable bytes.
        EXPECT_EQ(WithPollChecksum(c.frame).toHex(' '), c.bytes.toHex(' '));
        // The test support's own checksum is held to the same written-out bytes.
        EXPECT_EQ(test::DisplayChecksum(c.frame), c.bytes.right(2));
    }
}

class DeviceCommandLink : public ::testing::Test {
  protected:
    // Uses EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    DeviceCommandLink() : m_channel({}, m_peer->Factory()) {
        QString error;
        EXPECT_TRUE(m_channel.Open(error)) << error.toStdString();
        // Keeps the test that waits out a silent peer short.
        m_timing.AcknowledgeTimeoutMs = 300;
    }
    // Must stay above m_channel: members are built in the order of declaration, and the channel
    // takes its factory from the peer.
    std::shared_ptr<MemoryPeer> m_peer = MemoryPeer::Create();
    Channel m_channel;
    TCommandTiming m_timing;
};

TEST_F(DeviceCommandLink, AcknowledgedCommand) {
    m_peer->Feed("stale"); // left from before: thrown away before the frame goes out
    m_peer->SetResponder([](const QByteArray&) { return QByteArray(1, kAck); });
    QString error;
    ASSERT_TRUE(SendCommand(m_channel, BuildResetFrame("001"), error, m_timing))
        << error.toStdString();
    // The whole of what was written, so the frame went out once with its checksum and nothing
    // else.
    EXPECT_EQ(m_peer->TakeWritten(), Hex("01 54 30 30 31 3A 49 52 0D 33 38"));
    // Had "stale" stayed in the buffer, its "s" would have been read in place of the
    // acknowledgement.
    EXPECT_TRUE(AwaitAcknowledge(m_channel, error, m_timing)) << error.toStdString();
}

TEST_F(DeviceCommandLink, RefusalQuotesTheByteAndEmptiesTheBuffers) {
    // Two bytes: the first is the one quoted in the error, the second shows what happens to the
    // rest.
    m_peer->SetResponder([](const QByteArray&) { return QByteArray("X?"); });
    QString error;
    ASSERT_TRUE(SendCommand(m_channel, BuildTriggerFrame("05", 1), error, m_timing));
    EXPECT_FALSE(AwaitAcknowledge(m_channel, error, m_timing));
    EXPECT_EQ(error, QStringLiteral("Response came back with unexpected value : X"));
    // The "?" must be gone too, or the next command would take it for its answer.
    EXPECT_EQ(m_channel.InputCount(), 0);

    m_peer->SetResponder([](const QByteArray&) { return QByteArray(1, 0x15); }); // NAK
    ASSERT_TRUE(SendCommand(m_channel, BuildTriggerFrame("05", 1), error, m_timing));
    EXPECT_FALSE(AwaitAcknowledge(m_channel, error, m_timing));
    EXPECT_EQ(error, QStringLiteral("Response came back with unexpected value : \x15"));
}

// No responder is set, so the peer takes the frame and says nothing. The first wait runs to the
// 300 ms limit; the second one is cut short by the break.
TEST_F(DeviceCommandLink, SilenceAndBrokenLinkTimeOut) {
    QString error;
    ASSERT_TRUE(SendCommand(m_channel, BuildResetFrame("01"), error, m_timing));
    EXPECT_FALSE(AwaitAcknowledge(m_channel, error, m_timing));
    EXPECT_EQ(error, QStringLiteral("Timeout trying to get response: response never received.  "
                                    "InBuffCount: 0"));
    // A link that goes away ends the wait at once with the same report.
    m_timing.AcknowledgeTimeoutMs = 60000;
    m_peer->Break();
    // Needs no new command: the wait itself has to notice that the link is gone.
    EXPECT_FALSE(AwaitAcknowledge(m_channel, error, m_timing));
    EXPECT_TRUE(error.startsWith(commandtext::AckTimeout));
}

// A line whose output never leaves: the frame is not sent and the command says so.
TEST(DeviceCommandChannel, AFrameThatNeverLeavesTimesOut) {
    Channel channel({},
                    [](const ChannelSettings&) { return std::make_unique<test::StuckBackend>(); });
    QString error;
    ASSERT_TRUE(channel.Open(error));
    TCommandTiming timing;
    // The frame can never drain, so this limit is what ends SendCommand; a short one keeps the
    // test quick.
    timing.DrainTimeoutMs = 100;
    EXPECT_FALSE(SendCommand(channel, BuildTriggerFrame("05", 1), error, timing));
    EXPECT_EQ(error, "Time out waiting for reset packet to be sent.");
}

TEST(DeviceCommandChannel, OpenFailureNamesTheChannel) {
    auto peer = MemoryPeer::Create();
    peer->SetOpenError("port busy");
    TCommandTiming timing;
    // The peer in memory needs no time to settle after opening.
    timing.OpenSettleMs = 0;
    TCommandChannel channel({}, peer->Factory(), timing);
    QString error;
    EXPECT_FALSE(channel.Open(error));
    // Only the start and the end are fixed here; the text between them names the channel.
    EXPECT_TRUE(error.startsWith("cannot open ")) << error.toStdString();
    EXPECT_TRUE(error.endsWith(": port busy")) << error.toStdString();
    peer->SetOpenError({});
    // The same channel object opens after its failure, so a failed Open must leave it usable.
    ASSERT_TRUE(channel.Open(error));
    channel.Close();
    EXPECT_FALSE(peer->ChannelOpen());
}

} // namespace
} // namespace pollara
