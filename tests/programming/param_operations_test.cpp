// The parameter operations against a scripted session: every outcome text, what reaches the
// record, and what Write puts into the unit's block.
#include "lines/ParamOperations.h"
#include "support/ScriptedPrompts.h"

#include "ParamTestSupport.h"
#include "model/PrintQt.h"
#include "programming/ParamCodec.h"
#include "programming/RecordFill.h"
#include "support/DisplayFixtures.h"

#include <QTemporaryDir>

#include <map>

#include <gtest/gtest.h>

namespace pollara {
namespace {

// The session's own text for a silent unit; the operations put their prefix before it, so the
// expected outcomes below are built from this constant.
const QString kNotResponding = QStringLiteral("Unit is not responding.");

// A unit as the scripted session sees it: its version and its two blocks.
struct FakeUnit {
    // The default matches the definitions that the fixture loads, so a unit is readable without a
    // scan unless a test changes its version.
    TParamVersion Version{1, 3, 3};
    TParamImages Blocks;
    bool Silent = false;
    bool SettingsSilent = false; // answers the version, not the settings
    int Writes = 0;
};

// Stands in for the line to the units. Reads copy a unit's blocks into Images and writes copy the
// user setup block back, so the operations work on Images through the two memory spans and a unit
// changes only when a write succeeds. Calls keeps the order of requests, including the failed
// ones.
class FakeSession : public TProgrammingSession {
  public:
    // A std::map keeps references to its elements valid while others are inserted, so the
    // FakeUnit& from AddUnit survives further AddUnit calls, though not Units.clear().
    std::map<uint16_t, FakeUnit> Units;
    QStringList Calls;
    bool FailWrites = false;
    QString ThrowOnWrite;
    TParamDefinitions Defs;
    // One pair of images is shared by all units, as it holds whatever was read last. A write that
    // skipped its own read would send the previous unit's bytes.
    TParamImages Images;

    // An address nobody added and a unit marked Silent look the same to the caller: null and the
    // message set. On success the message is left alone.
    FakeUnit* Find(uint16_t address, QString& message) {
        auto unit = Units.find(address);
        if (unit == Units.end() || unit->second.Silent) {
            message = kNotResponding;
            return nullptr;
        }
        return &unit->second;
    }
    bool ReadAllSettings(const ChannelSettings&, uint16_t address, QString& message) override {
        // The call is logged before its outcome is known, so a failed request appears in Calls as
        // well.
        Calls << QStringLiteral("read %1").arg(address);
        FakeUnit* unit = Find(address, message);
        // This path returns before Images is touched, so the images still hold the earlier read
        // after a failure.
        if (unit && unit->SettingsSilent) {
            message = kNotResponding;
            return false;
        }
        if (unit) Images = unit->Blocks;
        return unit;
    }
    bool WriteUserSettings(const ChannelSettings&, uint16_t address, QString& message) override {
        Calls << QStringLiteral("write %1").arg(address);
        // The exception comes before any unit is looked up, so a throwing write changes no block
        // and does not count in Writes.
        if (!ThrowOnWrite.isEmpty()) throw std::runtime_error(ThrowOnWrite.toStdString());
        // FailWrites makes the write fail even for a unit that answers the version and the
        // settings, which is how a test reaches the write step and fails there.
        FakeUnit* unit = FailWrites ? nullptr : Find(address, message);
        if (FailWrites) message = kNotResponding;
        if (unit) {
            // Only the user setup block goes out; changes made to the system image would not reach
            // the unit.
            unit->Blocks.UserSetup = Images.UserSetup;
            ++unit->Writes;
        }
        return unit;
    }
    // Tells the operations whether a failed write may have left the unit half changed. The test
    // sets it by hand, independently of what the fake write did.
    bool WriteMayBePartial() const override { return PartialWrite; }
    bool PartialWrite = false;
    // The version numbers are filled in before the definitions are loaded, and loading by path
    // throws when the file is missing. A unit with an unknown version therefore answers, but the
    // call ends in TParamFileNotFound.
    bool ReadVersion(const ChannelSettings&, uint16_t address, const QString& directory,
                     QString& message, uint8_t& major, uint8_t& minor, uint8_t& release) override {
        Calls << QStringLiteral("version %1").arg(address);
        FakeUnit* unit = Find(address, message);
        if (!unit) return false;
        major = unit->Version.Major;
        minor = unit->Version.Minor;
        release = unit->Version.Release;
        // Success replaces Defs with the layout of this unit's version. LoadedParamsVersion is not
        // set here; the tests that check it after a scan or a write see what the operations put
        // there.
        return Defs.LoadParameterDefinitions(ParamsFilePath(directory, unit->Version), message);
    }
    void DropConnection() override { Calls << "drop"; }
    TParamDefinitions& ParamDefinitions() override { return Defs; }
    // The span points into Images and does not own the bytes. A non-const data() detaches a
    // QByteArray first, so writing through the span does not alter the unit's block that the image
    // was copied from.
    std::span<uint8_t> SystemMemory() override {
        return {reinterpret_cast<uint8_t*>(Images.System.data()), size_t(Images.System.size())};
    }
    std::span<uint8_t> UserSetupMemory() override {
        return {reinterpret_cast<uint8_t*>(Images.UserSetup.data()),
                size_t(Images.UserSetup.size())};
    }
};

// Records what the operations report, in order: "busy write off scan off", "settings",
// "idle read on", ...
class RecordingView : public TParamOperationsView {
  public:
    QStringList Calls;
    void StateChanged(const TParamPageState& state) override {
        QString text = state.Busy ? "busy" : "idle";
        // An optional without a value adds nothing to the text, so the log tells "not mentioned"
        // from "off". Busy with write and scan set to false gives "busy write off scan off".
        const auto add = [&](const char* name, const std::optional<bool>& allowed) {
            if (allowed) text += QString(" ") + name + (*allowed ? " on" : " off");
        };
        add("read", state.ReadAllowed);
        add("write", state.WriteAllowed);
        add("scan", state.ScanAllowed);
        Calls << text;
    }
    void SettingsChanged(TTarsaSeriesDisplay&) override { Calls << "settings"; }
    void DisplaysChanged() override { Calls << "displays"; }
    void MarkEnvironmentChanged() override { Calls << "changed"; }
};

class ParamOperationsTest : public ::testing::Test {
  protected:
    // The operations get references to the session, the prompts and the view, so these members
    // must be declared before it: members are built in declaration order and destroyed in reverse.
    ParamOperationsTest() : operations(session, prompts, view) {
        // ReadVersion looks for the definition files here, so scans and writes load the shipped
        // params files.
        operations.ProgramDirectory = QStringLiteral(POLLARA_BIN_DIR);
        operations.DropSessionPauseMs = 0;
        session.Defs = test::ShippedDefinitions("133");
        // Read makes no version request of its own. It relies on the definitions already loaded
        // being named with the display's version, and refuses when the two differ.
        session.Defs.LoadedParamsVersion = TParamVersion{1, 3, 3};
    }

    // A unit whose blocks hold the given settings by name (1.3.3 layout).
    FakeUnit& AddUnit(uint16_t address,
                      std::initializer_list<std::pair<const char*, const char*>> settings) {
        // operator[] creates the unit on first use; for a known address the settings are laid over
        // the blocks it already has.
        FakeUnit& unit = session.Units[address];
        const TParamDefinitions defs = test::ShippedDefinitions("133");
        // The codec writes straight into the unit's blocks, using its own copy of the definitions,
        // so preparing a unit does not depend on what the session has loaded.
        TParamCodec codec(defs, unit.Blocks);
        for (const auto& [name, value] : settings)
            EXPECT_TRUE(codec.SetParameterText(QLatin1String(name), QLatin1String(value))) << name;
        return unit;
    }
    // Reads back what the unit itself holds, not the session's images, so an expectation met here
    // proves that the value was really written. The layout is 1.3.3 here as well.
    QString UnitValue(uint16_t address, const char* name) {
        const TParamDefinitions defs = test::ShippedDefinitions("133");
        TParamCodec codec(defs, session.Units[address].Blocks);
        return codec.Value(QLatin1String(name)).value_or("missing");
    }

    FakeSession session;
    TScriptedPrompts prompts;
    RecordingView view;
    TParamOperations operations;
};

TEST_F(ParamOperationsTest, ReadFillsTheRecordAndSaysSo) {
    // The precision is stored as 16 and arrives in the record as DropOff0 = 1. The preset stays
    // the stored integer, 1500, without a decimal point.
    AddUnit(5, {{"USERSETUP_LowPreset", "1500"},
                {"SYSTEM_CounterPrecision", "16"},
                {"SYSTEM_HL_Reload", "99999"}});
    auto display = test::MakeDisplay(dtCounting, "05");
    const TParamOutcome outcome = operations.Read(*display);
    EXPECT_TRUE(outcome.Ok);
    EXPECT_EQ(prompts.TakeShown(), QStringList{"I: User settings have been successfully read."});
    // Write and scan are barred while the read runs, and write is released only after the settings
    // were reported. The last call ends the busy state and says nothing about permissions.
    EXPECT_EQ(view.Calls, QStringList({"busy write off scan off", "settings",
                                       "busy write on scan off", "idle"}));
    EXPECT_EQ(session.Calls, QStringList{"read 5"}); // no version read
    const TTarsaSeriesDisplayFields fields = display->Snapshot();
    EXPECT_TRUE(fields.SettingsLoaded);
    EXPECT_EQ(fields.Preset1, "1500");
    EXPECT_EQ(fields.DropOff0, 1);
    EXPECT_EQ(fields.HLReload, "99999");
}

TEST_F(ParamOperationsTest, AFailedReadShowsTheSessionsMessageAndDropsTheSession) {
    // No unit was added at address 7, so the session does not get an answer.
    auto display = test::MakeDisplay(dtCounting, "07");
    display->Preset1 = "old";
    EXPECT_FALSE(operations.Read(*display).Ok);
    EXPECT_EQ(prompts.TakeShown(), QStringList{"W: " + kNotResponding});
    // After a failed read the session is dropped, so the next operation does not go on with a
    // connection in doubt.
    EXPECT_EQ(session.Calls, QStringList({"read 7", "drop"}));
    // The record keeps its old texts, and the view returns to idle, so a failure does not leave
    // the page locked.
    EXPECT_EQ(display->Preset1, "old");
    EXPECT_FALSE(display->SettingsLoaded);
    EXPECT_EQ(view.Calls.last(), "idle");

    // An address that is not a number is refused with the same text as a bad setting.
    auto unnamed = test::MakeDisplay(dtCounting, "x5");
    EXPECT_FALSE(operations.Read(*unnamed).Ok);
    EXPECT_EQ(prompts.TakeShown(), QStringList{"W: The value x5 is not a valid number."});
}

TEST_F(ParamOperationsTest, WriteSendsTheParameterTableOfEachType) {
    // Edited holds the texts in the order preset 1, preset 2, initial value, factor 1, factor 2,
    // and a sixth whose use depends on the type. Expected names the values to find in the unit
    // afterwards.
    struct Case {
        int Type;
        TSettingsTexts Edited;
        std::vector<std::pair<const char*, const char*>> Expected;
    };
    // For the timer 01:30 is 90 seconds, stored as 9000 hundredths, and a bare 5 counts as
    // minutes: 300 seconds, 30000. Its sixth text, 99, is not sent, so the offset stays at the
    // seeded 11. With one implied decimal, counting turns 12.5 into 125 and the factor 1.5 into
    // 15, and a blank text counts as 0.
    const Case cases[] = {
        // A timer in MM:SS: presets in hundredths, factors as typed.
        {dtTimer,
         {"01:30", "5", "", "3", "4", "99"},
         {{"USERSETUP_LowPreset", "9000"},
          {"USERSETUP_HighPreset", "30000"},
          {"USERSETUP_Reload", "0"},
          {"USERSETUP_CounterScale1", "3"},
          {"USERSETUP_CounterScale2", "4"},
          {"USERSETUP_ClockOffset", "11"}}},
        // Counting with one implied decimal; an empty initial value is 0.
        {dtCounting,
         {"12.5", "-3", " ", "1.5", "2", ""},
         {{"USERSETUP_LowPreset", "125"},
          {"USERSETUP_HighPreset", "-30"},
          {"USERSETUP_Reload", "0"},
          {"USERSETUP_CounterScale1", "15"},
          {"USERSETUP_CounterScale2", "20"},
          {"USERSETUP_ProductionReload", "22"}}},
        // A clock writes its offset as typed; a production display its PacingTime.
        {dtClock, {"", "", "", "", "", "-45"}, {{"USERSETUP_ClockOffset", "-45"}}},
        {dtProduction,
         {"", "", "7", "", "", ""},
         {{"USERSETUP_ProductionReload", "3000"}, {"USERSETUP_Reload", "7"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        // Each case starts from a new unit, otherwise values written for one type could satisfy
        // the expectations of the next.
        session.Units.clear();
        // The two seeds, 11 and 22, make it visible whether a type leaves alone what it does not
        // own.
        AddUnit(3, {{"USERSETUP_ClockOffset", "11"}, {"USERSETUP_ProductionReload", "22"}});
        auto display = test::MakeDisplay(c.Type, "03");
        // This type together with two field sizes of 2 makes the MM:SS format that the timer case
        // expects; the other cases get the same values.
        display->TimerType = 4;
        display->FieldSize0 = "2";
        display->FieldSize1 = "2";
        // One decimal place for counting only; it makes the unit's integers tenths of what is
        // typed.
        display->DropOff0 = c.Type == dtCounting ? 1 : 0;
        display->PacingTime = "3000";
        const TParamOutcome outcome = operations.Write(*display, c.Edited);
        EXPECT_TRUE(outcome.Ok) << outcome.Message.toStdString();
        EXPECT_EQ(prompts.TakeShown(),
                  QStringList{"I: User settings have been successfully stored."});
        // Calls grows over the cases, so only its last three entries are compared. The version
        // comes first because it picks the layout, and the read precedes the write so that the
        // edits are laid over this unit's own block.
        EXPECT_EQ(session.Calls.mid(session.Calls.size() - 3),
                  QStringList({"version 3", "read 3", "write 3"}));
        for (const auto& [name, value] : c.Expected)
            EXPECT_EQ(UnitValue(3, name), value) << name;
        EXPECT_EQ(display->Snapshot().Preset1, UnitValue(3, "USERSETUP_LowPreset")); // filled after
    }
}

TEST_F(ParamOperationsTest, WriteNeverCarriesAnotherUnitsSettings) {
    // The two units differ in ProductionReload, 111 against 222, a value that a counting write
    // does not set. Finding 111 in unit 2 afterwards would mean that unit 1's image was sent.
    AddUnit(1, {{"USERSETUP_CounterScale2", "777"}, {"USERSETUP_ProductionReload", "111"}});
    AddUnit(2, {{"USERSETUP_CounterScale2", "5"}, {"USERSETUP_ProductionReload", "222"}});
    auto first = test::MakeDisplay(dtCounting, "01");
    auto second = test::MakeDisplay(dtCounting, "02");
    ASSERT_TRUE(operations.Read(*first).Ok); // the images now hold unit 1's blocks
    // A copy by value, which the write cannot change, for comparing byte by byte below.
    const QByteArray before = session.Units[2].Blocks.UserSetup;
    ASSERT_TRUE(operations.Write(*second, {"10", "20", "0", "1", "5", ""}).Ok);
    EXPECT_EQ(UnitValue(2, "USERSETUP_ProductionReload"), "222");
    EXPECT_EQ(UnitValue(2, "USERSETUP_LowPreset"), "10");
    // Only the bytes of the values written changed.
    const QByteArray after = session.Units[2].Blocks.UserSetup;
    // The values written lie in the first 20 bytes; from there on the block must be identical.
    for (int i = 20; i < after.size(); ++i)
        ASSERT_EQ(after[i], before[i]) << i;
}

TEST_F(ParamOperationsTest, ATextLeftOutKeepsTheUnitsValue) {
    AddUnit(2, {{"USERSETUP_LowPreset", "10"},
                {"USERSETUP_HighPreset", "20"},
                {"USERSETUP_CounterScale1", "30"}});
    auto display = test::MakeDisplay(dtCounting, "02");
    // A text that was not set differs from an empty one: an empty initial value is stored as 0,
    // while a text left out sends nothing and the unit's value stays. Here only Preset2 is set, so
    // the other three keep 10, 30 and whatever the block held.
    TSettingsTexts edited;
    edited.Preset2 = "25";
    ASSERT_TRUE(operations.Write(*display, edited).Ok);
    EXPECT_EQ(UnitValue(2, "USERSETUP_LowPreset"), "10");
    EXPECT_EQ(UnitValue(2, "USERSETUP_HighPreset"), "25");
    EXPECT_EQ(UnitValue(2, "USERSETUP_CounterScale1"), "30");
}

TEST_F(ParamOperationsTest, WriteRefusesWhatTheUnitCannotStoreAndWritesNothing) {
    AddUnit(4, {{"USERSETUP_LowPreset", "50"}});
    auto display = test::MakeDisplay(dtCounting, "04");
    // With one decimal stored, 12.34 would lose its last digit. The write is refused rather than
    // rounded, and the message names the field and the limit.
    display->DropOff0 = 1;
    const std::pair<TSettingsTexts, QString> cases[] = {
        {{"12.34", "0", "0", "1", "1", ""},
         "The value 12.34 of Preset 1 has more decimal places than the display stores (1)."},
        {{"1", "0", "0", "1.25", "1", ""},
         "The value 1.25 of Input 1 Factor has more decimal places than the display stores (1)."},
        {{"1", "abc", "0", "1", "1", ""}, "The value abc is not a valid number."},
    };
    // Each failing text stands in a different field, and the first bad one ends the write, so one
    // message appears per attempt.
    for (const auto& [edited, reason] : cases) {
        EXPECT_FALSE(operations.Write(*display, edited).Ok);
        EXPECT_EQ(prompts.TakeShown(), QStringList{"W: " + paramtext::WriteError + reason});
    }
    // Here the presets are acceptable and the fourth text fails only when the codec converts it.
    // The unit is still untouched, because the conversions work on the image and the block goes
    // out after all of them succeeded.
    auto timer = test::MakeDisplay(dtTimer, "04");
    EXPECT_FALSE(
        operations.Write(*timer, {"1", "2", "3", "1x", "1", ""}).Ok); // a factor the codec refuses
    EXPECT_EQ(prompts.TakeShown(), QStringList{"W: " + paramtext::WriteError +
                                               "Error in StringToQuad conversion at position: 3"});
    // Checked from three sides: the unit counted no write, the session was not asked for one, and
    // the old preset is still there.
    EXPECT_EQ(session.Units[4].Writes, 0);
    EXPECT_FALSE(session.Calls.contains("write 4"));
    EXPECT_EQ(UnitValue(4, "USERSETUP_LowPreset"), "50");
}

TEST_F(ParamOperationsTest, WriteToChangedFirmwareRefusesAndAsksForANewScan) {
    FakeUnit& unit = AddUnit(6, {});
    // The blocks were set up first; only the version the unit reports changes, as if its firmware
    // had been replaced since the scan.
    unit.Version = {1, 3, 2};
    auto display = test::MakeDisplay(dtCounting, "06"); // scanned as 1.3.3
    display->SettingsLoaded = true;
    EXPECT_FALSE(operations.Write(*display, {"1", "2", "3", "4", "5", ""}).Ok);
    EXPECT_EQ(prompts.TakeShown(), QStringList{"W: " + paramtext::FirmwareChanged});
    EXPECT_EQ(unit.Writes, 0);
    // Clearing both flags forces a new scan: the record's settings were read under a layout that
    // no longer applies.
    EXPECT_FALSE(display->VersionInfoObtained);
    EXPECT_FALSE(display->SettingsLoaded);
    EXPECT_TRUE(view.Calls.contains("displays"));
    // The definitions loaded are the unit's: they are named so, and no display of the old
    // version is read with them.
    EXPECT_EQ(session.Defs.LoadedParamsVersion, (TParamVersion{1, 3, 2}));
    // This display was scanned as 1.3.3, but the definitions in memory are now those of 1.3.2.
    // Reading it would pick values from the wrong offsets, so it is refused before the session is
    // called at all, as the empty Calls shows.
    auto other = test::MakeDisplay(dtCounting, "07"); // 1.3.3
    session.Calls.clear();
    EXPECT_FALSE(operations.Read(*other).Ok);
    EXPECT_EQ(prompts.TakeShown(), QStringList{"W: " + paramtext::ReadNeedsScan});
    EXPECT_TRUE(session.Calls.isEmpty());

    // When the version cannot be read there is nothing to compare, so this failure has its own
    // prefix and not the changed-firmware text.
    session.Units[6].Silent = true;
    EXPECT_FALSE(operations.Write(*display, {}).Ok);
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"W: " + paramtext::WriteVersionFailed + kNotResponding});
}

// Write's failure texts: "Any changes have been lost." before the first chunk went out, the
// display may hold part of the new settings after it.
TEST_F(ParamOperationsTest, AWriteThatStoppedHalfwaySaysSo) {
    AddUnit(4, {});
    auto display = test::MakeDisplay(dtCounting, "04");
    // Partial is what the session answers to WriteMayBePartial, and it alone selects between the
    // two texts.
    struct Case {
        bool Partial;
        QString Shown;
    };
    const Case cases[] = {
        {false, "W: An error occurred while trying to write the settings.  Any changes have been "
                "lost. Error: " +
                    kNotResponding},
        {true, "W: An error occurred while trying to write the settings.  The display may now "
               "hold part of the new settings; press Read to see what it holds. Error: " +
                   kNotResponding},
    };
    // This loop covers a write that returns false with a message; the loop after it covers one
    // that throws. The two routes use different texts, and both have a variant for a partial
    // write.
    for (const Case& c : cases) {
        session.PartialWrite = c.Partial;
        session.FailWrites = true;
        EXPECT_FALSE(operations.Write(*display, {"1", "2", "3", "4", "5", ""}).Ok);
        EXPECT_EQ(prompts.TakeShown(), QStringList{c.Shown});
    }
    // FailWrites is turned off so that the exception is the only cause of failure left. It passes
    // out of WriteUserSettings and its text is appended to the prefix.
    session.FailWrites = false;
    session.ThrowOnWrite = "Connection has been lost!";
    for (const bool partial : {false, true}) {
        session.PartialWrite = partial;
        EXPECT_FALSE(operations.Write(*display, {"1", "2", "3", "4", "5", ""}).Ok);
        EXPECT_EQ(
            prompts.TakeShown(),
            QStringList{"W: " + (partial ? paramtext::WriteErrorPartly : paramtext::WriteError) +
                        "Connection has been lost!"});
    }
    // The loop above compares against these constants, which would not notice a change in their
    // wording. Here the full sentences are pinned.
    EXPECT_EQ(paramtext::WriteErrorPartly,
              "An error occurred while trying to write the paramters to the unit. The display may "
              "now hold part of the new settings; press Read to see what it holds. Error: ");
    EXPECT_EQ(paramtext::WriteError,
              "An error occurred while trying to write the paramters to the unit. Any changes have "
              "been lost. Error: ");
}

// "...successfully read." only when the record was filled; Read is off after a failed scan.
TEST_F(ParamOperationsTest, ReadSaysItReadOnlyWhatItFilled) {
    // A preset mode of two bytes reads -5: no digit.
    session.Defs = test::MakeDefinitions({{"SYSTEM_PresetMode", 0, 2, 0}});
    session.Defs.LoadedParamsVersion = TParamVersion{1, 3, 3};
    FakeUnit& unit = session.Units[5];
    // The bytes FB FF read little-endian are 0xFFFB, which is -5 as a signed 16-bit number.
    unit.Blocks.System[0] = char(0xFB);
    unit.Blocks.System[1] = char(0xFF);
    auto display = test::MakeDisplay(dtCounting, "05");
    // The session delivers the block, so the transfer itself succeeds and the failure comes from
    // filling the record. Ok must follow the fill, not the transfer.
    const TParamOutcome outcome = operations.Read(*display);
    EXPECT_FALSE(outcome.Ok);
    const QStringList shown = prompts.TakeShown();
    ASSERT_EQ(shown.size(), 1);
    // Only the prefix is compared; the reason that follows it is left open.
    EXPECT_TRUE(shown[0].startsWith("W: " + kFillFailurePrefix)) << shown[0].toStdString();
    EXPECT_FALSE(display->SettingsLoaded);
    // Write is not released anywhere in the log, because there are no loaded settings that could
    // be edited and sent.
    EXPECT_TRUE(view.Calls.filter(QString("write on")).isEmpty());

    view.Calls.clear();
    session.Units[5].Silent = true;
    // A scan that gets no version leaves no definitions to read with, so read is switched off at
    // the end.
    EXPECT_FALSE(operations.ScanForVersion(*display).Ok);
    EXPECT_EQ(view.Calls.last(), "idle read off");
}

TEST_F(ParamOperationsTest, ScanRecordsTheVersionAndReadsTheSettings) {
    // No settings are passed here because AddUnit places them by the 1.3.3 layout. The preset is
    // written below with the 1.2.4 definitions instead, to match the version the unit reports.
    FakeUnit& unit = AddUnit(9, {});
    unit.Version = {1, 2, 4};
    const TParamDefinitions defs124 = test::ShippedDefinitions("124");
    TParamCodec codec(defs124, unit.Blocks);
    codec.SetParameterText("USERSETUP_LowPreset", "321");
    auto display = test::MakeDisplay(dtParallel, "09", 0, 0, 0);
    // The display starts as not scanned, so the flag found true later can only come from this
    // scan.
    display->VersionInfoObtained = false;
    EXPECT_TRUE(operations.ScanForVersion(*display).Ok);
    // A successful scan shows no message, unlike Read; the view's calls are the only report.
    EXPECT_TRUE(prompts.TakeShown().isEmpty());
    const TTarsaSeriesDisplayFields fields = display->Snapshot();
    EXPECT_TRUE(fields.VersionInfoObtained);
    EXPECT_TRUE(fields.SettingsLoaded);
    EXPECT_EQ(FirmwareNumber(fields), 124);
    // The session began with the 1.3.3 definitions, so this value also shows that the scan changed
    // the layout before it read the settings.
    EXPECT_EQ(fields.Preset1, "321"); // read with the 1.2.4 layout
    EXPECT_EQ(session.Defs.LoadedParamsVersion, (TParamVersion{1, 2, 4}));
    EXPECT_TRUE(view.Calls.contains("changed"));
    EXPECT_EQ(view.Calls.last(), "idle read on");

    // The version read and its definitions loaded, the settings not: Read may try again.
    unit.SettingsSilent = true;
    // Compared with a silent unit, where read ends up off: here the version and its definitions
    // are in place, and read stays available.
    EXPECT_FALSE(operations.ScanForVersion(*display).Ok);
    // Taking the messages empties the list, so the check after the next scan sees only that scan's
    // text.
    prompts.TakeShown();
    EXPECT_EQ(view.Calls.last(), "idle read on");
    unit.SettingsSilent = false;

    // A version without a definition file: the missing-file text inside the scan's error.
    unit.Version = {9, 9, 9};
    // The missing file raises an exception inside ReadVersion; the scan catches it and shows it
    // behind its own prefix.
    EXPECT_FALSE(operations.ScanForVersion(*display).Ok);
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"W: " + paramtext::ScanError +
                          "Parameter File \"" POLLARA_BIN_DIR "/params.999\" not found."});
}

TEST_F(ParamOperationsTest, ReadAllWarnsOnceForASilentDisplayAndReadsTheRest) {
    TAcqDisplayLists lists;
    // The address is used twice: as the text 01 in the record and as the number 1 for the unit.
    for (const char* address : {"01", "02", "03"}) {
        AddUnit(uint16_t(QString(address).toInt()), {{"USERSETUP_LowPreset", "42"}});
        lists[dtCounting].push_back(test::MakeDisplay(dtCounting, address, 0, 0, 0));
    }
    // The first display has not been scanned, so reading all must fetch its version too; the flag
    // is checked again at the end.
    lists[dtCounting][0]->VersionInfoObtained = false;
    // A unit that does not answer costs one warning and its own settings, and the loop goes on to
    // the third display.
    session.Units[2].Silent = true;
    std::vector<TDisplayReadOutcome> perDisplay;
    const TParamOutcome outcome = operations.ReadAllDisplays(lists, &perDisplay);
    EXPECT_FALSE(outcome.Ok); // not every display was read
    // The question comes before anything is read, and the warning names the display by its address
    // text.
    EXPECT_EQ(prompts.TakeShown(),
              QStringList({"Q: " + paramtext::ReadAllQuestion,
                           "W: An error occurred while trying to read display 02.  Error: " +
                               kNotResponding,
                           "I: All displays have been successfully read."}));
    EXPECT_EQ(lists[dtCounting][2]->Snapshot().Preset1, "42");
    EXPECT_TRUE(lists[dtCounting][2]->SettingsLoaded);
    EXPECT_TRUE(lists[dtCounting][0]->VersionInfoObtained);
    EXPECT_FALSE(lists[dtCounting][1]->SettingsLoaded);
    // One entry per display in list order, including the failed one, so index 1 is display 02.
    ASSERT_EQ(perDisplay.size(), 3u);
    EXPECT_FALSE(perDisplay[1].Outcome.Ok);
    EXPECT_TRUE(perDisplay[2].Outcome.Ok);

    // The first run had no scripted answer and went ahead; a No stops the operation before the
    // session is used.
    prompts.Answers = {PromptAnswer::No};
    session.Calls.clear();
    operations.ReadAllDisplays(lists);
    EXPECT_TRUE(session.Calls.isEmpty());
}

// The texts a parameter operation is refused with when the poll does not let go of the line
// in time (the line's owner answers the job with them).
TEST_F(ParamOperationsTest, TextsOfALineThatIsNotLent) {
    // The three texts share this beginning and differ only in the verb at the end.
    const QString start = "Unable to interrupt the data acquisition task for reset.  Please try ";
    EXPECT_EQ(paramtext::BorrowForRead, start + "reading again.");
    EXPECT_EQ(paramtext::BorrowForWrite, start + "writing again.");
    EXPECT_EQ(paramtext::BorrowForScan, start + "scanning again.");
}

// An error raised on the way ends Read All Displays with its own text.
TEST_F(ParamOperationsTest, AnErrorEndsReadAllDisplays) {
    TAcqDisplayLists lists;
    // AddUnit returns the unit by reference, so the version can be set in the same statement.
    AddUnit(1, {}).Version = {9, 9, 9}; // no definition file of that version
    AddUnit(2, {});
    lists[dtCounting].push_back(test::MakeDisplay(dtCounting, "01"));
    lists[dtCounting].push_back(test::MakeDisplay(dtCounting, "02"));
    // A silent unit gives a warning and the loop continues, but the missing definition file
    // throws, and the exception leaves the loop. Display 02 would have answered, yet it is not
    // asked.
    EXPECT_FALSE(operations.ReadAllDisplays(lists).Ok);
    EXPECT_EQ(prompts.TakeShown(),
              QStringList({"Q: " + paramtext::ReadAllQuestion,
                           "W: An error occurred while trying to read all of the displays.  Error: "
                           "Parameter File \"" POLLARA_BIN_DIR "/params.999\" not found."}));
    EXPECT_EQ(session.Calls, QStringList{"version 1"}); // the second display is not read
}

TEST_F(ParamOperationsTest, ConstantReadLogsEveryRead) {
    QTemporaryDir home;
    // ProgramDirectory decides where the log is written, so a temporary folder keeps the test out
    // of the program's own.
    operations.ProgramDirectory = home.path();
    AddUnit(8, {});
    auto display = test::MakeDisplay(dtCounting, "08");
    // The count arrives as text. Three reads give one opening line and two lines per read, 1 + 2 *
    // 3 = 7, with the reads numbered from 0.
    ASSERT_TRUE(operations.ConstantRead(*display, "3").Ok);
    QFile log(home.filePath("ConstantReadLog.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromLocal8Bit(log.readAll());
    QStringList lines = text.split("\r\n");
    // Splitting text that ends with the separator leaves an empty last piece; removing it both
    // checks the ending and leaves the real lines.
    EXPECT_EQ(lines.takeLast(), ""); // every line ends with CR LF
    ASSERT_EQ(lines.size(), 7);
    const QStringList expected = {"Log file opened",         "Start read of Parms 0",
                                  "Parms Read Successfully", "Start read of Parms 1",
                                  "Parms Read Successfully", "Start read of Parms 2",
                                  "Parms Read Successfully"};
    // Only the end of each line is compared, as the part before it is not fixed by the test.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(lines[i].endsWith(" " + expected[i])) << lines[i].toStdString();
    EXPECT_TRUE(view.Calls.isEmpty()); // reports no state

    session.Units[8].Silent = true;
    // A failed read is written to the log and does not make the operation itself fail, so Ok is
    // true here as well.
    ASSERT_TRUE(operations.ConstantRead(*display, "1").Ok);
    // The file is closed and opened again so that reading starts from the beginning of what the
    // second run left there.
    log.close();
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromLocal8Bit(log.readAll())
                    .contains(" Error occurred while reading parms: " + kNotResponding + "\r\n"));

    // A count that is not a number is refused with a message to the user, unlike the read errors,
    // which go to the log.
    EXPECT_FALSE(operations.ConstantRead(*display, "many").Ok);
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"W: An error occurred: The value many is not a valid number."});
}

} // namespace
} // namespace pollara
