/*
 * Carries settings between a display record and its unit through the programming session. A read
 * brings the unit's bytes into the session's memory images, and FillFromParameters decodes them
 * with the loaded definitions into the record; a write goes from the page's texts through
 * UserSetupValues and the codec into the image and out to the unit. The definitions must fit the
 * unit's firmware, so Write, ScanForVersion and ReadAllDisplays read the version before the
 * settings, while Read relies on definitions loaded earlier. Helpers throw on bad input, and the
 * operations turn that into a warning and an outcome.
 */
#include "lines/ParamOperations.h"

#include "model/DateTime.h"
#include "model/NumberText.h"
#include "model/ValueFormat.h"
#include "programming/ParamCodec.h"
#include "programming/RecordFill.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <stdexcept>
#include <thread>

namespace pollara {

namespace {

QString TextOf(const std::exception& failure) {
    return QString::fromStdString(failure.what());
}

// The text goes in as UTF-8 and TextOf reads it back as UTF-8, so a message with non-ASCII
// characters reaches the user unchanged.
std::runtime_error Failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

// A settings text as Write sends it: trimmed, "0" when empty.
QString Sent(const QString& text) {
    // " 12 " gives "12"; a text of blanks only gives "0".
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("0") : trimmed;
}

// Turns a text as the page shows it into the whole number the unit stores, or throws with a text
// for the user. Conversion, whole-number check and size check run in that order, so the first one
// that fails decides the message.
QString Unscaled(const TTarsaSeriesDisplayFields& display, ScaledSetting setting,
                 const QString& label, const QString& text) {
    const int digits = ScaleDigits(display, setting);
    QString error;
    const std::optional<QString> unscaled = UnscaleValue(text, digits, &error);
    if (!unscaled) throw Failure(error);
    // The unit keeps whole numbers: a value with more decimals than the display shows would
    // not convert and the old bytes would stay while the write reports success.
    double value = 0;
    // An unscaled value of 1234.5 has the floor 1234 and is refused; 1234 equals its own floor and
    // passes.
    if (!ParseNumber(*unscaled, value) || value != std::floor(value))
        throw Failure(QStringLiteral("The value ") + text + QStringLiteral(" of ") + label +
                      QStringLiteral(" has more decimal places than the display stores (") +
                      QString::number(digits) + QStringLiteral(")."));
    // The quad is built only to see whether the value fits; the text itself is what gets sent.
    if (!TQuad::StringToQuad(*unscaled))
        throw Failure(QStringLiteral("The value ") + text + QStringLiteral(" of ") + label +
                      QStringLiteral(" is too large for the display."));
    return *unscaled;
}

// The timer counterpart of Unscaled: the display's fields steer the parsing, and the parser's own
// error text becomes the exception.
QString TimerHundredths(const TTarsaSeriesDisplayFields& display, const QString& text) {
    QString error;
    const std::optional<QString> hundredths = ParseTimerText(display, text, &error);
    if (!hundredths) throw Failure(error);
    return *hundredths;
}

// Date and time come from one reading of the clock, so a line logged at midnight cannot pair the
// old date with the new time.
QString LogTime() {
    const QDateTime now = QDateTime::currentDateTime();
    return SystemShortDateText(now.date()) + u' ' + SystemLongTimeText(now.time());
}

// All four fields change under one lock, so a thread that takes FieldLock cannot see the new major
// number beside the old minor one, or the flag set before the numbers.
void SetVersion(TTarsaSeriesDisplay& display, uint8_t major, uint8_t minor, uint8_t release) {
    std::lock_guard lock(display.FieldLock);
    display.MajorVersion = major;
    display.MinorRevision = minor;
    display.RevisionRelease = release;
    display.VersionInfoObtained = true;
}

// The arguments after `busy` stand in the order read, write, scan; std::nullopt leaves that
// command to what the display's record allows.
TParamPageState PageState(bool busy, std::optional<bool> read, std::optional<bool> write,
                          std::optional<bool> scan) {
    TParamPageState state;
    state.Busy = busy;
    state.ReadAllowed = read;
    state.WriteAllowed = write;
    state.ScanAllowed = scan;
    return state;
}

void SetSettingsLoaded(TTarsaSeriesDisplay& display, bool loaded) {
    std::lock_guard lock(display.FieldLock);
    display.SettingsLoaded = loaded;
}

} // namespace

// Accepts 0 to 65535 with blanks around it. The range is checked before the cast because uint16_t
// would wrap: 70000 would become 4464 and address another unit. An empty text is not a number and
// throws too.
uint16_t UnitAddress(const QString& displayAddress) {
    bool ok = false;
    const int address = displayAddress.trimmed().toInt(&ok);
    if (!ok || address < 0 || address > 0xFFFF) throw Failure(NotANumberMessage(displayAddress));
    return uint16_t(address);
}

// The display's type picks the conversion: times for a timer, scaled numbers for the other known
// types. A type at or beyond kAcqTypeCount that is not the timer yields an empty list. A text that
// does not convert throws, so the caller gets either the whole list or none of it.
std::vector<std::pair<QString, QString>> UserSetupValues(const TTarsaSeriesDisplayFields& display,
                                                         const TSettingsTexts& edited) {
    std::vector<std::pair<QString, QString>> values;
    // Each text converted by `convert` after trimming ("0" when empty); a text left out is
    // not sent.
    const auto add = [&](const char* name, const std::optional<QString>& text, auto convert) {
        // An absent text adds no entry, while an empty one is sent as "0"; the two must stay
        // distinct.
        if (text) values.emplace_back(QLatin1String(name), convert(Sent(*text)));
    };
    const auto asTyped = [](const QString& text) { return text; };
    // Presets and reload of a timer are times and go through the timer parser; its two factors are
    // only trimmed.
    if (display.DisplayType == dtTimer) {
        const auto timer = [&](const QString& text) { return TimerHundredths(display, text); };
        add("USERSETUP_LowPreset", edited.Preset1, timer);
        add("USERSETUP_HighPreset", edited.Preset2, timer);
        add("USERSETUP_Reload", edited.InitialValue, timer);
        add("USERSETUP_CounterScale1", edited.Input1Factor, asTyped);
        add("USERSETUP_CounterScale2", edited.Input2Factor, asTyped);
    } else if (display.DisplayType < kAcqTypeCount) {
        // Builds the converter for one field. `setting` and `label` are captured by value because
        // they are parameters of this lambda and are gone by the time the converter runs.
        const auto scaled = [&](ScaledSetting setting, const QString& label) {
            return [&display, setting, label](const QString& text) {
                return Unscaled(display, setting, label, text);
            };
        };
        add("USERSETUP_LowPreset", edited.Preset1,
            scaled(ScaledSetting::Preset1, fieldlabel::Preset1));
        add("USERSETUP_HighPreset", edited.Preset2,
            scaled(ScaledSetting::Preset2, fieldlabel::Preset2));
        add("USERSETUP_Reload", edited.InitialValue,
            scaled(ScaledSetting::InitialValue, fieldlabel::InitialValue));
        add("USERSETUP_CounterScale1", edited.Input1Factor,
            scaled(ScaledSetting::Input1Factor, fieldlabel::Input1Factor));
        add("USERSETUP_CounterScale2", edited.Input2Factor,
            scaled(ScaledSetting::Input2Factor, fieldlabel::Input2Factor));
        // The pacing time comes from the record, not from the page's texts, and skips `add`: it is
        // neither trimmed nor replaced by "0" when empty.
        if (display.DisplayType == dtProduction)
            values.emplace_back(QStringLiteral("USERSETUP_ProductionReload"), display.PacingTime);
        if (display.DisplayType == dtClock)
            add("USERSETUP_ClockOffset", edited.ClockOffset, asTyped);
    }
    return values;
}

// The three references are kept, not copied, so session, prompts and view must outlive this
// object.
TParamOperations::TParamOperations(TProgrammingSession& session, TPrompts& prompts,
                                   TParamOperationsView& view)
    : m_session(session), m_prompts(prompts), m_view(view) {}

// Replaces the whole state, so permissions of the previous step do not linger. Show({}) therefore
// ends an operation: not busy, and all three commands back to what the record allows.
void TParamOperations::Show(const TParamPageState& state) {
    m_state = state;
    m_view.StateChanged(state);
}

// Shows the box first and then returns the same text in a failed outcome, so the caller's result
// and what the user read agree. Inform is its counterpart for success.
TParamOutcome TParamOperations::Warn(const QString& text) {
    m_prompts.Warning(text);
    return {false, text};
}

TParamOutcome TParamOperations::Inform(const QString& text) {
    m_prompts.Information(text);
    return {true, text};
}

// Gives up the connection after a failed exchange, then blocks the operation's thread for the
// pause. A pause of 0 or less skips the wait.
void TParamOperations::DropSession() {
    m_session.DropConnection();
    if (DropSessionPauseMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(DropSessionPauseMs));
}

// Decodes the session's images into a copy of the record and then stores the device fields back,
// also when the fill stopped early. The images must already hold this display's unit, since
// nothing here checks whose bytes they are.
bool TParamOperations::FillFromParameters(TTarsaSeriesDisplay& display, QString* failure) {
    TTarsaSeriesDisplayFields fields = display.Snapshot();
    TParamCodec codec(m_session.ParamDefinitions(), m_session.SystemMemory(),
                      m_session.UserSetupMemory());
    const TFillOutcome fill = FillDisplayFromParameters(fields, codec);
    StoreDeviceFields(display, fields);
    for (const QString& warning : fill.Warnings)
        m_prompts.Warning(warning);
    // `failure` is written only when the fill stopped with a warning; otherwise the caller's text
    // stays as it was.
    if (failure && !fill.Completed && !fill.Warnings.isEmpty()) *failure = fill.Warnings.last();
    return fill.Completed;
}

bool TParamOperations::ReadUnitVersion(uint16_t address, QString& message, TParamVersion& version) {
    if (!m_session.ReadVersion(Channel, address, ProgramDirectory, message, version.Major,
                               version.Minor, version.Release))
        return false;
    // Read compares this with the version in the display's record to decide whether the
    // definitions fit.
    m_session.ParamDefinitions().LoadedParamsVersion = version;
    return true;
}

TParamOutcome TParamOperations::Read(TTarsaSeriesDisplay& display) {
    // Read lays the unit's bytes out by the loaded definitions: those of another version
    // would put wrong values into the record.
    const TTarsaSeriesDisplayFields shown = display.Snapshot();
    // VersionInfoObtained is tested as well, because version numbers that happen to match mean
    // nothing until a version has been read. The refusal comes before the first Show, so the page
    // never turns busy.
    const TParamVersion version{shown.MajorVersion, shown.MinorRevision, shown.RevisionRelease};
    if (!shown.VersionInfoObtained || m_session.ParamDefinitions().LoadedParamsVersion != version)
        return Warn(paramtext::ReadNeedsScan);
    Show(PageState(true, std::nullopt, false, false));
    TParamOutcome outcome;
    try {
        QString message;
        const uint16_t address = UnitAddress(display.Snapshot().DisplayAddress);
        // This fills the session's images only; the record changes in the fill that follows.
        if (m_session.ReadAllSettings(Channel, address, message)) {
            QString failure;
            const bool filled = FillFromParameters(display, &failure);
            SetSettingsLoaded(display, filled);
            m_view.SettingsChanged(display);
            // Only the write permission changes here; Busy stays true until the closing Show({}).
            m_state.WriteAllowed = filled;
            Show(m_state);
            // A fill that stopped has shown its warning: the settings were not all read.
            outcome = filled ? Inform(paramtext::ReadDone) : TParamOutcome{false, failure};
        } else {
            DropSession();
            outcome = Warn(message);
        }
    } catch (const std::exception& failure) {
        outcome = Warn(TextOf(failure));
    }
    // Reached after success, failure and a caught exception alike, so the page does not stay
    // locked.
    Show({});
    return outcome;
}

// Asks the unit for its version, converts the texts, reads the unit's block, lays the values over
// it and writes it back. Each step can stop the ones after it, and up to the call of
// WriteUserSettings no setting has been sent.
TParamOutcome TParamOperations::Write(TTarsaSeriesDisplay& display, const TSettingsTexts& edited) {
    Show(PageState(true, false, std::nullopt, false));
    TParamOutcome outcome;
    bool writing = false; // WriteUserSettings has been called
    try {
        const TTarsaSeriesDisplayFields fields = display.Snapshot();
        const uint16_t address = UnitAddress(fields.DisplayAddress);
        QString message;
        TParamVersion version;
        // Success also makes the unit's definitions the loaded ones, which the codec further down
        // needs to place the values.
        if (!ReadUnitVersion(address, message, version)) {
            DropSession();
            outcome = Warn(paramtext::WriteVersionFailed + message);
        } else if (version != TParamVersion{fields.MajorVersion, fields.MinorRevision,
                                            fields.RevisionRelease}) {
            outcome = Warn(paramtext::FirmwareChanged);
            {
                // The inner braces release the lock before DisplaysChanged, so the view is not
                // called with it held.
                std::lock_guard lock(display.FieldLock);
                display.VersionInfoObtained = false;
                display.SettingsLoaded = false;
            }
            m_view.DisplaysChanged();
        } else {
            // Converted before the block is read: a text that does not convert throws here, and
            // the exchange for the settings does not begin.
            const auto values = UserSetupValues(fields, edited);
            // The image may hold another unit's block (the one read last): the values go
            // into this unit's own block, read again here, so no other unit's settings
            // are ever written along.
            if (!m_session.ReadAllSettings(Channel, address, message)) {
                DropSession();
                outcome = Warn(paramtext::WriteFailed + message);
            } else {
                TParamCodec codec(m_session.ParamDefinitions(), m_session.SystemMemory(),
                                  m_session.UserSetupMemory());
                QStringList refused;
                // Collects the codec's warnings instead of showing them one by one, so that all
                // refused values appear together in one message.
                codec.Warning = [&refused](const QString& text) { refused << text; };
                for (const auto& [name, value] : values)
                    codec.SetParameterText(name, value);
                // A value the codec could not convert would keep the unit's old bytes
                // while the write reports success: nothing is written instead.
                if (!refused.isEmpty()) throw Failure(refused.join(QStringLiteral("  ")));
                // Set right before the call, so the handler below asks WriteMayBePartial only for
                // this write. An exception from an earlier step, such as a bad address, gets the
                // plain WriteError text.
                writing = true;
                if (m_session.WriteUserSettings(Channel, address, message)) {
                    // Brings the record in line with the image that was just written.
                    FillFromParameters(display);
                    m_view.SettingsChanged(display);
                    outcome = Inform(paramtext::WriteDone);
                } else {
                    DropSession();
                    outcome = Warn((m_session.WriteMayBePartial() ? paramtext::WriteFailedPartly
                                                                  : paramtext::WriteFailed) +
                                   message);
                }
            }
        }
    } catch (const std::exception& failure) {
        const bool partly = writing && m_session.WriteMayBePartial();
        outcome =
            Warn((partly ? paramtext::WriteErrorPartly : paramtext::WriteError) + TextOf(failure));
    }
    Show({});
    return outcome;
}

// Needs no earlier version, unlike Read: it loads the definitions itself and then reads the
// settings with them. Success shows no box of its own.
TParamOutcome TParamOperations::ScanForVersion(TTarsaSeriesDisplay& display) {
    Show(PageState(true, false, false, std::nullopt));
    TParamOutcome outcome;
    bool versionLoaded = false; // the version was read and its definitions loaded
    try {
        const uint16_t address = UnitAddress(display.Snapshot().DisplayAddress);
        QString message;
        TParamVersion version;
        if (!ReadUnitVersion(address, message, version)) {
            DropSession();
            outcome = Warn(message);
        } else {
            versionLoaded = true;
            // Stored before the settings are read, so if that read fails the record still has its
            // version and a later Read can pass its check.
            SetVersion(display, version.Major, version.Minor, version.Release);
            if (m_session.ReadAllSettings(Channel, address, message)) {
                QString failure;
                const bool filled = FillFromParameters(display, &failure);
                SetSettingsLoaded(display, filled);
                m_view.SettingsChanged(display);
                m_state.WriteAllowed = filled;
                Show(m_state);
                m_view.MarkEnvironmentChanged();
                // `failure` is still empty when the fill completed, so a good scan returns Ok with
                // no message.
                outcome = {filled, failure};
            } else {
                DropSession();
                outcome = Warn(message);
            }
        }
    } catch (const std::exception& failure) {
        outcome = Warn(paramtext::ScanError + TextOf(failure));
    }
    // Read needs the definitions of the display's version: a scan that did not get as far as
    // loading them leaves it off; one that failed only in reading the settings leaves it on.
    Show(PageState(false, outcome.Ok || versionLoaded, std::nullopt, std::nullopt));
    return outcome;
}

// A display that does not answer is warned about and the loop goes on. An exception, such as one
// from a bad address, ends the loop instead: later displays are not read and `perDisplay` holds
// only those before it.
TParamOutcome TParamOperations::ReadAllDisplays(TAcqDisplayLists& lists,
                                                std::vector<TDisplayReadOutcome>* perDisplay,
                                                bool ask) {
    // Declining returns before any state is shown; the empty message tells that no box gave an
    // outcome.
    if (ask && !m_prompts.ConfirmYes(paramtext::ReadAllQuestion)) return {false, {}};
    Show(PageState(true, std::nullopt, std::nullopt, std::nullopt));
    TParamOutcome outcome;
    try {
        bool everyDisplayRead = true;
        for (TAcqDisplayList& list : lists) {
            for (const auto& display : list) {
                const QString displayAddress = display->Snapshot().DisplayAddress;
                const uint16_t address = UnitAddress(displayAddress);
                QString message;
                TParamVersion version;
                // `read` first stands for the version and then for the settings, so after the
                // block it is true only when both succeeded.
                bool read = ReadUnitVersion(address, message, version);
                bool filled = false;
                if (read) {
                    SetVersion(*display, version.Major, version.Minor, version.Release);
                    read = m_session.ReadAllSettings(Channel, address, message);
                    if (read) {
                        // `message` takes the fill's last warning here, which becomes this
                        // display's outcome text below.
                        filled = FillFromParameters(*display, &message);
                        SetSettingsLoaded(*display, filled);
                    }
                }
                TParamOutcome shown{true, {}};
                if (read && !filled) {
                    // The fill has shown its own warning.
                    shown = {false, message};
                    everyDisplayRead = false;
                } else if (!read) {
                    // The pause applies to each display that fails: with the default of 1000 ms,
                    // three silent displays add three seconds.
                    DropSession();
                    shown = Warn(paramtext::ReadAllDisplayFailed + displayAddress +
                                 QStringLiteral(".  Error: ") + message);
                    everyDisplayRead = false;
                }
                // The pointer does not own the display; it is valid only as long as `lists` keeps
                // it.
                if (perDisplay) perDisplay->push_back({display.get(), displayAddress, shown});
            }
        }
        m_view.MarkEnvironmentChanged();
        outcome = Inform(paramtext::ReadAllDone);
        // Inform returns Ok as true, so the loop's flag replaces it: with one of five displays
        // failed the result is false, though the closing box was shown.
        outcome.Ok = everyDisplayRead;
    } catch (const std::exception& failure) {
        outcome = Warn(paramtext::ReadAllError + TextOf(failure));
    }
    // Also called after an exception, because displays read before it have already changed.
    m_view.DisplaysChanged();
    Show({});
    return outcome;
}

// Exercises the link only: the bytes land in the session's images and the display's record is left
// alone. The log of an earlier run is replaced.
TParamOutcome TParamOperations::ConstantRead(TTarsaSeriesDisplay& display,
                                             const QString& repetitions) {
    const QString path = QDir(ProgramDirectory).filePath(paramtext::ConstantReadLogName);
    QFile::remove(path);
    QFile log(path);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate)) return Warn(log.errorString());
    // Flushing each line keeps the log complete up to the last step if the run breaks off. The
    // file is not opened in text mode, so "\r\n" is written just as it stands.
    const auto line = [&log](const QString& text) {
        log.write((LogTime() + u' ' + text + QStringLiteral("\r\n")).toLocal8Bit());
        log.flush();
    };
    TParamOutcome outcome{true, {}};
    line(QStringLiteral("Log file opened"));
    try {
        bool ok = false;
        // "3" logs reads 0, 1 and 2. Zero or a negative count reads nothing and still ends Ok; a
        // text that is no number throws.
        const int count = repetitions.trimmed().toInt(&ok);
        if (!ok) throw Failure(NotANumberMessage(repetitions));
        const QString displayAddress = display.Snapshot().DisplayAddress;
        for (int k = 0; k < count; ++k) {
            line(QStringLiteral("Start read of Parms ") + QString::number(k));
            try {
                QString message;
                // The address is converted inside the inner try, so a bad one is logged at every
                // repetition rather than ending the run. Failed reads appear only in the log and
                // leave the outcome Ok.
                if (m_session.ReadAllSettings(Channel, UnitAddress(displayAddress), message))
                    line(QStringLiteral("Parms Read Successfully"));
                else
                    line(QStringLiteral("Error occurred while reading parms: ") + message);
            } catch (const std::exception& failure) {
                line(QStringLiteral("Error occurred while reading parms") + TextOf(failure));
            }
        }
    } catch (const std::exception& failure) {
        outcome = Warn(QStringLiteral("An error occurred: ") + TextOf(failure));
    }
    log.close();
    return outcome;
}

} // namespace pollara
