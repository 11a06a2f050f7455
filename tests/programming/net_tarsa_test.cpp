// The device session: request bytes, chunked block moves, whole operations and their texts,
// against the simulator's unit on a memory peer and against pollara-sim over TCP and a
// pseudo-terminal.
#include "programming/LinkTestSupport.h"
#include "programming/NetTarsa.h"
#include "sim/ProgUnit.h"
#include "sim/SimServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace pollara {
namespace {

using test::Hex;
using test::Spaced;

// How a whole operation ended: its result and message, or the text of the error it raised;
// and the session's last message.
struct Outcome {
    bool Ok = false;
    QString Message;
    QString Raised;
    QString LastMessage;
};

template <typename Operation> Outcome RunOperation(TNetTarsa& session, Operation operation) {
    Outcome outcome;
    try {
        outcome.Ok = operation(outcome.Message);
    } catch (const std::exception& error) {
        outcome.Raised = QString::fromStdString(error.what());
    }
    outcome.LastMessage = session.LastMessage;
    return outcome;
}

// A session whose channel reaches one simulated unit in memory; every frame sent is kept.
struct SessionFixture {
    SessionFixture() : unit(1, "1.3.3"), session(peer->Factory()) {
        peer->SetResponder([this](const QByteArray& bytes) {
            std::lock_guard lock(m_lock);
            sent.push_back(bytes);
            sim::ProgFrame frame;
            QString reason;
            QString note;
            return sim::ParseProgFrame(bytes, frame, reason) ? unit.Answer(frame, note)
                                                             : QByteArray();
        });
        session.Network().Link().TimeoutMs = 150;
        session.Network().MaxBusyWaitMs = 800;
        channel.ComPort = 0;
    }
    ~SessionFixture() { peer->SetResponder({}); }
    // Answers by `script` instead of the simulated unit: every open is acknowledged, and every
    // other frame is kept and answered by the script.
    void Script(std::function<QByteArray(const QByteArray& frame)> script) {
        peer->SetResponder([this, script](const QByteArray& bytes) {
            if (test::FrameType(bytes) == 'O') return test::Ack(0x80);
            std::lock_guard lock(m_lock);
            sent.push_back(bytes);
            return script(bytes);
        });
    }
    void Connect() {
        session.SetChannel(channel, 1);
        session.Connect();
        ASSERT_TRUE(session.Connected);
        sent.clear();
    }
    QString Types() const {
        QString types;
        for (const QByteArray& frame : sent)
            types += QChar(frame[1]);
        return types;
    }

    std::mutex m_lock;
    std::shared_ptr<MemoryPeer> peer = MemoryPeer::Create();
    sim::ProgUnit unit;
    TNetTarsa session;
    ChannelSettings channel;
    std::vector<QByteArray> sent;
};

TEST(NetTarsa, RequestBytes) {
    SessionFixture f;
    f.Connect();
    uint8_t destination[0x20];
    f.session.ReadMemory(0x1234, 0x20, destination);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(Spaced(f.sent[0]), "01 64 81 17 10 4D D4 02 45 80 52 34 20 03 BC 72");
}

TEST(NetTarsa, WriteRequestCarriesTheByteAfterItsData) {
    SessionFixture f;
    f.Connect();
    const uint8_t three[] = {0xAA, 0xBB, 0xCC};
    f.session.WriteMemory(0x0010, 3, three);
    ASSERT_EQ(f.sent.size(), 1u);
    // 0C 80 00 10 AA BB CC and a zero byte nobody wrote: length 8.
    EXPECT_EQ(Spaced(f.sent[0]), "01 64 81 17 10 4D D4 02 4C 80 40 50 AA BB CC 40 03 57 10 4D");
    EXPECT_EQ(f.session.RequestLength, 8);

    const uint8_t five[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    f.session.WriteMemory(0x0010, 5, five);
    f.sent.clear();
    f.session.WriteMemory(0x0010, 3, three);
    ASSERT_EQ(f.sent.size(), 1u);
    // The longer write before left 44h behind the three bytes.
    EXPECT_EQ(Spaced(f.sent[0]), "01 64 83 17 6B B6 02 4C 80 40 50 AA BB CC 10 44 03 DD E4");
}

TEST(NetTarsa, BlocksMoveInChunksOf80h) {
    struct Case {
        int length;
        std::vector<std::pair<quint16, int>> reads;
    };
    const Case cases[] = {
        {0x12C, {{0x2000, 0x80}, {0x2080, 0x80}, {0x2100, 0x2C}}},
        {0x80, {{0x2000, 0x80}}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SessionFixture f;
        f.unit.SystemLength = 0x10;
        f.unit.UserSetupLength = quint16(c.length);
        QString message;
        ASSERT_TRUE(f.session.ReadAllSettings(f.channel, 1, message)) << message.toStdString();
        std::vector<std::pair<quint16, int>> userReads;
        for (const auto& read : f.unit.Reads)
            if (read.first >= sim::ProgUnit::UserSetupAddress) userReads.push_back(read);
        EXPECT_EQ(userReads, c.reads) << c.length;
        const QByteArray image(reinterpret_cast<const char*>(f.session.UserSetupImage.data()),
                               c.length);
        EXPECT_EQ(image, f.unit.UserSetup()) << c.length;
    }
}

TEST(NetTarsa, ReadsAndWritesBothBlocks) {
    SessionFixture f;
    QString message;
    ASSERT_TRUE(f.session.ReadAllSettings(f.channel, 1, message));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(f.session.SystemImage.data()), 0x400),
              f.unit.System());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(f.session.UserSetupImage.data()), 0x400),
              f.unit.UserSetup());
    EXPECT_FALSE(f.session.Connected);
    EXPECT_FALSE(f.peer->ChannelOpen());

    for (int i = 0; i < 0x400; ++i)
        f.session.UserSetupImage[size_t(i)] = uint8_t(0xFF - (i & 0x7F));
    ASSERT_TRUE(f.session.WriteUserSettings(f.channel, 1, message));
    EXPECT_EQ(f.unit.UserSetup(),
              QByteArray(reinterpret_cast<const char*>(f.session.UserSetupImage.data()), 0x400));
    EXPECT_EQ(f.unit.FinishWrites, 1);
    EXPECT_EQ(f.unit.Writes.size(), 8u);
}

TEST(NetTarsa, AnUnconnectedAnswerEndsTheOperation) {
    SessionFixture f;
    f.unit.Fault = sim::ProgFault::Unconnected;
    // The first request gives up at once; the second meets the closed session.
    const Outcome outcome = RunOperation(f.session, [&](QString& message) {
        return f.session.ReadAllSettings(f.channel, 1, message);
    });
    EXPECT_FALSE(outcome.Ok);
    EXPECT_EQ(outcome.Raised, "Connection has been lost!");
    EXPECT_EQ(outcome.LastMessage, "Unit is not in Program Mode.");
    EXPECT_FALSE(f.peer->ChannelOpen() && f.session.Connected);

    // Within a session: one attempt only, and the next request meets the closed session.
    f.unit.Fault = sim::ProgFault::None;
    f.Connect();
    f.unit.Fault = sim::ProgFault::Unconnected;
    f.session.ReadSystemWord(30);
    EXPECT_EQ(f.Types().left(1), "d");
    EXPECT_EQ(f.Types().count(u'd'), 1);
    EXPECT_FALSE(f.session.Connected);
    EXPECT_EQ(f.session.LastMessage, "Unit is not in Program Mode.");
    try {
        f.session.ReadSystemWord(53);
        FAIL() << "no error raised";
    } catch (const TSessionError& error) {
        EXPECT_EQ(error.Text(), "Connection has been lost!");
    }
}

TEST(NetTarsa, FailureTexts) {
    struct Case {
        const char* name;
        sim::ProgFault fault;
        const char* message;
        const char* raised;
    };
    const Case cases[] = {
        {"silent", sim::ProgFault::Silent, "Unit is not responding.", ""},
        {"error", sim::ProgFault::Error, "Unit is not in Program Mode.",
         "Connection has been lost!"},
        {"wrong data checksum", sim::ProgFault::BadDataCrc, "Unit is not in Program Mode.",
         "Connection has been lost!"},
        {"busy for ever", sim::ProgFault::WaitForever,
         "Unit kept asking to wait and has stopped answering.", "Connection has been lost!"},
    };
    for (const Case& c : cases) {
        SessionFixture f;
        f.unit.Fault = c.fault;
        uint8_t major = 0, minor = 0, release = 0;
        const Outcome outcome = RunOperation(f.session, [&](QString& message) {
            return f.session.ReadVersion(f.channel, 1, "/nowhere", message, major, minor, release);
        });
        EXPECT_FALSE(outcome.Ok) << c.name;
        EXPECT_EQ(outcome.LastMessage, c.message) << c.name;
        EXPECT_EQ(outcome.Raised, c.raised) << c.name;
        EXPECT_FALSE(f.session.Connected) << c.name;
    }
}

TEST(NetTarsa, RecoversFromNegativeAnswersWaitsAndNoise) {
    const sim::ProgFault faults[] = {sim::ProgFault::Nak, sim::ProgFault::Wait,
                                     sim::ProgFault::Noise};
    for (const sim::ProgFault fault : faults) {
        SessionFixture f;
        f.unit.Fault = fault;
        f.unit.FaultCount = 2;
        f.unit.UserSetupLength = 0x90;
        QString message;
        EXPECT_TRUE(f.session.ReadAllSettings(f.channel, 1, message))
            << int(fault) << message.toStdString();
    }
}

TEST(NetTarsa, RefusesABlockLargerThanItsImage) {
    SessionFixture f;
    f.unit.UserSetupLength = 0x401;
    QString message;
    EXPECT_FALSE(f.session.ReadAllSettings(f.channel, 1, message));
    EXPECT_EQ(message, "Unit reports a USERSETUP block of 1025 bytes; at most 1024 bytes fit.");
    EXPECT_FALSE(f.session.Connected);
    EXPECT_FALSE(f.session.WriteUserSettings(f.channel, 1, message));
    EXPECT_TRUE(f.unit.Writes.empty());
}

TEST(NetTarsa, PortThatCannotOpen) {
    SessionFixture f;
    f.peer->SetOpenError("held by another program");
    QString message;
    EXPECT_FALSE(f.session.ReadAllSettings(f.channel, 1, message));
    EXPECT_EQ(message, "Could not open port.");
}

TEST(NetTarsa, ReadVersionLoadsTheDefinitionFileOfTheVersion) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QFile file(home.filePath("params.205"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray record(37, '\0');
    record[0] = 11;
    record.replace(1, 11, "SYSTEM_Mode");
    file.write(record);
    file.close();

    SessionFixture f;
    f.unit.Firmware = "2.0.5";
    QString message;
    uint8_t major = 0, minor = 0, release = 0;
    ASSERT_TRUE(f.session.ReadVersion(f.channel, 1, "  " + home.path() + "  ", message, major,
                                      minor, release));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(release, 5);
    EXPECT_EQ(f.session.Definitions.SystemDefCount(), 1);

    f.unit.Firmware = "1.10.0";
    try {
        f.session.ReadVersion(f.channel, 1, home.path(), message, major, minor, release);
        FAIL() << "no error raised";
    } catch (const TParamFileNotFound& error) {
        EXPECT_EQ(QString(error.what()),
                  "Parameter File \"" + home.path() + "/params.1100\" not found.");
    }
    EXPECT_FALSE(f.session.Connected);
    EXPECT_EQ(f.session.Definitions.SystemDefCount(), 1);
}

// A unit that answers a memory read with half of the bytes: once is retried, always fails
// the operation; the image never takes the missing bytes from an earlier answer.
TEST(NetTarsa, ShortAnswersAreFailedExchanges) {
    struct Case {
        sim::ProgFault fault;
        bool ok;
        int firstChunkReads;
    };
    for (const Case c : {Case{sim::ProgFault::ShortRead, true, 2},
                         Case{sim::ProgFault::ShortReadAlways, false, 2}}) {
        SessionFixture f;
        f.unit.Fault = c.fault;
        f.unit.SystemLength = 0x20;
        f.unit.UserSetupLength = 0x20;
        const Outcome outcome = RunOperation(f.session, [&](QString& message) {
            return f.session.ReadAllSettings(f.channel, 1, message);
        });
        const std::string name = sim::ProgFaultName(c.fault).toStdString();
        EXPECT_EQ(outcome.Ok, c.ok) << name;
        ASSERT_GE(f.unit.Reads.size(), 2u) << name;
        EXPECT_EQ(f.unit.Reads[0], f.unit.Reads[1]) << name; // the same chunk asked again
        const QByteArray system(reinterpret_cast<const char*>(f.session.SystemImage.data()), 0x20);
        if (c.ok) {
            EXPECT_EQ(system, f.unit.System()) << name;
        } else {
            EXPECT_EQ(outcome.LastMessage, "Unit answered with fewer bytes than were asked for.");
            EXPECT_EQ(outcome.Raised, "Connection has been lost!");
            EXPECT_EQ(system, QByteArray(0x20, '\0')) << name; // cleared, never half filled
            EXPECT_EQ(f.unit.Reads.size(), 2u) << name;
        }
    }
}

// A system word needs its two bytes: a bare acknowledgement is no value.
TEST(NetTarsa, ASystemWordAnsweredWithoutDataIsNoValue) {
    SessionFixture f;
    f.Connect();
    f.Script([](const QByteArray& frame) { return test::Ack(test::FrameSequence(frame)); });
    EXPECT_EQ(f.session.ReadSystemWord(55), 0);
    EXPECT_EQ(f.Types().left(2), "dd");
    EXPECT_FALSE(f.session.Connected);
    EXPECT_EQ(f.session.LastMessage, "Unit answered with fewer bytes than were asked for.");
}

// How many frames an exchange costs before it gives up: the strict exchange tries an error
// reply and a silent unit twice, the plain one once. After it come the close and a query.
TEST(NetTarsa, RetryCountsInFrames) {
    struct Case {
        const char* name;
        bool strict;
        bool silent;
        const char* frames;
    };
    const Case cases[] = {
        {"strict, error", true, false, "ddCQ"},
        {"plain, error", false, false, "dCQ"},
        {"strict, silent", true, true, "dQQQQQQdQQQQQQCQQQQQQC"},
        {"plain, silent", false, true, "dQQQQQQCQQQQQQC"},
    };
    for (const Case& c : cases) {
        SessionFixture f;
        f.Connect();
        f.Script([&c](const QByteArray& frame) {
            if (c.silent) return QByteArray();
            return test::FrameType(frame) == 'D' || test::FrameType(frame) == 'd'
                       ? test::UnitFrame('E', "\x02")
                       : test::UnitFrame('U');
        });
        f.session.RequestBuffer[0] = 0x07;
        f.session.RequestBuffer[1] = 3;
        f.session.RequestLength = 2;
        f.session.Exchange(c.strict);
        EXPECT_EQ(f.Types(), c.frames) << c.name;
        EXPECT_EQ(f.session.LastMessage, "Unit is not in Program Mode.") << c.name;
    }
}

// An 'S' answer names the sequence the unit expects: the request goes again with it.
TEST(NetTarsa, ResynchronisesOnAnSInsideATransaction) {
    SessionFixture f;
    f.Connect();
    f.Script([](const QByteArray& frame) {
        const quint8 sequence = test::FrameSequence(frame);
        return sequence == 0x85 ? test::DataFrame(0x85, QByteArray("\x12\x34"))
                                : test::UnitFrame('S', QByteArray(1, char(0x85)));
    });
    EXPECT_EQ(f.session.ReadSystemWord(30), 0x1234);
    EXPECT_TRUE(f.session.Connected);
    ASSERT_EQ(f.sent.size(), 2u);
    EXPECT_EQ(test::FrameSequence(f.sent[0]), 0x81);
    EXPECT_EQ(test::FrameSequence(f.sent[1]), 0x85);
}

// A unit that never confirms the close: the session counts as closed, the channel stays open
// until the next Connect reopens it.
TEST(NetTarsa, AnUnconfirmedDisconnectLeavesTheChannelOpen) {
    SessionFixture f;
    f.Connect();
    f.Script([](const QByteArray&) { return QByteArray(); });
    f.session.Disconnect();
    EXPECT_FALSE(f.session.Connected);
    EXPECT_TRUE(f.peer->ChannelOpen());
    EXPECT_EQ(f.Types(), "CQQQQQQC");
    f.session.Connect();
    EXPECT_TRUE(f.session.Connected);
    EXPECT_TRUE(f.peer->ChannelOpen());
}

TEST(NetTarsa, WriteMemoryTakesAt251Bytes) {
    SessionFixture f;
    f.Connect();
    const std::vector<uint8_t> bytes(252, 0x41);
    EXPECT_THROW(f.session.WriteMemory(0x2000, 252, bytes.data()), std::invalid_argument);
    EXPECT_TRUE(f.sent.empty());
    f.session.WriteMemory(0x2000, 251, bytes.data());
    EXPECT_EQ(f.session.RequestLength, 256);
    EXPECT_TRUE(f.session.Connected);
}

// The port number goes to the line in one byte: 256 must not become 0 (TCP).
TEST(NetTarsa, PortsAbove255AreRefused) {
    SessionFixture f;
    f.channel.ComPort = 256;
    QString message;
    EXPECT_FALSE(f.session.ReadAllSettings(f.channel, 1, message));
    EXPECT_EQ(message, "Com port 256 cannot be used: the port number must be from 0 (TCP) to 255.");
    EXPECT_FALSE(f.peer->ChannelOpen());
    EXPECT_TRUE(f.unit.Reads.empty());
}

// WriteStarted tells a failure before the first chunk from one after it.
TEST(NetTarsa, AWriteKnowsWhetherItsFirstChunkWentOut) {
    for (const bool afterFirstChunk : {false, true}) {
        SessionFixture f;
        f.unit.UserSetupLength = 0x100;
        f.peer->SetResponder([&f, afterFirstChunk](const QByteArray& bytes) {
            sim::ProgFrame frame;
            QString reason, note;
            if (!sim::ParseProgFrame(bytes, frame, reason)) return QByteArray();
            // The unit stops taking requests before its block, or after one chunk.
            if (f.unit.Writes.size() == (afterFirstChunk ? 1u : 0u) &&
                frame.Data.startsWith('\x0C'))
                f.unit.Fault = sim::ProgFault::Error;
            return f.unit.Answer(frame, note);
        });
        const Outcome outcome = RunOperation(f.session, [&](QString& message) {
            return f.session.WriteUserSettings(f.channel, 1, message);
        });
        EXPECT_FALSE(outcome.Ok);
        EXPECT_EQ(outcome.Raised, "Connection has been lost!");
        EXPECT_EQ(f.session.WriteStarted, true) << afterFirstChunk;
        EXPECT_EQ(f.unit.Writes.size(), afterFirstChunk ? 1u : 0u);
    }
    SessionFixture f;
    f.unit.Fault = sim::ProgFault::Error;
    QString message;
    EXPECT_THROW(f.session.WriteUserSettings(f.channel, 1, message), TSessionError);
    EXPECT_FALSE(f.session.WriteStarted); // the block's address never came
}

TEST(NetTarsa, FamilyChoosesTheStationByte) {
    TNetTarsa session;
    EXPECT_EQ(session.StationByte, 'B');
    EXPECT_EQ(session.Family(), kFamilyTarsa);
    session.SetFamily(kFamilyOther);
    EXPECT_EQ(session.StationByte, 'A');
    session.SetFamily(77);
    EXPECT_EQ(session.StationByte, 'A');
    EXPECT_EQ(TNetTarsa::TrimBlanks("  a b \t "), "a b \t");
}

// ---- against pollara-sim ------------------------------------------------------------------

sim::SimConfig OneUnit() {
    sim::SimConfig config;
    sim::SimDisplay display;
    display.Address = "01";
    display.Firmware = "1.3.3";
    config.Displays.push_back(display);
    return config;
}

class SimSession : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        QString error;
        if (GetParam()) {
            QString device;
            ASSERT_TRUE(server.StartPty(&device, &error)) << error.toStdString();
            channel.ComPort = 1;
            channel.SerialDevice = device;
        } else {
            ASSERT_TRUE(server.StartTcp(0, &error)) << error.toStdString();
            channel.ComPort = 0;
            channel.HostAddress = "127.0.0.1";
            channel.HostPort = QString::number(server.TcpPort());
        }
    }
    sim::SimServer server{OneUnit()};
    ChannelSettings channel;
};

TEST_P(SimSession, ReadsVersionAndBlocksAndWritesUserSettings) {
    TNetTarsa session;
    QString message;
    QTemporaryDir home;
    QFile(home.filePath("params.133")).open(QIODevice::WriteOnly);
    uint8_t major = 0, minor = 0, release = 0;
    ASSERT_TRUE(session.ReadVersion(channel, 1, home.path(), message, major, minor, release))
        << message.toStdString();
    EXPECT_EQ(QString("%1.%2.%3").arg(major).arg(minor).arg(release), "1.3.3");

    ASSERT_TRUE(session.ReadAllSettings(channel, 1, message)) << message.toStdString();
    QByteArray system, userSetup;
    ASSERT_TRUE(server.ProgMemory("01", &system, &userSetup));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(session.SystemImage.data()), 0x400), system);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(session.UserSetupImage.data()), 0x400),
              userSetup);

    session.UserSetupImage[5] = 0x00;
    session.UserSetupImage[0x3FF] = 0x5A;
    ASSERT_TRUE(session.WriteUserSettings(channel, 1, message)) << message.toStdString();
    int finished = 0;
    ASSERT_TRUE(server.ProgMemory("01", nullptr, &userSetup, &finished));
    EXPECT_EQ(quint8(userSetup[5]), 0x00);
    EXPECT_EQ(quint8(userSetup[0x3FF]), 0x5A);
    EXPECT_EQ(finished, 1);
}

TEST_P(SimSession, FaultsAreAnsweredAsTheUnitSaysThem) {
    struct Case {
        sim::ProgFault fault;
        int count;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {sim::ProgFault::Nak, 2, true, ""},
        {sim::ProgFault::Wait, 3, true, ""},
        {sim::ProgFault::Noise, 1, true, ""},
        {sim::ProgFault::Error, 1, false, "Unit is not in Program Mode."},
        {sim::ProgFault::Unconnected, 1, false, "Unit is not in Program Mode."},
        {sim::ProgFault::BadDataCrc, 1, false, "Unit is not in Program Mode."},
    };
    server.SetProgBlockLengths("01", 0x20, 0x20);
    for (const Case& c : cases) {
        server.SetProgFault("01", c.fault, c.count);
        TNetTarsa session;
        session.Network().Link().TimeoutMs = 300;
        const Outcome outcome = RunOperation(session, [&](QString& message) {
            return session.ReadAllSettings(channel, 1, message);
        });
        EXPECT_EQ(outcome.Ok, c.ok) << sim::ProgFaultName(c.fault).toStdString();
        if (!c.ok) {
            EXPECT_EQ(outcome.LastMessage, c.message) << sim::ProgFaultName(c.fault).toStdString();
            EXPECT_EQ(outcome.Raised, "Connection has been lost!");
        }
    }
    server.SetProgFault("01", sim::ProgFault::None);
    server.SetByteDelay("01", 5);
    TNetTarsa session;
    QString message;
    EXPECT_TRUE(session.ReadAllSettings(channel, 1, message))
        << "slow unit: " << message.toStdString();
}

TEST_P(SimSession, ASilentUnitIsNotResponding) {
    server.SetProgFault("01", sim::ProgFault::Silent);
    TNetTarsa session;
    session.Network().Link().TimeoutMs = 200;
    QString message;
    EXPECT_FALSE(session.ReadAllSettings(channel, 1, message));
    EXPECT_EQ(message, "Unit is not responding.");
}

INSTANTIATE_TEST_SUITE_P(Line, SimSession, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pty" : "Tcp"; });

} // namespace
} // namespace pollara
