// The hand-over protocol's frames, requests and replies, byte for byte.
#include "handover/CommandLink.h"

#include <gtest/gtest.h>

namespace pollara {
namespace {

// A frame is a four-byte length, high byte first, then the payload: the letter C and each word
// ended by a zero byte. Here that is 1 + 6 + 4 = 11 bytes, hence 0000000b in front.
TEST(CommandLink, RequestFrameBytes) {
    const QByteArray frame = EncodeFrame(EncodeCommandRequest({"reset", "001"}));
    EXPECT_EQ(frame, QByteArray::fromHex("0000000b") + QByteArray("Creset\0"
                                                                  "001\0",
                                                                  11));

    // Fed one byte at a time, the reader gives the payload once it is whole.
    TFrameReader reader(commandlink::kMaxRequestBytes);
    // The frame is 15 bytes long and Next is asked before each byte goes in, so the loop sees 0 to
    // 14 bytes and must always get NeedMore. The frame may come out only after the last Append.
    QByteArray payload;
    for (qsizetype i = 0; i < frame.size(); ++i) {
        EXPECT_EQ(reader.Next(payload), TFrameReader::Result::NeedMore) << i;
        reader.Append(frame.mid(i, 1));
    }
    ASSERT_EQ(reader.Next(payload), TFrameReader::Result::Frame);
    QString error;
    EXPECT_EQ(ParseCommandRequest(payload, error), (QStringList{"reset", "001"}));
    EXPECT_TRUE(reader.Empty());
}

// The limit is 16 and the header announces 0x11 = 17, so the reader must refuse on the four length
// bytes alone. A payload of exactly 16 still passes: the limit itself is allowed.
TEST(CommandLink, LengthOverTheLimitIsRefusedBeforeTheBytesCome) {
    TFrameReader reader(16);
    reader.Append(QByteArray::fromHex("00000011"));
    QByteArray payload;
    EXPECT_EQ(reader.Next(payload), TFrameReader::Result::TooLarge);
    TFrameReader exact(16);
    exact.Append(EncodeFrame(QByteArray(16, 'x')));
    EXPECT_EQ(exact.Next(payload), TFrameReader::Result::Frame);
}

TEST(CommandLink, MalformedAndUnknownRequestsAreRefused) {
    // Sizes are given because the payloads hold zero bytes, at which a plain literal would be cut
    // off; "Creset" goes without one so that its last word has no end. "delete\0" and "01\0" are
    // separate literals because "\001" would be read as a single octal escape. The last case is
    // 300 empty words.
    const std::pair<QByteArray, const char*> cases[] = {
        {QByteArray(), "not a command"},
        {QByteArray("Xreset\0", 7), "not a command"},
        {QByteArray("Creset"), "not ended"},
        {QByteArray("C\0", 2), "is not a command the running program takes over"},
        {QByteArray("Creset\0\xff\xfe\0", 10), "not plain UTF-8"},
        {QByteArray("Creset\0a\nb\0", 11), "not plain UTF-8"},
        {QByteArray("Cpoll\0", 6), "\"poll\" is not a command"},
        {QByteArray("Cdisplays\0delete\0"
                    "01\0",
                    20),
         "\"displays\" is not a command"},
        {QByteArray(1, 'C') + QByteArray(300, '\0'), "more than 256 words"},
    };
    for (const auto& [payload, reason] : cases) {
        QString error;
        EXPECT_FALSE(ParseCommandRequest(payload, error)) << payload.toHex().toStdString();
        EXPECT_TRUE(error.contains(reason)) << error.toStdString();
    }
}

TEST(CommandLink, WhichCommandsAreHandedOver) {
    // For displays the subcommand decides: none or list is handed over, add and set are not. The
    // --home option, in either spelling, must not be taken for that subcommand.
    const std::pair<QStringList, bool> cases[] = {
        {{"reset", "--all"}, true},
        {{"write", "01", "preset1=5"}, true},
        {{"constant-read", "01", "3"}, true},
        {{"query", "--address", "01"}, true},
        {{"settings", "save", "--all"}, true},
        {{"displays"}, true},
        {{"displays", "--home", "/x", "list"}, true},
        {{"displays", "add", "0"}, false},
        {{"displays", "--home=/x", "set", "01"}, false},
        {{"run"}, false},
        {{"poll"}, false},
        {{"test-port"}, false},
        {{}, false},
    };
    for (const auto& [words, handedOver] : cases)
        EXPECT_EQ(IsHandedOver(words), handedOver) << words.join(' ').toStdString();
}

TEST(CommandLink, RepliesAndTitles) {
    // The payload is the kind's letter and the text, with no zero byte at the end: X and 0 are 58
    // 30, so the length is 2.
    EXPECT_EQ(EncodeFrame(EncodeReply(TReplyKind::Exit, "0")), QByteArray::fromHex("000000025830"));
    TReplyKind kind;
    QString text;
    ASSERT_TRUE(ParseReply(EncodeReply(TReplyKind::Err, QStringLiteral("pollara-cli: Zähler")),
                           kind, text));
    EXPECT_EQ(kind, TReplyKind::Err);
    EXPECT_EQ(text, QStringLiteral("pollara-cli: Zähler"));
    EXPECT_FALSE(ParseReply("Q1", kind, text));
    EXPECT_FALSE(ParseReply({}, kind, text));

    // The title leaves out --home with its value, whether that is a word of its own or follows an
    // equals sign, but keeps other options such as --all.
    EXPECT_EQ(CommandTitle({"reset", "--home", "/x", "001"}), "Reset 001");
    EXPECT_EQ(CommandTitle({"write", "--home=/x", "01", "preset1=5"}), "Write 01 preset1=5");
    EXPECT_EQ(CommandTitle({"scan", "--all"}), "Scan --all");
    EXPECT_NE(CommandServerName("/a"), CommandServerName("/b"));
}

TEST(CommandLink, TheClientEndsOnlyWithAnExitCodeAProcessCanHave) {
    // -1 stands for a stream that must end as Broken. The code has to be plain digits from 0 to
    // 255, so "+0" is refused even though a general number parser would take it.
    const std::pair<QByteArray, int> cases[] = {{"X0", 0},   {"X5", 5},    {"X255", 255},
                                                {"X", -1},   {"Xabc", -1}, {"X256", -1},
                                                {"X-1", -1}, {"X+0", -1},  {"Q0", -1}};
    for (const auto& [last, exitCode] : cases) {
        TReplyReader reader;
        QStringList lines;
        // All three frames arrive in one piece, so the reader itself has to stop at the second.
        // The Err line behind it must not be delivered, whether the verdict was good or broken.
        const QByteArray stream = EncodeFrame(EncodeReply(TReplyKind::Out, "done")) +
                                  EncodeFrame(last) +
                                  EncodeFrame(EncodeReply(TReplyKind::Err, "x"));
        const TReplyReader::State state =
            reader.Take(stream, [&](TReplyKind, const QString& text) { lines << text; });
        EXPECT_EQ(state, exitCode < 0 ? TReplyReader::State::Broken : TReplyReader::State::Exit)
            << last.constData();
        if (exitCode >= 0) EXPECT_EQ(reader.ExitCode(), exitCode);
        EXPECT_EQ(lines, QStringList{"done"}); // nothing after the verdict
    }
}

} // namespace
} // namespace pollara
