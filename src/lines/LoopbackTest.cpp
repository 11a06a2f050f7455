#include "lines/LoopbackTest.h"

#include <QTimer>

#include <exception>
#include <mutex>

namespace pollara {

struct TLoopbackTest::Mailbox {
    explicit Mailbox(TLoopbackTest* target) : Target(target) {}
    std::mutex Lock;
    TLoopbackTest* Target; // none once the test has gone
};

TLoopbackTest::TLoopbackTest(const ChannelSettings& settings, TPrompts& prompts,
                             ChannelBackendFactory factory, QObject* parent, TLineOwner* line)
    : QObject(parent), m_settings(settings), m_prompts(prompts),
      m_ownLine(line ? nullptr : std::make_unique<TLineOwner>(QStringLiteral("Port test"))),
      m_line(line ? line : m_ownLine.get()),
      m_channel(std::make_shared<Channel>(settings, std::move(factory))),
      m_mailbox(std::make_shared<Mailbox>(this)) {}

TLoopbackTest::~TLoopbackTest() {
    {
        std::lock_guard lock(m_mailbox->Lock);
        m_mailbox->Target = nullptr;
    }
    // The device belongs to the line's thread: it is closed there, without waiting here.
    TLineJob close;
    close.Work = [channel = m_channel](bool) {
        channel->Close();
        return TJobOutcome{true, {}};
    };
    m_line->Submit(std::move(close));
}

template <typename Result>
void TLoopbackTest::OnWire(std::function<Result(Channel&)> work,
                           std::function<void(std::optional<Result>)> done) {
    const quint64 run = m_run;
    TLineJob job;
    job.Work = [channel = m_channel, mailbox = m_mailbox, run, work, done](bool) {
        std::optional<Result> result;
        try {
            result = work(*channel);
        } catch (const std::exception&) {
            // Reported as the test's unexpected failure.
        }
        std::lock_guard lock(mailbox->Lock);
        if (TLoopbackTest* target = mailbox->Target) {
            QMetaObject::invokeMethod(target, [target, run, done, result] {
                if (run == target->m_run) done(result);
            });
        }
        return TJobOutcome{true, {}};
    };
    m_line->Submit(std::move(job));
}

void TLoopbackTest::After(int ms, std::function<void()> next) {
    const quint64 run = m_run;
    QTimer::singleShot(ms, this, [this, run, next] {
        if (run == m_run) next();
    });
}

void TLoopbackTest::Run() {
    if (m_running) return;
    m_running = true;
    emit RunningChanged(true);
    SetSent({});
    SetReceived({});
    OpenPort([this](bool opened) {
        if (!opened) {
            m_prompts.Warning(QStringLiteral("Unable to open the com port ") + ComPortNumber() +
                              QStringLiteral("."));
            SetStatus(QStringLiteral("Status : Error opening com port."));
            Finish();
            return;
        }
        After(SettleMs, [this] {
            SetStatus(QStringLiteral("Status : Sending test characters."));
            SendCharacter(0);
        });
    });
}

void TLoopbackTest::OpenPort(std::function<void(bool opened)> done) {
    if (m_portOpen) {
        done(true);
        return;
    }
    SetStatus(QStringLiteral("Status : Preparing com port."));
    OnWire<bool>(
        [](Channel& channel) {
            QString error;
            if (!channel.Open(error)) {
                channel.Close();
                return false;
            }
            channel.DiscardInput();
            channel.DiscardOutput();
            return true;
        },
        [this, done](std::optional<bool> opened) {
            if (!opened) {
                m_prompts.Warning(
                    QStringLiteral(
                        "A general error occurred while attempting to open the Com Port ") +
                    ComPortNumber() + QStringLiteral("."));
                done(false);
                return;
            }
            m_portOpen = *opened;
            done(*opened);
        });
}

void TLoopbackTest::SendCharacter(int index) {
    if (index == TestCharacters.size()) {
        After(AnswerWaitMs, [this] { ReceiveCharacter(0); });
        return;
    }
    const char character = TestCharacters[index];
    OnWire<bool>(
        [character](Channel& channel) {
            // Room in the output buffer: what was written before has left.
            if (!channel.OutputEmpty() && !channel.WaitForOutputDrained(RoomMs)) return false;
            QString error;
            return channel.Write(QByteArray(1, character), error);
        },
        [this, index, character](std::optional<bool> written) {
            if (!written) {
                UnexpectedFailure();
                return;
            }
            if (!*written) {
                FailAndClose(QStringLiteral("There is a problem with the com port. Please, check "
                                            "your settings and wiring for Com Port ") +
                                 ComPortNumber() + QStringLiteral("."),
                             QStringLiteral("Status : Error sending data to com port."));
                return;
            }
            After(PacingMs, [this, index, character] {
                SetSent(m_sent + QLatin1Char(character));
                SendCharacter(index + 1);
            });
        });
}

void TLoopbackTest::ReceiveCharacter(int index) {
    if (index == TestCharacters.size()) {
        // What came back is shown, not compared; the port stays open for another run.
        SetStatus(QStringLiteral("Status : Test completed successfully."));
        Finish();
        return;
    }
    OnWire<QByteArray>([](Channel& channel) { return channel.TakeInput(1); },
                       [this, index](std::optional<QByteArray> taken) {
                           if (!taken) {
                               UnexpectedFailure();
                               return;
                           }
                           if (taken->isEmpty()) {
                               FailAndClose(
                                   QStringLiteral("The characters sent were not received.  Check "
                                                  "your com port settings and make sure you are "
                                                  "properly configured for loop back."),
                                   QStringLiteral("Status : Error receiving data from com port."));
                               return;
                           }
                           const QString character = QString::fromLatin1(*taken);
                           After(PacingMs, [this, index, character] {
                               SetReceived(m_received + character);
                               ReceiveCharacter(index + 1);
                           });
                       });
}

void TLoopbackTest::FailAndClose(const QString& warning, const QString& status) {
    m_prompts.Warning(warning);
    ClosePort([this, status] {
        SetStatus(status);
        Finish();
    });
}

void TLoopbackTest::UnexpectedFailure() {
    m_prompts.Warning(QStringLiteral("Error testing COM port."));
    SetStatus(QStringLiteral("Error testing com port."));
    ClosePort([this] { Finish(); });
}

void TLoopbackTest::ClosePort(std::function<void()> closed) {
    // Whatever is under way is abandoned; the close itself is the newest step.
    ++m_run;
    OnWire<bool>(
        [](Channel& channel) {
            if (channel.IsOpen()) {
                channel.WaitForOutputDrained(DrainMs);
                channel.Close();
            }
            return true;
        },
        [this, closed](std::optional<bool>) {
            m_portOpen = false;
            m_running = false;
            closed();
        });
}

void TLoopbackTest::Finish() {
    m_running = false;
    emit RunningChanged(false);
}

void TLoopbackTest::SetStatus(const QString& status) {
    m_status = status;
    emit StatusChanged(status);
}

void TLoopbackTest::SetSent(const QString& text) {
    m_sent = text;
    emit CharsSentChanged(text);
}

void TLoopbackTest::SetReceived(const QString& text) {
    m_received = text;
    emit CharsReceivedChanged(text);
}

QString TLoopbackTest::ComPortNumber() const {
    return QString::number(m_settings.ComPort);
}

} // namespace pollara
