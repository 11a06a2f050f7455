#pragma once
// One request and its answer on an open channel, run on the calling thread with the channel's
// own blocking waits: write the request (after emptying both buffers), wait for it to leave,
// then wait until the bytes waiting make a whole answer. No thread, no lock and no log of its
// own: the poll protocol, the device commands and the programming link each put their own
// texts on the outcomes.
#include "fieldcomm/Channel.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace pollara {

class TChannelExchange {
  public:
    enum class Outcome {
        Done,        // sent, or a whole answer waits
        Failed,      // the channel failed or the link broke; the error holds its message
        TimedOut,    // the time-out passed first
        Interrupted, // the channel was interrupted (its worker is being stopped)
    };

    // Reads the bytes waiting (at most the look-ahead of Collect): true once they hold a
    // whole answer.
    using AnswerComplete = std::function<bool(const QByteArray& waiting)>;

    explicit TChannelExchange(Channel& channel) : m_channel(channel) {}

    Channel& Port() { return m_channel; }

    // Empties the input and then the output buffer and writes the bytes. False with the
    // channel's message.
    bool Write(const QByteArray& bytes, QString& error);
    // Waits up to timeoutMs for the written bytes to leave the output buffer.
    Outcome Drain(int timeoutMs, QString& error);
    // Waits up to timeoutMs until the first `lookAhead` waiting bytes are a whole answer.
    // The bytes are left waiting; `seen` holds what was looked at last.
    Outcome Collect(int lookAhead, const AnswerComplete& complete, int timeoutMs, QByteArray& seen,
                    QString& error);
    // Removes everything waiting and returns it.
    QByteArray TakeAll() { return m_channel.TakeInput(m_channel.InputCount()); }
    // Empties both buffers, so that a late answer is not taken for the next request's.
    void DiscardAll();

  private:
    Channel& m_channel;
};

} // namespace pollara
