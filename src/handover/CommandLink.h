#pragma once
// The little protocol by which pollara-cli hands a subcommand to the copy of Pollara that
// holds the program's folder (a window or `pollara-cli run`), over a local socket that only
// the same user can reach.
//
// Every message either way is one frame: a 4-byte big-endian length, then that many bytes of
// payload, whose first byte says what it is.
//   request  (client -> program): 'C' and the command line's words (the subcommand first),
//            each UTF-8 and ended by a NUL byte. One request per connection.
//   replies  (program -> client): 'O' + a line for standard output, 'E' + a line for standard
//            error (UTF-8, without the line end), and last 'X' + the exit code in decimal.
// A request longer than kMaxRequestBytes, malformed, or naming a subcommand that is not
// handed over is refused: an 'E' line saying why and 'X' with kRefusedExitCode.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pollara {

namespace commandlink {
constexpr int kMaxRequestBytes = 16 * 1024;
// Replies carry the command's output lines; a longer line is cut.
constexpr int kMaxReplyBytes = 1024 * 1024;
constexpr int kMaxWords = 256;
// A refused request ends like a command line the program does not take.
constexpr int kRefusedExitCode = 1;
} // namespace commandlink

enum class TReplyKind : char { Out = 'O', Err = 'E', Exit = 'X' };

// Collects frames from the bytes of a stream as they come.
class TFrameReader {
  public:
    enum class Result { NeedMore, Frame, TooLarge };
    explicit TFrameReader(int maxPayloadBytes) : m_max(maxPayloadBytes) {}
    void Append(const QByteArray& bytes) { m_buffer += bytes; }
    // The next whole frame's payload. TooLarge as soon as a length over the limit is announced
    // (nothing more can be read from this stream).
    Result Next(QByteArray& payload);
    bool Empty() const { return m_buffer.isEmpty(); }

  private:
    int m_max;
    QByteArray m_buffer;
};

QByteArray EncodeFrame(const QByteArray& payload);

// The subcommands a running program takes over: those that work on a display over the
// acquisition line, and the list of displays. The others change the folder or its line
// settings, or take the line for themselves, and keep refusing a held folder.
bool IsHandedOver(const QStringList& words);

QByteArray EncodeCommandRequest(const QStringList& words);
// The words of a request; std::nullopt with `error` (for the client and the error log) when
// the payload is not a request, or not one for a subcommand that is handed over.
std::optional<QStringList> ParseCommandRequest(const QByteArray& payload, QString& error);

QByteArray EncodeReply(TReplyKind kind, const QString& text);
// False for a payload that is no reply.
bool ParseReply(const QByteArray& payload, TReplyKind& kind, QString& text);

// One connection's request, read as its bytes come: the running program's side. Once it is
// Request or Refused, later bytes are not looked at (one request per connection).
class TRequestReader {
  public:
    enum class State { NeedMore, Request, Refused };
    State Take(const QByteArray& bytes);
    const QStringList& Words() const { return m_words; }
    const QString& Refusal() const { return m_refusal; }

  private:
    TFrameReader m_reader{commandlink::kMaxRequestBytes};
    State m_state = State::NeedMore;
    QStringList m_words;
    QString m_refusal;
};

// The replies, read as their bytes come: the client's side. Each whole Out or Err line goes
// to `line` as it arrives; Exit once the exit code (0 to 255) came, Broken on anything that is
// not a reply. Later bytes are not looked at.
class TReplyReader {
  public:
    enum class State { NeedMore, Exit, Broken };
    State Take(const QByteArray& bytes,
               const std::function<void(TReplyKind kind, const QString& text)>& line);
    int ExitCode() const { return m_exitCode; }

  private:
    TFrameReader m_reader{commandlink::kMaxReplyBytes};
    State m_state = State::NeedMore;
    int m_exitCode = 0;
};

// The local socket of the program holding `home`: a name of its own for every folder.
QString CommandServerName(const QString& home);

// "Reset 001" for "reset --home /x 001": the subcommand and its words, without the folder.
QString CommandTitle(const QStringList& words);

} // namespace pollara
