#pragma once
// The four device commands as the user gives them: reset one display (from its grid row),
// reset all displays, trigger an input of the shown display, write its user-defined value.
// Each runs as a job of the acquisition line's owner (CommandJob, LineJobs.h), which lends it
// the line from a running poll; it opens its own command channel on the acquisition settings,
// sends its frame, awaits the ACK and closes the channel on every way out; every outcome is
// told through TPrompts. The questions come before the job is given (MayResetRow).
#include "fieldcomm/DeviceCommandLink.h"
#include "fieldcomm/LineOwner.h"
#include "model/AcqDisplay.h"
#include "storage/Prompts.h"

#include <functional>
#include <optional>

namespace pollara {

namespace commandtext {
inline const QString RowPause = QStringLiteral(
    "Unable to interrupt the data acquisition task for reset.  Please try reseting this display "
    "again.");
// Followed by the open state of the poll thread's channel as a number.
inline const QString ResetAllPause = QStringLiteral(
    "Unable to interrupt the data acquisition task for reset.  Please try reseting again.  Com "
    "Port Open Status: ");
inline const QString UserValuePause = QStringLiteral(
    "Unable to interrupt the data acquisition task to set the user defined value.  Please try "
    "again.");
inline const QString RowNotReady = QStringLiteral(
    "In order to be able to reset a display, the display must have been scanned for version "
    "information and it must be active.");
inline const QString ConfirmResetAll =
    QStringLiteral("Are you sure you want to reset all of the displays?");
inline const QString ManualExportRunning = QStringLiteral(
    "A manual export was still being executed.  Wait for a second or two until it is done, and "
    "then try again.");
inline const QString ManualExportRunningAll = QStringLiteral(
    "A manual export was still being executed.  Wait for a second or two until it is done, and "
    "then try to reset again.");
inline const QString ExportFileNotOpen =
    QStringLiteral("You must open a file for export before you can actually export the data.");
inline const QString RowFailure =
    QStringLiteral("An error occurred while trying to process the display reset button click: ");
inline const QString ResetFailure =
    QStringLiteral("An error occurred while trying to reset the display: ");
inline const QString ResetAllFailure =
    QStringLiteral("An error occurred while trying to reset all displays: ");
inline const QString TriggerFailure =
    QStringLiteral("An error occurred while trying to trigger the input: ");
inline const QString UserValueSendFailure =
    QStringLiteral("An error occurred while trying to send the user defined value: ");
inline const QString UserValueSetupFailure =
    QStringLiteral("An error occurred while trying to set up for the user defined value send: ");

// A user value with a character the display cannot show is refused with this text.
QString UserValueCharRefused(const QString& character);
QString ConfirmReset(const QString& address);
QString ResetNotSent(const QString& address, const QString& error);
QString ResetNotAcknowledged(const QString& address, const QString& error);
QString TriggerNotSent(const QString& address, const QString& error);
QString TriggerNotAcknowledged(const QString& address, const QString& error);
QString TriggerDone(int input);
QString UserValueNotSent(const QString& address, const QString& error);
QString UserValueNotAcknowledged(const QString& address, const QString& error);
QString UserValueNotTaken(const QString& address);
QString UserValueTooLong(const QString& address, qsizetype length, int limit);
} // namespace commandtext

// How many characters the display's user defined value may have; none when the display takes
// no user defined value (it has no user-defined sub-display, or runs firmware before 1.3.0).
std::optional<int> UserValueLimit(const TTarsaSeriesDisplayFields& display);

class TDeviceCommands {
  public:
    // Without a factory the command channel opens the real port or TCP endpoint.
    TDeviceCommands(const ChannelSettings& acquisition, TPrompts& prompts,
                    ChannelBackendFactory factory = {});

    TCommandTiming Timing;
    // Writes a display's export row when it is reset ("Export on Reset" with a workbook
    // open); empty when no row is written. It may throw; the failure is reported.
    std::function<void(TTarsaSeriesDisplay& display)> ExportOnReset;

    // Before the "Reset" button of a grid row takes the line: refuses an inactive or unscanned
    // display, then asks. True when the reset is to go ahead.
    bool MayResetRow(const TTarsaSeriesDisplay& display);

    // On the line (the jobs' work): each blocks on the wire.
    // The reset of one grid row: exports the row when asked to, resets. True when the display
    // acknowledged.
    bool ResetFromRow(TTarsaSeriesDisplay& display);
    // "&Reset All Displays": resets every active, scanned display of every type in list order
    // over one command channel (and exports each display's row when asked to, whether it is
    // reset or not). True when every reset was acknowledged.
    bool ResetAll(TAcqDisplayLists& lists);
    // "Input 1" / "Input 2" of the shown display (none: the line is taken and given back).
    bool TriggerInput(TTarsaSeriesDisplay* display, int input);
    // "Write" of the user-defined value: the display's UserDefinedValue to its sub-display, in
    // Windows-1252; a value that code page cannot carry is refused before the line is borrowed.
    bool WriteUserValue(TTarsaSeriesDisplay& display);

  private:
    // One reset over an open command channel; every failure becomes a warning.
    bool ResetOne(TCommandChannel& channel, const TTarsaSeriesDisplayFields& display);
    ChannelSettings m_settings;
    TPrompts& m_prompts;
    ChannelBackendFactory m_factory;
};

} // namespace pollara
