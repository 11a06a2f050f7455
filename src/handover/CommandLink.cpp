/*
 * Defines both directions of the talk between a command's client and the running program. Each
 * message is a frame, a four-byte big-endian length and then the payload, whose first byte tells
 * its kind. TRequestReader and TReplyReader collect the received bytes in a TFrameReader, so a
 * message may arrive in pieces of any size. Once either has left NeedMore, its state is final and
 * further bytes are ignored.
 */
#include "handover/CommandLink.h"

#include "handover/SingleInstance.h"

#include <QStringDecoder>
#include <QtEndian>

namespace pollara {

namespace {
constexpr int kHeaderBytes = 4;
const char kRequestKind = 'C';

// A word of the command line: text without control characters other than tab.
bool PlainWord(const QString& word) {
    for (const QChar c : word)
        if (c.unicode() < 0x20 && c != u'\t') return false;
    return true;
}
} // namespace

// Consumes nothing until a frame is complete. A payload of 5 bytes needs 9 in the buffer: with 8
// the answer is NeedMore and the header is read again on the next call.
TFrameReader::Result TFrameReader::Next(QByteArray& payload) {
    if (m_buffer.size() < kHeaderBytes) return Result::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // Decided from the header alone, before the payload has arrived. The buffer is left as it is,
    // so the reader cannot go on to a later frame.
    if (length > quint32(m_max)) return Result::TooLarge;
    if (m_buffer.size() - kHeaderBytes < qsizetype(length)) return Result::NeedMore;
    payload = m_buffer.mid(kHeaderBytes, qsizetype(length));
    m_buffer.remove(0, kHeaderBytes + qsizetype(length));
    return Result::Frame;
}

QByteArray EncodeFrame(const QByteArray& payload) {
    QByteArray frame(kHeaderBytes, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    return frame + payload;
}

bool IsHandedOver(const QStringList& words) {
    static const QStringList kLineCommands = {"reset", "trigger", "uservalue",     "scan",
                                              "read",  "write",   "constant-read", "version",
                                              "dump",  "query",   "settings"};
    if (words.isEmpty()) return false;
    if (kLineCommands.contains(words[0])) return true;
    if (words[0] != QLatin1String("displays")) return false;
    // "displays" alone lists too; options (--home DIR) do not count as words.
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (words[i].startsWith(QLatin1String("--"))) {
            // An option without "=" is taken to have its value in the next word. In "displays
            // --home DIR list" the loop skips DIR, and "list" decides.
            if (!words[i].contains(u'=')) ++i;
            continue;
        }
        return words[i] == QLatin1String("list");
    }
    return true;
}

QByteArray EncodeCommandRequest(const QStringList& words) {
    // Each word is ended, not separated, by a zero byte, so an empty word survives and a cut-off
    // last word can be told.
    QByteArray payload(1, kRequestKind);
    for (const QString& word : words)
        payload += word.toUtf8() + '\0';
    return payload;
}

std::optional<QStringList> ParseCommandRequest(const QByteArray& payload, QString& error) {
    if (payload.isEmpty() || payload[0] != kRequestKind) {
        error = QStringLiteral("the request is not a command");
        return std::nullopt;
    }
    if (!payload.endsWith('\0')) {
        error = QStringLiteral("the request's last word is not ended");
        return std::nullopt;
    }
    QStringList words;
    // Leaves out the kind byte and the final zero, which would otherwise add an empty word: the 8
    // bytes of "C", "read", 0, "3", 0 give "read" and "3". Splitting yields at least one part, so
    // words[0] below exists.
    const QList<QByteArray> parts = payload.mid(1, payload.size() - 2).split('\0');
    if (parts.size() > commandlink::kMaxWords) {
        error = QStringLiteral("the request has more than %1 words").arg(commandlink::kMaxWords);
        return std::nullopt;
    }
    for (const QByteArray& part : parts) {
        // A leading byte-order mark is a character of the word like any other.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        // Being stateless, the decoder reports a character cut off at the end of the word as an
        // error instead of waiting for more bytes.
        const QString word = decoder.decode(part);
        if (decoder.hasError() || !PlainWord(word)) {
            error = QStringLiteral("the request is not plain UTF-8 text");
            return std::nullopt;
        }
        words << word;
    }
    // The receiving side applies the command list itself, whatever the client checked before
    // sending.
    if (!IsHandedOver(words)) {
        error = QStringLiteral("\"") + words[0].left(40) +
                QStringLiteral("\" is not a command the running program takes over");
        return std::nullopt;
    }
    return words;
}

QByteArray EncodeReply(TReplyKind kind, const QString& text) {
    // Room for the kind byte; a cut inside a character is mended by the reader's decoder.
    return QByteArray(1, char(kind)) + text.toUtf8().left(commandlink::kMaxReplyBytes - 1);
}

bool ParseReply(const QByteArray& payload, TReplyKind& kind, QString& text) {
    if (payload.isEmpty()) return false;
    const char first = payload[0];
    // The kind is checked before the cast, and a refused payload leaves `kind` and `text`
    // untouched.
    if (first != char(TReplyKind::Out) && first != char(TReplyKind::Err) &&
        first != char(TReplyKind::Exit))
        return false;
    kind = TReplyKind(first);
    text = QString::fromUtf8(payload.mid(1));
    return true;
}

TRequestReader::State TRequestReader::Take(const QByteArray& bytes) {
    if (m_state != State::NeedMore) return m_state;
    m_reader.Append(bytes);
    QByteArray payload;
    switch (m_reader.Next(payload)) {
    case TFrameReader::Result::NeedMore:
        return m_state;
    case TFrameReader::Result::TooLarge:
        m_refusal = QStringLiteral("the request is larger than %1 bytes")
                        .arg(commandlink::kMaxRequestBytes);
        return m_state = State::Refused;
    case TFrameReader::Result::Frame:
        break;
    }
    // On failure the parser has put its reason into m_refusal.
    std::optional<QStringList> words = ParseCommandRequest(payload, m_refusal);
    if (!words) return m_state = State::Refused;
    m_words = std::move(*words);
    return m_state = State::Request;
}

TReplyReader::State
TReplyReader::Take(const QByteArray& bytes,
                   const std::function<void(TReplyKind kind, const QString& text)>& line) {
    if (m_state != State::NeedMore) return m_state;
    m_reader.Append(bytes);
    QByteArray payload;
    // One call may bring several replies; they are passed on in order until the buffer holds no
    // complete frame. An Exit reply ends the loop at once, and what follows it is not passed on.
    for (TFrameReader::Result result;
         (result = m_reader.Next(payload)) != TFrameReader::Result::NeedMore;) {
        TReplyKind kind;
        QString text;
        // The order matters: a frame that is too large has filled no payload to parse.
        if (result == TFrameReader::Result::TooLarge || !ParseReply(payload, kind, text))
            return m_state = State::Broken;
        if (kind != TReplyKind::Exit) {
            line(kind, text);
            continue;
        }
        bool number = false;
        // The text must be exactly how the number is written: "3" is accepted, while "03" also
        // converts to 3 but ends as Broken. The code is stored before these checks, so it counts
        // only with State::Exit.
        m_exitCode = text.toInt(&number);
        // An exit code the client could not end with is no answer.
        if (!number || m_exitCode < 0 || m_exitCode > 255 || text != QString::number(m_exitCode))
            return m_state = State::Broken;
        return m_state = State::Exit;
    }
    return m_state;
}

QString CommandServerName(const QString& home) {
    // Beside the window's own socket (which raises the window on a second start).
    return TSingleInstanceGuard::ServerNameFor(home) + QStringLiteral("_commands");
}

// The words "read --home DIR 3" become "Read 3". The result is empty when nothing but the folder
// option was given.
QString CommandTitle(const QStringList& words) {
    QStringList shown;
    for (qsizetype i = 0; i < words.size(); ++i) {
        // The folder is the same for every command of the program: not worth naming.
        if (words[i] == QLatin1String("--home")) {
            ++i;
            continue;
        }
        if (!words[i].startsWith(QLatin1String("--home="))) shown << words[i];
    }
    if (shown.isEmpty()) return {};
    shown[0] = shown[0].left(1).toUpper() + shown[0].mid(1);
    return shown.join(u' ');
}

} // namespace pollara
