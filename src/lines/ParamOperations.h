#pragma once
// The user commands built on the programming link: Read, Write and Scan for Version of one
// display, Read All Displays, and the constant read test. Each reports itself busy, calls the
// session's whole operations, carries the results into the display record and tells the user
// the outcome.
//
// The operations block while the link works: they run as jobs of the acquisition line's
// owner (LineOwner.h), which lends them the line from a running poll and closes the session's
// port after each (TProgrammingSession::ReleasePort), with prompts and view calls handed to
// the GUI thread (TThreadPrompts, CallOnThreadOf); pollara-cli waits for the same jobs. Every
// text the user sees goes through TPrompts; what the window does around them (lock, buttons,
// settings fields) goes through TParamOperationsView. The BorrowFor texts answer a job the
// line could not take in time.
//
//     TParamOperations operations(session, prompts, view);
//     operations.Channel = workspace.Environment.Acquisition;
//     operations.ProgramDirectory = workspace.Home();
//     operations.Read(*currentDisplay);   // on the line's thread
#include "model/AcqDisplay.h"
#include "programming/ProgrammingSession.h"
#include "storage/Prompts.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pollara {

namespace paramtext {
inline const QString BorrowForRead = QStringLiteral(
    "Unable to interrupt the data acquisition task for reset.  Please try reading again.");
inline const QString BorrowForWrite = QStringLiteral(
    "Unable to interrupt the data acquisition task for reset.  Please try writing again.");
inline const QString BorrowForScan = QStringLiteral(
    "Unable to interrupt the data acquisition task for reset.  Please try scanning again.");
inline const QString ReadDone = QStringLiteral("User settings have been successfully read.");
inline const QString WriteDone = QStringLiteral("User settings have been successfully stored.");
inline const QString WriteVersionFailed = QStringLiteral(
    "An error occurred while trying to write the parameters.  Any changes have been lost. Error: ");
inline const QString FirmwareChanged = QStringLiteral(
    "The display you are writing to has a different version of firmware than currently being "
    "maintained by this utility.  please re-scan the display for version information.");
inline const QString WriteFailed = QStringLiteral(
    "An error occurred while trying to write the settings.  Any changes have been lost. Error: ");
inline const QString WriteError = QStringLiteral(
    "An error occurred while trying to write the paramters to the unit. Any changes have been "
    "lost. Error: ");
// A write that failed after its first chunk: the chunks before stay in the unit.
inline const QString WriteFailedPartly = QStringLiteral(
    "An error occurred while trying to write the settings.  The display may now hold part of "
    "the new settings; press Read to see what it holds. Error: ");
inline const QString WriteErrorPartly = QStringLiteral(
    "An error occurred while trying to write the paramters to the unit. The display may now "
    "hold part of the new settings; press Read to see what it holds. Error: ");
inline const QString ReadNeedsScan = QStringLiteral(
    "The parameter definitions of this display's firmware version are not loaded.  Please scan "
    "the display for version information before reading its settings.");
inline const QString ScanError =
    QStringLiteral("An error occurred while trying to retrieve the version information: ");
inline const QString ReadAllQuestion = QStringLiteral(
    "Are you sure you want to read all of the displays?  This may take several seconds.");
inline const QString ReadAllDisplayFailed =
    QStringLiteral("An error occurred while trying to read display ");
inline const QString ReadAllDone = QStringLiteral("All displays have been successfully read.");
inline const QString ReadAllError =
    QStringLiteral("An error occurred while trying to read all of the displays.  Error: ");
inline const QString ConstantReadLogName = QStringLiteral("ConstantReadLog.txt");
} // namespace paramtext

// What an operation lets the user do with the display while it runs and once it has ended:
// data that the window turns into its lock and the page's buttons, and pollara-cli ignores.
// An operation left unset is as the display's record allows it.
struct TParamPageState {
    bool Busy = false; // the operation has the line and the session: nothing else may start
    std::optional<bool> ReadAllowed;
    std::optional<bool> WriteAllowed;
    std::optional<bool> ScanAllowed;
    bool operator==(const TParamPageState&) const = default;
};

// Who hears what an operation does. Every call comes on the thread that runs the operation;
// a window hands them to its own thread.
class TParamOperationsView {
  public:
    virtual ~TParamOperationsView() = default;
    // The operation began, ended, or changed what it allows.
    virtual void StateChanged(const TParamPageState& state) {}
    // The display's settings were read or written: the record holds them.
    virtual void SettingsChanged(TTarsaSeriesDisplay& display) {}
    // Records changed in another way (a version forgotten, every display read).
    virtual void DisplaysChanged() {}
    virtual void MarkEnvironmentChanged() {}
};

// The texts of the settings page that Write sends. The page gives every one of them; a text
// left out (pollara-cli write sends only the fields named) keeps the unit's value.
struct TSettingsTexts {
    std::optional<QString> Preset1;
    std::optional<QString> Preset2;
    std::optional<QString> InitialValue;
    std::optional<QString> Input1Factor;
    std::optional<QString> Input2Factor;
    std::optional<QString> ClockOffset;
};

// The labels of the settings fields, as the page shows them.
namespace fieldlabel {
inline const QString Preset1 = QStringLiteral("Preset 1");
inline const QString Preset2 = QStringLiteral("Preset 2");
inline const QString InitialValue = QStringLiteral("Initial Value");
inline const QString Input1Factor = QStringLiteral("Input 1 Factor");
inline const QString Input2Factor = QStringLiteral("Input 2 Factor");
inline const QString ClockOffset = QStringLiteral("Clock Offset");
inline const QString PacingTime = QStringLiteral("Pacing Time");
} // namespace fieldlabel

// How an operation ended: Message is the text of its last box (the outcome the user read).
struct TParamOutcome {
    bool Ok = false;
    QString Message;
};

// One display's outcome in Read All Displays.
struct TDisplayReadOutcome {
    const TTarsaSeriesDisplay* Display = nullptr;
    QString Address;
    TParamOutcome Outcome;
};

class TParamOperations {
  public:
    TParamOperations(TProgrammingSession& session, TPrompts& prompts, TParamOperationsView& view);

    ChannelSettings Channel;       // the environment's acquisition channel
    QString ProgramDirectory;      // where the definition files and "ConstantReadLog.txt" lie
    int DropSessionPauseMs = 1000; // after a failure, before the channel is used again

    TParamOutcome Read(TTarsaSeriesDisplay& display);
    // Puts the edited texts (and, on a production display, the record's PacingTime) into the
    // unit's USERSETUP block as read from that unit just before, and writes the block.
    TParamOutcome Write(TTarsaSeriesDisplay& display, const TSettingsTexts& edited);
    TParamOutcome ScanForVersion(TTarsaSeriesDisplay& display);
    // Every display of every type, after the user's confirmation (`ask` false: the caller has
    // asked). Ok when every display was read; `perDisplay` (if given) receives each display's
    // outcome in order.
    TParamOutcome ReadAllDisplays(TAcqDisplayLists& lists,
                                  std::vector<TDisplayReadOutcome>* perDisplay = nullptr,
                                  bool ask = true);
    // Reads the display's settings `repetitions` times (a text: the name field serves as the
    // count), logging each read to "ConstantReadLog.txt". Reports no state of its own.
    TParamOutcome ConstantRead(TTarsaSeriesDisplay& display, const QString& repetitions);

  private:
    // The fill of the record from the session's images, with its warnings shown. False when
    // the fill stopped before its end (the last warning says why).
    bool FillFromParameters(TTarsaSeriesDisplay& display, QString* failure = nullptr);
    // ReadVersion; when it succeeds the definitions of the version read are the loaded ones.
    bool ReadUnitVersion(uint16_t address, QString& message, TParamVersion& version);
    void DropSession();
    // The state is the operation's from now on.
    void Show(const TParamPageState& state);
    TParamOutcome Warn(const QString& text);
    TParamOutcome Inform(const QString& text);

    TProgrammingSession& m_session;
    TPrompts& m_prompts;
    TParamOperationsView& m_view;
    TParamPageState m_state;
};

// The unit address of a display: the integer value of its address text. Throws a
// std::runtime_error with the user's text when it is none.
uint16_t UnitAddress(const QString& displayAddress);

// What Write puts into USERSETUP for a display and the page's texts, in the order sent:
// parameter name and value text. Throws a std::runtime_error naming the field when a text is
// not a number, or has more decimals than the display stores.
std::vector<std::pair<QString, QString>> UserSetupValues(const TTarsaSeriesDisplayFields& display,
                                                         const TSettingsTexts& edited);

} // namespace pollara
