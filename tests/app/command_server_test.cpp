// The end of the program that takes handed-over commands, at the program's end: once it stops
// taking, every client is answered, the one whose command is under way with that command's
// answer, the ones that come or finish their request later with a refusal, and none is left
// reading into a closed connection.
#include "handover/CommandServer.h"
#include "support/CoreApplication.h"

#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace pollara {
namespace {

// One client's connection and everything the program sent it, until it closed.
struct Client {
    explicit Client(const QString& name) { Socket.connectToServer(name); }
    void Send(const QStringList& words) { Socket.write(EncodeFrame(EncodeCommandRequest(words))); }
    // The replies as "O line", "E line", "X code", once the program has closed the connection.
    QStringList Replies() {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                Received += Socket.readAll();
                return Socket.state() == QLocalSocket::UnconnectedState;
            },
            5000));
        Received += Socket.readAll();
        TFrameReader reader(commandlink::kMaxReplyBytes);
        reader.Append(Received);
        QStringList replies;
        QByteArray payload;
        while (reader.Next(payload) == TFrameReader::Result::Frame) {
            TReplyKind kind;
            QString text;
            if (ParseReply(payload, kind, text)) replies << QChar(char(kind)) + u' ' + text;
        }
        return replies;
    }
    QLocalSocket Socket;
    QByteArray Received;
};

TEST(CommandServerEnd, EveryClientIsAnsweredOnceTheProgramStopsTaking) {
    test::EnsureCoreApplication();
    QTemporaryDir home;
    std::shared_ptr<TCommandReply> inHand;
    QStringList taken;
    TCommandServer server([&](const QStringList& words, std::shared_ptr<TCommandReply> reply) {
        taken << words.join(u' ');
        inHand = std::move(reply);
    });
    QStringList logged;
    server.LogError = [&](const QString& line) { logged << line; };
    ASSERT_TRUE(server.Listen(home.path()));

    Client running(server.FullServerName());
    running.Send({"reset", "001"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return inHand != nullptr; }, 5000));
    Client halfway(server.FullServerName()); // connected, its request not sent yet
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.AllAnswered(); }, 5000));
    QTest::qWait(50);

    server.StopTaking("the program is ending");
    Client late(server.FullServerName());
    late.Send({"reset", "002"});
    halfway.Send({"reset", "003"});
    QTest::qWait(100);
    EXPECT_FALSE(server.AllAnswered()); // the command in hand has not ended
    inHand->Out("Reset 001: done");
    inHand->Finish(0);
    inHand.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.AllAnswered(); }, 5000));

    EXPECT_EQ(running.Replies(), (QStringList{"O Reset 001: done", "X 0"}));
    const QStringList refused{
        "E pollara-cli: the running program refused the request: the program is ending", "X 1"};
    EXPECT_EQ(halfway.Replies(), refused);
    EXPECT_EQ(late.Replies(), refused);
    EXPECT_EQ(taken, QStringList{"reset 001"});
    EXPECT_EQ(logged.size(), 2);
}

} // namespace
} // namespace pollara
