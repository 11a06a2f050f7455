// The simulator lays out its displays' memory from the shipped definition files; read with the
// program's own codec, every display type of every firmware branch gives the record a user
// expects, and the layouts really differ between branches.
#include "programming/RecordFill.h"
#include "sim/SimParams.h"

#include "ParamTestSupport.h"
#include "model/PrintQt.h"

#include <gtest/gtest.h>

namespace pollara {
namespace {

// Each entry picks a definitions file through ParamsFileName and is split at the dots in ReadUnit,
// which reads three parts by index. An entry with fewer parts would index past the end of the
// list.
const char* const kVersions[] = {"1.1.8", "1.1.9", "1.2.3", "1.2.4",
                                 "1.3.0", "1.3.1", "1.3.2", "1.3.3"};

// Images stays with the record so that a test can read the same memory blocks again with other
// definitions, as the last test does.
struct Unit {
    TParamDefinitions Defs;
    TParamImages Images;
    TTarsaSeriesDisplayFields Record;
    TFillOutcome Outcome;
};

// Two readers meet here: the simulator's reader feeds the layout of the memory blocks, and the
// program's codec then reads those blocks back into a record. The checks are EXPECT because
// gtest's ASSERT macros need a void function, so after a failed read the steps below still run.
Unit ReadUnit(int type, const QString& firmware) {
    Unit unit;
    const QString file = sim::ParamsFileName(firmware);
    std::vector<sim::SimParamDef> simDefs;
    QString error;
    EXPECT_TRUE(sim::ReadParamDefs(QStringLiteral(POLLARA_BIN_DIR "/") + file, simDefs, error))
        << error.toStdString();
    sim::LayOutSettings(type, "07", simDefs, unit.Images.System, unit.Images.UserSetup);

    // The file name is cut at a fixed place: the first seven characters go and the rest selects
    // the definitions. A name with a longer or shorter head would select something else.
    unit.Defs = test::ShippedDefinitions(file.mid(7));
    const QStringList parts = firmware.split('.');
    // Type and version must be in the record before the fill, since no other argument of the fill
    // carries them as numbers. "1.3.2" is stored as 1, 3 and 2.
    unit.Record.DisplayType = uint8_t(type);
    unit.Record.MajorVersion = uint8_t(parts[0].toInt());
    unit.Record.MinorRevision = uint8_t(parts[1].toInt());
    unit.Record.RevisionRelease = uint8_t(parts[2].toInt());
    TParamCodec codec(unit.Defs, unit.Images);
    unit.Outcome = FillDisplayFromParameters(unit.Record, codec);
    return unit;
}

TEST(SimLayoutTest, EveryTypeOfEveryBranchFillsCleanly) {
    for (const char* version : kVersions) {
        for (int type = 0; type < kAcqTypeCount; ++type) {
            // The trace also labels failures raised inside ReadUnit, which would not name the
            // version and type by themselves.
            SCOPED_TRACE(std::string(version) + " type " + std::to_string(type));
            const Unit unit = ReadUnit(type, QLatin1String(version));
            EXPECT_TRUE(unit.Outcome.Completed);
            EXPECT_TRUE(unit.Outcome.Warnings.isEmpty())
                << unit.Outcome.Warnings.join('\n').toStdString();
            // These four values must come out the same for every type and version, so one shifted
            // field shows up whichever layout is in use.
            EXPECT_EQ(unit.Record.HLReload, "999999");
            EXPECT_EQ(unit.Record.HLCounterScale1, "9999");
            EXPECT_EQ(unit.Record.LLProductionReload, "1");
            EXPECT_EQ(unit.Record.Input1Factor, "100");
        }
    }
}

TEST(SimLayoutTest, SettingsPerTypeAndFirmware) {
    const Unit counting = ReadUnit(dtCounting, "1.3.3");
    EXPECT_EQ(counting.Record.Preset1, "1500");
    EXPECT_EQ(counting.Record.DropOff0, 1);
    EXPECT_TRUE(counting.Record.HasUserDefinedDisplay);
    EXPECT_EQ(counting.Record.UserDefinedDispIndex, 1);
    EXPECT_EQ(counting.Record.UserDefinedDispSize, 6);
    EXPECT_FALSE(
        ReadUnit(dtCounting, "1.2.4").Record.HasUserDefinedDisplay); // no list before 1.3.0

    const Unit timer = ReadUnit(dtTimer, "1.1.8");
    EXPECT_EQ(timer.Record.TimerType, 4);
    EXPECT_EQ(timer.Record.Preset1, "9000");
    EXPECT_EQ(timer.Record.Preset2, "30000");
    EXPECT_EQ(timer.Record.TimerDisplaySize, 4);

    const Unit clock132 = ReadUnit(dtClock, "1.3.2");
    EXPECT_EQ(clock132.Record.ClockOffset, "0");
    const Unit clock133 = ReadUnit(dtClock, "1.3.3");
    EXPECT_EQ(clock133.Record.ClockOffset, "-60");
    EXPECT_EQ(clock133.Record.LLClockOffset, "-720");

    // Each pair takes two neighbouring versions, so the change is pinned to one step: parallel
    // goes from "0" to "6" at 1.2.4, analog from 0 to 10000 at 1.1.9.
    EXPECT_EQ(ReadUnit(dtParallel, "1.2.3").Record.FieldSize0, "0");
    EXPECT_EQ(ReadUnit(dtParallel, "1.2.4").Record.FieldSize0, "6");
    EXPECT_EQ(ReadUnit(dtAnalog, "1.1.8").Record.AnalogTop, 0);
    EXPECT_EQ(ReadUnit(dtAnalog, "1.1.9").Record.AnalogTop, 10000);

    const Unit production = ReadUnit(dtProduction, "1.3.3");
    EXPECT_TRUE(production.Record.ProdMonIsEfficiency);
    EXPECT_FALSE(production.Record.AvgRateDisabled);
    EXPECT_EQ(production.Record.PacingTime, "3000");
    EXPECT_EQ(production.Record.Preset1, "85000");
    EXPECT_FALSE(ReadUnit(dtProduction, "1.3.2").Record.ProdMonIsEfficiency);
    EXPECT_TRUE(ReadUnit(dtProduction, "1.2.4").Record.AvgRateDisabled);
}

TEST(SimLayoutTest, ReadingWithAnotherBranchsDefinitionsGivesOtherValues) {
    // The blocks of a 1.1.8 unit read with the 1.3.3 definitions: a layout mix-up shows.
    Unit unit = ReadUnit(dtCounting, "1.1.8");
    const TParamDefinitions wrong = test::ShippedDefinitions("133");
    TParamCodec codec(wrong, unit.Images);
    // The comparison is with a whole optional, so a lookup that yields no value also counts as
    // different.
    EXPECT_NE(codec.Value("USERSETUP_LowPreset"), std::optional<QString>("1500"));
    EXPECT_NE(codec.Value("SYSTEM_HL_Reload"), std::optional<QString>("999999"));
}

} // namespace
} // namespace pollara
