// The network layer's resend, query and wait rules against a scripted unit.
#include "programming/Kelvane.h"
#include "programming/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace pollara {
namespace {

using test::Ack;
using test::FrameSequence;
using test::FrameType;
using test::ScriptedUnit;

struct NetworkFixture {
    explicit NetworkFixture(ScriptedUnit::Script script = {})
        : unit(std::move(script)),
          network(0x100, response.data(), request.data(), unit.Peer->Factory()) {
        network.Link().TimeoutMs = 100; // a silent unit need not cost 2 s a frame here
        ChannelSettings tcp;
        tcp.ComPort = 0;
        EXPECT_TRUE(network.OpenPort(tcp));
    }
    // Connects to a unit that acknowledges the open at once, then hands over to `script`.
    void Connected(ScriptedUnit::Script script) {
        unit.SetScript([](const QByteArray& frame) {
            return FrameType(frame) == 'O' ? Ack(0x80) : QByteArray();
        });
        ASSERT_TRUE(network.Connect('B', 7));
        unit.TakeTypes();
        unit.SetScript(std::move(script));
    }
    ScriptedUnit unit;
    std::array<uint8_t, 0x100> request{};
    std::array<uint8_t, 0x100> response{};
    TKelvane network;
};

TEST(Kelvane, ConnectToAUnitThatAcknowledges) {
    NetworkFixture f([](const QByteArray& frame) { return Ack(0x80); });
    EXPECT_TRUE(f.network.Connect('B', 7));
    EXPECT_EQ(f.unit.TakeTypes(), "O");
    EXPECT_EQ(f.network.SavedStation, 'B');
    EXPECT_EQ(f.network.SavedAddress, 7);
    EXPECT_EQ(f.network.Link().Sequence().Current(), 0x81);
}

TEST(Kelvane, ConnectToASilentUnit) {
    NetworkFixture f;
    EXPECT_FALSE(f.network.Connect('B', 7));
    EXPECT_EQ(f.unit.TakeTypes(), "OQQQQQC");
}

TEST(Kelvane, ConnectResendsTheOpenAfterANegativeAnswer) {
    int opens = 0;
    NetworkFixture f([&](const QByteArray& frame) {
        return ++opens < 3 ? test::UnitFrame('N', "\x01") : Ack(0x80);
    });
    EXPECT_TRUE(f.network.Connect('B', 7));
    EXPECT_EQ(f.unit.TakeTypes(), "OOO");
}

TEST(Kelvane, ConnectDropsWhatAnEarlierSessionLeft) {
    NetworkFixture f(
        [](const QByteArray& frame) { return FrameType(frame) == 'O' ? Ack(0x80) : QByteArray(); });
    // The spare answer of the last close: taken for this open's answer, it would make the
    // layer open again.
    f.unit.Peer->Feed(test::UnitFrame('U'));
    EXPECT_TRUE(f.network.Connect('B', 7));
    EXPECT_EQ(f.unit.TakeTypes(), "O");
}

TEST(Kelvane, FirstRequestCarriesSequence81) {
    NetworkFixture f;
    std::vector<quint8> sequences;
    f.Connected([&](const QByteArray& frame) {
        sequences.push_back(FrameSequence(frame));
        return Ack(FrameSequence(frame));
    });
    uint16_t length = 2;
    EXPECT_EQ(f.network.Transact(length, true), trDone);
    EXPECT_EQ(f.network.Transact(length, true), trDone);
    EXPECT_EQ(sequences, (std::vector<quint8>{0x81, 0x82}));
}

TEST(Kelvane, TransactResendsAfterNegativeAnswers) {
    NetworkFixture f;
    int naks = 0;
    f.Connected([&](const QByteArray& frame) {
        return ++naks <= 2 ? test::UnitFrame('N', "\x01") : test::DataFrame(0x81, "abc");
    });
    uint16_t length = 5;
    EXPECT_EQ(f.network.Transact(length, true), trDone);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(f.unit.TakeTypes(), "ddd");
}

TEST(Kelvane, WaitsUseNoAttempt) {
    NetworkFixture f;
    int waits = 0;
    f.Connected(
        [&](const QByteArray& frame) { return ++waits <= 20 ? test::Wait(0x81) : Ack(0x81); });
    uint16_t length = 5;
    EXPECT_EQ(f.network.Transact(length, true), trDone);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(f.unit.TakeTypes(), "d" + QString(20, u'Q'));
}

TEST(Kelvane, AUnitThatWaitsForeverIsGivenUpWithinTheBound) {
    NetworkFixture f;
    f.network.MaxBusyWaitMs = 600;
    f.Connected([](const QByteArray& frame) { return test::Wait(0x81); });
    uint16_t length = 5;
    EXPECT_EQ(f.network.Transact(length, true), trNoAnswer);
    EXPECT_TRUE(f.network.BusyTooLong());
    EXPECT_EQ(length, 0);
    const QString types = f.unit.TakeTypes();
    EXPECT_TRUE(types.startsWith("dQQ")) << types.toStdString();
}

TEST(Kelvane, TransactAnswers) {
    struct Case {
        const char* name;
        QByteArray answer;
        TransactResult result;
        const char* frames;
    };
    const Case cases[] = {
        {"error", test::UnitFrame('E', "\x02"), trErrorReply, "d"},
        {"not connected", test::UnitFrame('U'), trNotConnected, "d"},
        {"overflow", test::DataFrame(0x81, QByteArray(0x101, 'x')), trOverflow, "d"},
        // Every failed answer is followed by a query before the attempt is counted, so the
        // last query goes out and the layer gives up without reading its answer.
        {"silent", {}, trNoAnswer, "dQQQQQQ"},
        {"bad checksum", Ack(0x81).left(5) + QByteArray(2, '\0'), trNoAnswer, "dQQQQQQ"},
    };
    for (const Case& c : cases) {
        NetworkFixture f;
        f.Connected([&](const QByteArray& frame) { return c.answer; });
        uint16_t length = 5;
        EXPECT_EQ(f.network.Transact(length, true), c.result) << c.name;
        EXPECT_EQ(length, 0) << c.name;
        EXPECT_EQ(f.unit.TakeTypes(), QString(c.frames)) << c.name;
    }
}

TEST(Kelvane, DisconnectSendsACloseAndAQuery) {
    NetworkFixture f;
    f.Connected([](const QByteArray& frame) {
        return FrameType(frame) == 'Q' ? test::UnitFrame('U') : QByteArray();
    });
    EXPECT_TRUE(f.network.Disconnect());
    EXPECT_EQ(f.unit.TakeTypes(), "CQ");

    f.unit.SetScript({});
    EXPECT_FALSE(f.network.Disconnect());
    EXPECT_EQ(f.unit.TakeTypes(), "CQQQQQQC");
}

} // namespace
} // namespace pollara
