/*
 * Sends reset, trigger and user value commands to displays and tells the user how each went. Every
 * command opens its own TCommandChannel, sends one frame per display and waits for the
 * acknowledgement; a failed send and a missing acknowledgement get different texts, because in the
 * second case the display may have acted. An error while opening the channel is thrown through
 * Fail(), so that the command's own catch reports it like any other exception. The bool results
 * tell the caller whether the display acknowledged.
 */
#include "lines/DeviceCommands.h"

#include "model/Cp1252.h"

#include <stdexcept>

namespace pollara {

namespace commandtext {
QString UserValueCharRefused(const QString& character) {
    return QStringLiteral("The user defined value cannot hold the character \"") + character +
           QStringLiteral("\": the display shows only the characters of the Windows-1252 code "
                          "page.");
}
QString ConfirmReset(const QString& address) {
    return QStringLiteral("Are you sure you want to reset display ") + address + u'?';
}
QString ResetNotSent(const QString& address, const QString& error) {
    // Used when SendCommand fails; ResetNotAcknowledged is for a frame that was sent but got no
    // acknowledgement.
    return QStringLiteral("Unable to send the reset command to display ") + address +
           QStringLiteral(". Check your display to see if it was actually reset, and then try "
                          "again.  Error: ") +
           error;
}
QString ResetNotAcknowledged(const QString& address, const QString& error) {
    return QStringLiteral("The response acknowledging a successfull reset was not received from "
                          "display") +
           address +
           QStringLiteral(".  Check your display to see if it was reset, and then try again if "
                          "necessary.  Error: ") +
           error;
}
QString TriggerNotSent(const QString& address, const QString& error) {
    return QStringLiteral("Unable to send the trigger input command to display ") + address +
           QStringLiteral(". Check your display to see if the input was actually triggered, and "
                          "then try again.  Error: ") +
           error;
}
QString TriggerNotAcknowledged(const QString& address, const QString& error) {
    return QStringLiteral("Unit ") + address +
           QStringLiteral(" is not responding.  Check your display to see if the input was "
                          "triggered, and then try again if necessary.  Error: ") +
           error;
}
QString TriggerDone(int input) {
    // For input 2 the text is "Input 2 was successfully triggered!".
    return QStringLiteral("Input ") + QString::number(input) +
           QStringLiteral(" was successfully triggered!");
}
QString UserValueNotSent(const QString& address, const QString& error) {
    return QStringLiteral("Unable to send the user defined value to display ") + address +
           QStringLiteral(". Check your display to see if it shows the value, and then try again. "
                          " Error: ") +
           error;
}
QString UserValueNotAcknowledged(const QString& address, const QString& error) {
    return QStringLiteral("The response acknowledging a successfull modification of the user "
                          "defined variable was not received from display") +
           address +
           QStringLiteral(".  Check your display to see if it was indeed changed, and then try "
                          "again if necessary.  Error: ") +
           error;
}
QString UserValueNotTaken(const QString& address) {
    return QStringLiteral("display ") + address +
           QStringLiteral(" takes no user defined value (it has no user-defined sub-display, "
                          "or firmware before 1.3.0)");
}
QString UserValueTooLong(const QString& address, qsizetype length, int limit) {
    // The arguments fill the lowest free place marker in turn, so their order counts: 20, 05 and
    // 16 give "the value has 20 characters; display 05 shows at most 16".
    return QStringLiteral("the value has %1 characters; display %2 shows at most %3")
        .arg(length)
        .arg(address)
        .arg(limit);
}
} // namespace commandtext

namespace {

// The command's failure report: its prefix, the failure's text and ": ".
QString Failed(const QString& prefix, const std::exception& failure) {
    return prefix + QString::fromLocal8Bit(failure.what()) + QStringLiteral(": ");
}

// Must be called inside a try block of the command, whose handler adds the prefix for that command
// and shows the warning.
[[noreturn]] void Fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

} // namespace

// The settings are copied, but the prompts are held by reference and must outlive this object.
TDeviceCommands::TDeviceCommands(const ChannelSettings& acquisition, TPrompts& prompts,
                                 ChannelBackendFactory factory)
    : m_settings(acquisition), m_prompts(prompts), m_factory(std::move(factory)) {}

// Shared by the single reset and the reset of all. Failures are reported here and returned as
// false, so one display that does not answer does not end the caller's loop. Success shows no
// message.
bool TDeviceCommands::ResetOne(TCommandChannel& channel, const TTarsaSeriesDisplayFields& display) {
    try {
        QString error;
        if (!SendCommand(channel.Port(), BuildResetFrame(display.DisplayAddress), error, Timing)) {
            m_prompts.Warning(commandtext::ResetNotSent(display.DisplayAddress, error));
            return false;
        }
        // The send and the wait are separate steps on the same port; waiting makes sense only once
        // the frame is out.
        if (!AwaitAcknowledge(channel.Port(), error, Timing)) {
            m_prompts.Warning(commandtext::ResetNotAcknowledged(display.DisplayAddress, error));
            return false;
        }
        return true;
    } catch (const std::exception& failure) {
        m_prompts.Warning(Failed(commandtext::ResetFailure, failure));
        return false;
    }
}

bool TDeviceCommands::MayResetRow(const TTarsaSeriesDisplay& display) {
    try {
        // Both flags and the address come from one snapshot, so the question names the display
        // that was checked.
        const TTarsaSeriesDisplayFields fields = display.Snapshot();
        if (!fields.Active || !fields.VersionInfoObtained) {
            m_prompts.Information(commandtext::RowNotReady);
            return false;
        }
        // Nothing is sent here; the answer only tells the caller whether to go on to ResetFromRow.
        return m_prompts.ConfirmYes(commandtext::ConfirmReset(fields.DisplayAddress));
    } catch (const std::exception& failure) {
        m_prompts.Warning(Failed(commandtext::RowFailure, failure));
        return false;
    }
}

bool TDeviceCommands::ResetFromRow(TTarsaSeriesDisplay& display) {
    try {
        const TTarsaSeriesDisplayFields fields = display.Snapshot();
        // The export runs before the channel is opened, so an export that throws leaves the
        // display without a reset and is reported with the row's failure text.
        if (ExportOnReset) ExportOnReset(display);
        TCommandChannel channel(m_settings, m_factory, Timing);
        QString error;
        if (!channel.Open(error)) Fail(error);
        // ResetOne has already reported its own failures, so its result is passed on without a
        // second message.
        return ResetOne(channel, fields);
    } catch (const std::exception& failure) {
        m_prompts.Warning(Failed(commandtext::RowFailure, failure));
        return false;
    }
}

bool TDeviceCommands::ResetAll(TAcqDisplayLists& lists) {
    try {
        // One channel serves the whole run. If it cannot be opened, the command ends before any
        // row is exported or any display is reset.
        TCommandChannel channel(m_settings, m_factory, Timing);
        QString error;
        if (!channel.Open(error)) Fail(error);
        // Starts as true, so lists without a display to reset count as success.
        bool allAcknowledged = true;
        for (TAcqDisplayList& list : lists) {
            for (auto& display : list) {
                // The export comes before the check for active and scanned, so skipped displays
                // are exported too. If it throws, the loop ends: displays already reset stay
                // reset, the rest are not reached, and the result is false.
                if (ExportOnReset) ExportOnReset(*display);
                const TTarsaSeriesDisplayFields fields = display->Snapshot();
                // ResetOne stands on the left of && on purpose. The other way round, the first
                // failure would make the short circuit skip every later reset. With three displays
                // of which the second fails, all three still get their frame and the result is
                // false.
                if (fields.Active && fields.VersionInfoObtained)
                    allAcknowledged = ResetOne(channel, fields) && allAcknowledged;
            }
        }
        return allAcknowledged;
    } catch (const std::exception& failure) {
        m_prompts.Warning(Failed(commandtext::ResetAllFailure, failure));
        return false;
    }
}

bool TDeviceCommands::TriggerInput(TTarsaSeriesDisplay* display, int input) {
    try {
        TCommandChannel channel(m_settings, m_factory, Timing);
        QString error;
        if (!channel.Open(error)) Fail(error);
        // Without a display the channel has been opened but no frame is sent, and the result is
        // false without a message. A failure to open is still reported, since that check comes
        // first.
        if (!display) return false;
        const QString address = display->Snapshot().DisplayAddress;
        if (!SendCommand(channel.Port(), BuildTriggerFrame(address, input), error, Timing)) {
            m_prompts.Warning(commandtext::TriggerNotSent(address, error));
            return false;
        }
        if (!AwaitAcknowledge(channel.Port(), error, Timing)) {
            m_prompts.Warning(commandtext::TriggerNotAcknowledged(address, error));
            return false;
        }
        // A trigger announces its success, while a reset or a written user value that worked stays
        // silent.
        m_prompts.Information(commandtext::TriggerDone(input));
        return true;
    } catch (const std::exception& failure) {
        m_prompts.Warning(Failed(commandtext::TriggerFailure, failure));
        return false;
    }
}

bool TDeviceCommands::WriteUserValue(TTarsaSeriesDisplay& display) {
    // An empty result means that every character can be encoded. Otherwise it holds the first one
    // that cannot, which the message quotes, and no channel is opened.
    const QString refused = FirstCharNotInCp1252(display.Snapshot().UserDefinedValue);
    if (!refused.isEmpty()) {
        m_prompts.Information(commandtext::UserValueCharRefused(refused));
        return false;
    }
    try {
        // The inner handler reports whatever goes wrong from the snapshot to the acknowledgement
        // with the send text. The outer one is reached only by an exception thrown while that
        // handler itself runs.
        try {
            const TTarsaSeriesDisplayFields fields = display.Snapshot();
            TCommandChannel channel(m_settings, m_factory, Timing);
            QString error;
            if (!channel.Open(error)) Fail(error);
            // The address, the sub-display index and the value are taken from the same snapshot,
            // so they belong together in the frame.
            const QByteArray frame = BuildUserValueFrame(
                fields.DisplayAddress, fields.UserDefinedDispIndex, fields.UserDefinedValue);
            if (!SendCommand(channel.Port(), frame, error, Timing)) {
                m_prompts.Warning(commandtext::UserValueNotSent(fields.DisplayAddress, error));
                return false;
            }
            if (!AwaitAcknowledge(channel.Port(), error, Timing)) {
                m_prompts.Warning(
                    commandtext::UserValueNotAcknowledged(fields.DisplayAddress, error));
                return false;
            }
            return true;
        } catch (const std::exception& failure) {
            m_prompts.Warning(Failed(commandtext::UserValueSendFailure, failure));
            return false;
        }
    } catch (const std::exception& failure) {
        m_prompts.Warning(Failed(commandtext::UserValueSetupFailure, failure));
        return false;
    }
}

// Callers must tell "no value" apart from a number: nullopt means the display takes no user value
// at all, while a limit is at least 1.
std::optional<int> UserValueLimit(const TTarsaSeriesDisplayFields& display) {
    // Firmware is compared as a plain number, with 130 standing for 1.3.0, so 129 is refused and
    // 130 accepted.
    if (FirmwareNumber(display) < 130 || !display.HasUserDefinedDisplay) return std::nullopt;
    // The reported size is held within 1 to 64: 0 becomes 1, 16 stays 16 and 200 becomes 64.
    return qBound(1, int(display.UserDefinedDispSize), 64);
}

} // namespace pollara
