/*
 * Tests a com port wired for loop back: sends a fixed set of characters and reads back as many, on
 * a line owner's thread, while texts, signals and prompts stay on the test object's thread. Run
 * submits a job holding a Session and a channel. After a successful run the job stays, with the
 * port open, until Run or ClosePort wakes it; a failed run ends it. Requests reach the job through
 * Session::Ask and its results come back through Session::Report. SessionEnded then clears the
 * state, so that the next Run submits a new job.
 */
#include "lines/LoopbackTest.h"

#include "fieldcomm/ThreadHandOff.h"
#include "lines/LineJobs.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace pollara {

// Shared by the test and its job, so it outlives whichever lets go first. Lock guards Target and
// the two flags, which both threads use; Number is set before the job is submitted and stays as it
// is.
struct TLoopbackTest::Session {
    std::mutex Lock;
    std::condition_variable Wake;
    TLoopbackTest* Target = nullptr; // none once the test has gone
    quint64 Number = 0;
    bool RunWanted = true;    // a run was asked and has not begun
    bool CloseWanted = false; // ClosePort: what is under way is abandoned, the port closed

    // Hands `call` to the test's thread, unless the test has gone or is closing the port.
    void Report(std::function<void(TLoopbackTest&)> call) {
        // Held while posting as well: the destructor clears Target under the same lock, so the
        // test cannot go between the check and the post.
        std::lock_guard lock(Lock);
        if (!Target || CloseWanted) return;
        TLoopbackTest* target = Target;
        PostToThreadOf(target, [target, number = Number, call = std::move(call)] {
            // Checked again on delivery, as things may have changed since the post. A report of
            // session 1 that arrives when m_sessions is already 2 is dropped, and so is one that
            // arrives after ClosePort has set m_closed.
            if (target->m_session && target->m_sessions == number && !target->m_closed)
                call(*target);
        });
    }
    // Waits `ms` on the line's thread; false when the close was asked meanwhile.
    bool Wait(int ms) {
        std::unique_lock lock(Lock);
        return !Wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return CloseWanted; });
    }
    // Waits for the next run (true) or the close (false).
    bool NextRun() {
        std::unique_lock lock(Lock);
        Wake.wait(lock, [this] { return RunWanted || CloseWanted; });
        // RunWanted starts true, so the first call returns at once; clearing it makes the next
        // call wait for a new Ask. If both flags are set, the close wins.
        RunWanted = false;
        return !CloseWanted;
    }
    void Ask(bool close) {
        {
            std::lock_guard lock(Lock);
            (close ? CloseWanted : RunWanted) = true;
        }
        Wake.notify_all();
    }
};

TLoopbackTest::TLoopbackTest(const ChannelSettings& settings, TPrompts& prompts,
                             ChannelBackendFactory factory, QObject* parent, TLineOwner* line)
    : QObject(parent), m_settings(settings), m_prompts(prompts),
      m_ownLine(line ? nullptr : std::make_unique<TLineOwner>(QStringLiteral("Port test"))),
      m_line(line ? line : m_ownLine.get()), m_factory(std::move(factory)) {}

TLoopbackTest::~TLoopbackTest() {
    if (!m_session) return;
    // The job closes the port on the line's thread and ends there, without being waited for.
    {
        std::lock_guard lock(m_session->Lock);
        m_session->Target = nullptr;
    }
    m_session->Ask(true);
}

void TLoopbackTest::Run() {
    if (m_running || m_closed) return;
    m_running = true;
    emit RunningChanged(true);
    // Cleared before the job starts or goes on, because its reports append to these texts.
    SetSent({});
    SetReceived({});
    if (m_session) { // the port is open from the last run: the same job goes on
        m_session->Ask(false);
        return;
    }
    auto session = std::make_shared<Session>();
    session->Target = this;
    session->Number = ++m_sessions;
    m_session = session;
    auto channel = std::make_shared<Channel>(m_settings, m_factory);
    TLineJob job;
    // The job captures the session, the channel and the port text, but not `this`, so it can go on
    // after the test has been destroyed.
    job.Work = [session, channel, port = ComPortNumber()](bool) {
        RunSession(session, *channel, port);
        // True even after a failed run: RunOnce has handed its own messages to Report, and
        // SessionEnded looks at the reply's state, not at this value.
        return TJobOutcome{true, {}};
    };
    job.Cleanup = [channel] { DrainAndClose(*channel); };
    job.RefusalText = QStringLiteral("Error testing COM port.");
    const std::shared_ptr<TLineReply> reply = m_line->Submit(std::move(job));
    // The overload without prompts shows no refusal; SessionEnded gives the warning instead.
    WhenFinished(reply, this, [this, reply] { SessionEnded(reply); });
}

void TLoopbackTest::RunSession(const std::shared_ptr<Session>& session, Channel& channel,
                               const QString& port) {
    while (session->NextRun())
        if (!RunOnce(*session, channel, port)) return;
}

// True keeps the port open and the job waiting for another run; false ends the job. The failing
// paths leave m_running set, for SessionEnded to clear.
bool TLoopbackTest::RunOnce(Session& session, Channel& channel, const QString& port) {
    const auto fail = [&](const QString& warning, const QString& status) {
        session.Report([warning](TLoopbackTest& test) { test.m_prompts.Warning(warning); });
        DrainAndClose(channel);
        session.Report([status](TLoopbackTest& test) { test.SetStatus(status); });
        return false;
    };
    try {
        if (!channel.IsOpen()) {
            session.Report([](TLoopbackTest& test) {
                test.SetStatus(QStringLiteral("Status : Preparing com port."));
            });
            bool opened = false;
            try {
                QString error;
                opened = channel.Open(error);
                if (opened) {
                    // Bytes left over from before the opening would otherwise be taken for the
                    // answer.
                    channel.DiscardInput();
                    channel.DiscardOutput();
                }
            } catch (const std::exception&) {
                // When Open throws, `opened` stays false, so this warning is followed by the one
                // below.
                session.Report([port](TLoopbackTest& test) {
                    test.m_prompts.Warning(
                        QStringLiteral(
                            "A general error occurred while attempting to open the Com Port ") +
                        port + QStringLiteral("."));
                });
            }
            if (!opened) {
                channel.Close();
                session.Report([port](TLoopbackTest& test) {
                    test.m_prompts.Warning(QStringLiteral("Unable to open the com port ") + port +
                                           QStringLiteral("."));
                    test.SetStatus(QStringLiteral("Status : Error opening com port."));
                });
                return false;
            }
            session.Report([](TLoopbackTest& test) { test.m_portOpen = true; });
        }
        // Each wait is also where a close is noticed. Returning false leaves the port open here;
        // the job's Cleanup closes it.
        if (!session.Wait(SettleMs)) return false;
        session.Report([](TLoopbackTest& test) {
            test.SetStatus(QStringLiteral("Status : Sending test characters."));
        });
        for (const char character : TestCharacters) {
            // Room in the output buffer: what was written before has left.
            QString error;
            if (!(channel.OutputEmpty() || channel.WaitForOutputDrained(RoomMs)) ||
                !channel.Write(QByteArray(1, character), error))
                return fail(QStringLiteral("There is a problem with the com port. Please, check "
                                           "your settings and wiring for Com Port ") +
                                port + QStringLiteral("."),
                            QStringLiteral("Status : Error sending data to com port."));
            if (!session.Wait(PacingMs)) return false;
            session.Report([character](TLoopbackTest& test) {
                test.SetSent(test.m_sent + QLatin1Char(character));
            });
        }
        if (!session.Wait(AnswerWaitMs)) return false;
        // Takes one character for each one sent. If three were sent and two came back, both are
        // shown and the third, empty take fails the run.
        for (qsizetype index = 0; index < TestCharacters.size(); ++index) {
            const QByteArray taken = channel.TakeInput(1);
            if (taken.isEmpty())
                return fail(QStringLiteral("The characters sent were not received.  Check your "
                                           "com port settings and make sure you are properly "
                                           "configured for loop back."),
                            QStringLiteral("Status : Error receiving data from com port."));
            if (!session.Wait(PacingMs)) return false;
            session.Report([character = QString::fromLatin1(taken)](TLoopbackTest& test) {
                test.SetReceived(test.m_received + character);
            });
        }
        // What came back is shown, not compared; the port stays open for another run.
        session.Report([](TLoopbackTest& test) {
            test.SetStatus(QStringLiteral("Status : Test completed successfully."));
            // The job does not end after a success, so SessionEnded will not come to finish this
            // run.
            test.Finish();
        });
        return true;
    } catch (const std::exception&) {
        session.Report([](TLoopbackTest& test) {
            test.m_prompts.Warning(QStringLiteral("Error testing COM port."));
            test.SetStatus(QStringLiteral("Error testing com port."));
        });
        return false; // the job's clean-up closes the port
    }
}

// Does nothing on a closed channel, so the job's Cleanup may follow a failed run that has already
// closed it. The port is closed even if the output has not drained in time.
void TLoopbackTest::DrainAndClose(Channel& channel) {
    try {
        if (!channel.IsOpen()) return;
        channel.WaitForOutputDrained(DrainMs);
        channel.Close();
    } catch (...) {
        // Failures while closing are ignored.
    }
}

void TLoopbackTest::SessionEnded(const std::shared_ptr<TLineReply>& reply) {
    m_session.reset();
    m_portOpen = false;
    // Emptied before the call, so that the callback can itself call Run, which refuses while
    // m_closed is set. A requested close gives no warning and no RunningChanged.
    if (std::function<void()> closed = std::exchange(m_closed, {})) {
        m_running = false;
        closed();
        return;
    }
    if (reply->GetState() != TLineReply::State::Done) {
        // The line would not take the test (it is ending), or the job failed outright.
        m_prompts.Warning(QStringLiteral("Error testing COM port."));
        SetStatus(QStringLiteral("Error testing com port."));
    }
    // A failed run still has m_running set; without this, Run would go on refusing.
    if (m_running) Finish();
}

void TLoopbackTest::ClosePort(std::function<void()> closed) {
    // A non-empty m_closed is the mark of a close under way, so an empty callback is replaced by
    // one that does nothing.
    if (!closed) closed = [] {};
    if (!m_session) {
        m_running = false;
        m_portOpen = false;
        closed();
        return;
    }
    // Whatever is under way is abandoned; the job closes the port and ends.
    m_closed = std::move(closed);
    m_session->Ask(true);
}

void TLoopbackTest::Finish() {
    // Cleared before the signal, so that a slot may start the next run directly.
    m_running = false;
    emit RunningChanged(false);
}

void TLoopbackTest::SetStatus(const QString& status) {
    m_status = status;
    emit StatusChanged(status);
}

// The signal carries the whole text so far, not just the new character, so a listener replaces
// what it shows.
void TLoopbackTest::SetSent(const QString& text) {
    m_sent = text;
    emit CharsSentChanged(text);
}

void TLoopbackTest::SetReceived(const QString& text) {
    m_received = text;
    emit CharsReceivedChanged(text);
}

// Used in the warnings: a ComPort of 3 gives "Unable to open the com port 3."
QString TLoopbackTest::ComPortNumber() const {
    return QString::number(m_settings.ComPort);
}

} // namespace pollara
