// The checksum and the frames of the programming link's lowest layer, byte for byte.
#include "programming/DataLink.h"
#include "programming/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace pollara {
namespace {

using test::Hex;
using test::Spaced;

// Checks the link's bytes without a real port: a memory peer takes what the link sends and hands
// it what a unit would answer. LinkFixture opens a TDataLink over two arrays; sending tests fill
// the request area and look at the bytes written, receiving tests feed frames and look at the
// result and the response area. Both directions share a sequence number between 80h and FFh, which
// an accepted frame moves on, so the order of the frames matters. The checksum and the sequence
// are first tested alone, because the frames are built on them.
TEST(Crc, TableStartsWithThePublishedEntries) {
    const std::array<uint16_t, 10> first{0x0000, 0x1021, 0x2042, 0x3063, 0x4084,
                                         0x50A5, 0x60C6, 0x70E7, 0x8108, 0x9129};
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(CrcTable()[i], first[i]) << i;
    // The last entry, so that a table filled only in part is noticed.
    EXPECT_EQ(CrcTable()[255], 0x1EF0);
}

TEST(Crc, UpdatesResetsAndMatches) {
    TCRC crc;
    EXPECT_EQ(crc.Value, 0);
    EXPECT_TRUE(crc.Matches(0, 0));
    crc.Update(0x01);
    // From zero, a single byte 01h gives entry 1 of the table.
    EXPECT_EQ(crc.Value, 0x1021);
    EXPECT_EQ(crc.HighByte(), 0x10);
    EXPECT_EQ(crc.LowByte(), 0x21);
    EXPECT_TRUE(crc.Matches(0x10, 0x21));
    // The high byte is compared first; the same two bytes swapped must not match.
    EXPECT_FALSE(crc.Matches(0x21, 0x10));
    crc.Reset();
    for (const char c : QByteArray("123456789"))
        crc.Update(uint8_t(c));
    // The well-known check value of this checksum for the digits 1 to 9. It also shows that Reset
    // cleared the 1021h left from before.
    EXPECT_EQ(crc.Value, 0x31C3);
}

// The top bit is always set: 7Fh becomes FFh and 05h becomes 85h. Advancing from FFh goes back to
// 80h and not to 00h.
TEST(DLSeq, RunsThroughTheTopHalfAndFollowsAssignments) {
    TDLSeq seq;
    EXPECT_EQ(seq.Current(), 0x80);
    seq.Assign(0x7F);
    EXPECT_EQ(seq.Current(), 0xFF);
    seq.Advance();
    EXPECT_EQ(seq.Current(), 0x80);
    seq.Assign(0x05);
    EXPECT_TRUE(seq.Matches(0x85));
}

// A link opened on a memory peer, with a request and a response area.
struct LinkFixture {
    LinkFixture() : link(0x100, response.data(), request.data(), peer->Factory()) {
        // Short, so that the cases in which no full frame arrives end soon.
        link.TimeoutMs = 200;
        ChannelSettings tcp;
        // Port 0 selects TCP, as OpenPicksTcpForPortZero shows.
        tcp.ComPort = 0;
        EXPECT_TRUE(link.Open(tcp));
    }
    std::shared_ptr<MemoryPeer> peer = MemoryPeer::Create();
    std::array<uint8_t, 0x100> request{};
    std::array<uint8_t, 0x100> response{};
    // Declared last, since members are built in this order and the link's constructor uses the
    // peer and both areas.
    TDataLink link;
};

struct SendCase {
    const char* name;
    const char* data;
    bool choose;
    const char* line;
};

TEST(DataLink, SendsDataFramesWithTheChosenEscaping) {
    // In a 'D' frame a control byte is sent as 10h and the byte plus 40h, so 05 becomes 10 45. In
    // a 'd' frame the same 05 is sent as 45 alone. The first data has three control bytes (05, 00,
    // 10) and no letters, so 'd' is shorter; with more letters, or as many, 'D' is taken. The
    // checksum is escaped in both: 0D 16 goes out as 10 4D 10 56.
    const SendCase cases[] = {
        {"read request, chosen: 'd'", "05 80 00 10 20", true,
         "01 64 80 17 3E E5 02 45 80 40 50 20 03 10 4D 10 56"},
        {"read request, not chosen: 'D'", "05 80 00 10 20", false,
         "01 44 80 17 B8 23 02 10 45 80 10 40 10 50 20 03 3E 69"},
        {"more letters than controls: 'D'", "41 42 00", true,
         "01 44 80 17 B8 23 02 41 42 10 40 03 46 10 41"},
        {"a tie: 'D'", "00 41", true, "01 44 80 17 B8 23 02 10 40 41 03 10 48 94"},
    };
    for (const SendCase& c : cases) {
        // A new link for each case, so the sequence is 80h in all the expected lines.
        LinkFixture f;
        const QByteArray data = Hex(c.data);
        std::copy(data.begin(), data.end(), f.request.begin());
        f.link.SendData(uint16_t(data.size()), c.choose);
        EXPECT_EQ(Spaced(f.peer->TakeWritten()), Spaced(Hex(c.line))) << c.name;
    }
}

TEST(DataLink, SendsControlFrames) {
    LinkFixture f;
    f.link.SendOpen('B', 1);
    // The number 1 is a control byte and is sent as 10 41. Then come 03 and the checksum.
    EXPECT_EQ(Spaced(f.peer->TakeWritten()), "01 4F 42 10 41 03 BA 98");
    f.link.SendQuery('B', 1);
    EXPECT_EQ(Spaced(f.peer->TakeWritten()), "01 51 42 10 41 03 71 6A");
    f.link.SendClose();
    EXPECT_EQ(Spaced(f.peer->TakeWritten()), "01 43 03 68 FC");
}

TEST(DataLink, SendOpenRestartsTheSequence) {
    LinkFixture f;
    f.link.Sequence().Assign(0x10);
    f.link.SendQuery('B', 1);
    // A query leaves the sequence alone; only the open that follows puts it back to 80h.
    EXPECT_EQ(f.link.Sequence().Current(), 0x90);
    f.link.SendOpen('B', 1);
    EXPECT_EQ(f.link.Sequence().Current(), 0x80);
}

struct ReceiveCase {
    const char* name;
    QByteArray line;
    ReceiveResult result;
    QByteArray data; // for rrData
};

QByteArray Bytes(int count, char value) {
    return QByteArray(count, value);
}

TEST(DataLink, ReceivesEveryKindOfFrame) {
    const QByteArray full = Bytes(0x100, 'x');
    // Each link is new and expects 80h, so an acknowledgement or data with 81h gives rrNak. Two
    // limits are tried from both sides: 100h data bytes fill the response area and 101h overflow
    // it; FFh bytes of noise are skipped and 100h end the search. In the escaped ETX case 41 10 43
    // 42 is received as 41 03 42.
    const ReceiveCase cases[] = {
        {"acknowledgement 80h", Hex("01 41 80 03 10 41 66"), rrAck, {}},
        {"acknowledgement, checksum bytes swapped", Hex("01 41 80 03 66 10 41"), rrBad, {}},
        {"acknowledgement of another sequence", test::Ack(0x81), rrNak, {}},
        {"error", test::UnitFrame('E', "\x07"), rrError, {}},
        {"negative", test::UnitFrame('N', "\x01"), rrNak, {}},
        {"failure", test::UnitFrame('F', "\x01"), rrNak, {}},
        {"not connected", test::UnitFrame('U'), rrUnconnected, {}},
        {"wait", test::Wait(0x80), rrWait, {}},
        {"wait of another sequence", test::Wait(0x99), rrNak, {}},
        {"unknown type", test::UnitFrame('Z', "\x80"), rrBad, {}},
        {"data of 100h bytes", test::DataFrame(0x80, full), rrData, full},
        {"data of 101h bytes", test::DataFrame(0x80, full + 'y'), rrOverflow, {}},
        {"data starting with an escaped byte", test::DataFrame(0x80, Hex("01 2C")), rrData,
         Hex("01 2C")},
        {"data of another sequence", test::DataFrame(0x81, "ab"), rrNak, {}},
        {"escaped ETX inside data",
         Hex("01") + test::WithCrc(Hex("52 80 17")) + Hex("02") +
             test::WithCrc(Hex("41 10 43 42 03")),
         rrData, Hex("41 03 42")},
        {"noise before the frame", Bytes(0xFF, '@') + test::Ack(0x80), rrAck, {}},
        {"repeated frame starts", Bytes(5, '\x01') + test::Ack(0x80), rrAck, {}},
        {"100h bytes without a frame start", Bytes(0x100, '@') + test::Ack(0x80), rrBad, {}},
        {"a frame cut short", test::Ack(0x80).left(4), rrBad, {}},
        {"ETX missing", Hex("01 41 80 04 00 00"), rrBad, {}},
        {"nothing at all", {}, rrBad, {}},
    };
    for (const ReceiveCase& c : cases) {
        LinkFixture f;
        f.peer->Feed(c.line);
        EXPECT_EQ(int(f.link.Receive()), int(c.result)) << c.name;
        if (c.result == rrData) {
            // Fatal, because the next check reads that many bytes from the response area.
            ASSERT_EQ(f.link.ResponseLength(), c.data.size()) << c.name;
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(f.response.data()), c.data.size()),
                      c.data)
                << c.name;
        }
    }
}

TEST(DataLink, FollowsTheSequence) {
    LinkFixture f;
    f.link.SendOpen('B', 1);
    // The first acknowledgement moves the sequence to 81h, which makes its repetition a stale one.
    f.peer->Feed(test::Ack(0x80) + test::Ack(0x80));
    EXPECT_EQ(f.link.Receive(), rrAck);
    EXPECT_EQ(f.link.Sequence().Current(), 0x81);
    EXPECT_EQ(f.link.Receive(), rrNak); // the same acknowledgement again
    f.peer->Feed(test::DataFrame(0x81, "ok"));
    EXPECT_EQ(f.link.Receive(), rrData);
    EXPECT_EQ(f.link.Sequence().Current(), 0x82);
    // This frame carries a sequence of its own: 05h sets the link to 85h, and the result is still
    // rrNak.
    f.peer->Feed(test::UnitFrame('S', "\x05"));
    EXPECT_EQ(f.link.Receive(), rrNak);
    EXPECT_EQ(f.link.Sequence().Current(), 0x85);
    f.link.Sequence().Assign(0x7F);
    f.peer->Feed(test::Ack(0xFF));
    EXPECT_EQ(f.link.Receive(), rrAck);
    EXPECT_EQ(f.link.Sequence().Current(), 0x80);
}

TEST(DataLink, LeftoverBytesAreReadByTheNextReceive) {
    LinkFixture f;
    f.peer->Feed(test::Ack(0x80) + test::Ack(0x81));
    EXPECT_EQ(f.link.Receive(), rrAck);
    EXPECT_EQ(f.link.Receive(), rrAck); // the second frame waited in the ring
    f.link.DiscardReceived();
    // 82h is what the link expects after the two acknowledgements, so it would be accepted had it
    // not been discarded.
    f.peer->Feed(test::Ack(0x82));
    f.link.DiscardReceived();
    EXPECT_EQ(f.link.Receive(), rrBad);
}

TEST(DataLink, ClosedLinkSendsNothingAndReceivesUnconnected) {
    auto peer = MemoryPeer::Create();
    peer->SetOpenError("port is busy");
    std::array<uint8_t, 0x100> request{};
    std::array<uint8_t, 0x100> response{};
    TDataLink link(0x100, response.data(), request.data(), peer->Factory());
    EXPECT_FALSE(link.Open(1, 9600, {}, {}));
    EXPECT_FALSE(link.PortOpen());
    link.SendOpen('B', 1);
    link.SendData(2, true);
    // Differs from the rrBad that an open link gives when nothing arrives.
    EXPECT_EQ(link.Receive(), rrUnconnected);
    EXPECT_TRUE(peer->TakeWritten().isEmpty());
}

TEST(DataLink, OpenPicksTcpForPortZero) {
    std::vector<ChannelSettings> seen;
    auto peer = MemoryPeer::Create();
    ChannelBackendFactory inner = peer->Factory();
    std::array<uint8_t, 0x100> request{};
    std::array<uint8_t, 0x100> response{};
    // Records the settings before passing them on. It captures seen and inner by reference, so
    // both are declared before the link and outlive it.
    TDataLink link(0x100, response.data(), request.data(), [&](const ChannelSettings& s) {
        seen.push_back(s);
        return inner(s);
    });
    ASSERT_TRUE(link.Open(0, 9600, "10.0.0.5", "4001"));
    // Opened again without a close in between; the factory is asked a second time, with the new
    // settings.
    ASSERT_TRUE(link.Open(3, 19200, {}, {}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].UsesTcp());
    EXPECT_EQ(seen[0].HostAddress, "10.0.0.5");
    EXPECT_EQ(seen[0].HostPort, "4001");
    EXPECT_FALSE(seen[1].UsesTcp());
    EXPECT_EQ(seen[1].ComPort, 3);
    EXPECT_EQ(seen[1].BaudRate, 19200);
}

} // namespace
} // namespace pollara
