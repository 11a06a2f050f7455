/*
 * Checks how the application settings travel between an ini file and a TEnvironmentData, in both
 * directions. Some tests go through the byte-array functions, where only content matters; others
 * go through a path in a temporary directory, where backups, refused saves and leftover files
 * matter as well. A typical test loads or builds a model, saves it, and compares the bytes or the
 * reloaded model. The outcome of a failed load is kept in the TEnvironmentData itself, so the
 * tests that save after such a load pass the same object on. Expected error texts are compared
 * literally, so rewording a message means changing it here too.
 */
#include "app/SampleEnvironment.h"
#include "storage/Environment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace pollara;
using namespace Qt::StringLiterals;

namespace {

const QString kReadFailure =
    u"An error occurred while trying to read the application settings from the ini file: "_s;
const QString kSaveFailure =
    u"An error occurred while trying to save the application settings to the ini file: "_s;

// POLLARA_SOURCE_DIR is joined to the literal after it at compile time, so the build must define
// it as a quoted string. The file is opened without the Text flag, which keeps each CR LF pair for
// the byte comparisons. A file that can't be opened marks the test as failed, but the test goes on
// with empty bytes.
QByteArray Fixture(const char* name) {
    QFile file(QStringLiteral(POLLARA_SOURCE_DIR "/tests/data/env/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A file that can't be opened gives the same empty result as an empty file, so a comparison means
// something only when the expected bytes are not empty.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT macros need a function returning void, and a failure leaves only this helper: the calling
// test carries on. An existing file is truncated first. The QFile destructor closes the file, so
// the bytes are on disk before the caller loads them.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// For input that must load. EXPECT is used because ASSERT can't appear in a function that returns
// a value; after a failure the caller still gets whatever was loaded so far, with the error text
// in the test output.
TEnvironmentData LoadBytes(const QByteArray& bytes) {
    TEnvironmentData data;
    QString error;
    EXPECT_TRUE(LoadEnvironmentFromBytes(bytes, data, error)) << error.toStdString();
    return data;
}

// Sections of a saved file, in order.
QStringList SectionNames(const QByteArray& bytes) {
    TIniFile ini;
    ini.LoadFromBytes(bytes);
    QStringList names;
    for (const auto& section : ini.Sections())
        names << section->Name();
    return names;
}

// Compares the stored content only; BackupNotice and StoredFileNeedsBackup describe a load rather
// than the settings and are left out. Displays are held through pointers, so they are compared by
// Snapshot() or by dereferencing, since comparing the pointers would always differ between two
// models.
void ExpectSameModel(const TEnvironmentData& a, const TEnvironmentData& b) {
    EXPECT_EQ(a.Acquisition, b.Acquisition);
    EXPECT_EQ(a.Distribution, b.Distribution);
    EXPECT_TRUE(a.Window == b.Window);
    for (int type = 0; type < kAcqTypeCount; ++type) {
        // The sizes must match before the loop indexes both lists with n. A mismatch leaves the
        // helper at once, so later types are not compared.
        ASSERT_EQ(a.AcqDisplays[type].size(), b.AcqDisplays[type].size()) << type;
        for (size_t n = 0; n < a.AcqDisplays[type].size(); ++n)
            EXPECT_TRUE(a.AcqDisplays[type][n]->Snapshot() == b.AcqDisplays[type][n]->Snapshot())
                << "type " << type << " display " << n;
    }
    for (int type = 0; type < kDistTypeCount; ++type) {
        ASSERT_EQ(a.DistDisplays[type].size(), b.DistDisplays[type].size()) << type;
        for (size_t n = 0; n < a.DistDisplays[type].size(); ++n)
            EXPECT_TRUE(*a.DistDisplays[type][n] == *b.DistDisplays[type][n])
                << "type " << type << " display " << n;
    }
}

// Default values are spelled out as literals next to the comparison with
// DefaultAcquisitionChannel(), so changing a default in the program fails here instead of passing
// unnoticed. Displays are not looked at, which lets a file that has displays but default channels
// and window settings use the same check.
void ExpectDefaultsBeforeDisplays(const TEnvironmentData& data) {
    EXPECT_EQ(data.Acquisition, DefaultAcquisitionChannel());
    EXPECT_EQ(data.Acquisition.ComPort, 1);
    EXPECT_EQ(data.Acquisition.BaudRate, 9600);
    EXPECT_EQ(data.Distribution.ComPort, 2);
    EXPECT_EQ(data.Distribution.BaudRate, 19200);
    EXPECT_TRUE(data.Window.ScreenTips);
    EXPECT_FALSE(data.Window.ShowTutorial);
    EXPECT_EQ(data.Window.ExportStartTime, u"12:00AM"_s);
    EXPECT_EQ(data.Window.ExportEveryIncrement, u"60"_s);
    EXPECT_EQ(data.Window.ExportInterval, 60.0f);
    EXPECT_EQ(data.Window.MainFormWidth, 799);
    EXPECT_EQ(data.Window.MainFormHeight, 599);
    EXPECT_EQ(data.Window.AcqColumnWidths, DefaultAcqColumnWidths);
    EXPECT_EQ(data.Window.DistColumnWidths, DefaultDistColumnWidths);
    EXPECT_FALSE(data.Window.ConstantReadEnabled);
}

// Sums both families over all their types, so a result of 0 shows that no list at all received a
// display.
size_t DisplayCount(const TEnvironmentData& data) {
    size_t count = 0;
    for (const auto& list : data.AcqDisplays)
        count += list.size();
    for (const auto& list : data.DistDisplays)
        count += list.size();
    return count;
}

} // namespace

// A first start has no file yet, and that counts as a successful load, not as an error. An
// existing file of zero bytes must behave the same way.
TEST(Environment, MissingOrEmptyFileGivesTheDefaults) {
    QTemporaryDir home;
    const QString path = home.filePath(u"Pollara.ini"_s);
    TEnvironmentData data;
    data.Window.MainFormWidth = 5; // a load starts afresh
    QString error;
    EXPECT_TRUE(LoadEnvironment(path, data, error));
    ExpectDefaultsBeforeDisplays(data);
    EXPECT_EQ(DisplayCount(data), 0u);

    // The same data object is loaded a second time, now from a file that exists but has no
    // content.
    WriteBytes(path, QByteArray());
    EXPECT_TRUE(LoadEnvironment(path, data, error));
    ExpectDefaultsBeforeDisplays(data);
    EXPECT_EQ(DisplayCount(data), 0u);
    // Nothing was lost by reading an empty file, so no backup is asked for and the user gets no
    // notice.
    EXPECT_FALSE(data.StoredFileNeedsBackup);
    EXPECT_TRUE(data.BackupNotice.isEmpty());
}

// Shows which values a sparse file ends up with. Addresses are text, so "00" keeps both digits and
// is not turned into 0.
TEST(Environment, ShortExampleLoadsItsValues) {
    const TEnvironmentData data = LoadBytes(Fixture("example.ini"));
    ExpectDefaultsBeforeDisplays(data);
    ASSERT_EQ(data.AcqDisplays[dtCounting].size(), 1u);
    const TTarsaSeriesDisplayFields counter = data.AcqDisplays[dtCounting][0]->Snapshot();
    EXPECT_EQ(counter.DisplayType, dtCounting);
    EXPECT_EQ(counter.DisplayAddress, u"00"_s);
    EXPECT_EQ(counter.DisplayName, u"Display00"_s);
    EXPECT_FALSE(counter.VersionInfoObtained);
    // The status follows from VersionInfoObtained: without version information it is
    // NoVersionInfo, while displays loaded with the flag set start as UnitNotPolled, as the tests
    // below expect.
    EXPECT_EQ(counter.StatusDetail, status::NoVersionInfo);
    EXPECT_TRUE(counter.Active);
    EXPECT_EQ(counter.EfficiencyDropOff, 2);
    EXPECT_EQ(counter.PacingTimeNumHours, 1.0);

    ASSERT_EQ(data.DistDisplays[0].size(), 1u);
    EXPECT_TRUE(data.DistDisplays[1].empty());
    const TDistributionDisplay& board = *data.DistDisplays[0][0];
    EXPECT_EQ(board.DisplayAddress, u"1"_s);
    EXPECT_EQ(board.DisplayName, u"Display1"_s);
    EXPECT_TRUE(board.Active);
    ASSERT_EQ(board.Messages.size(), 1u);
    const TDistributionMessage& message = *board.Messages[0];
    EXPECT_EQ(message.PlayDuration, 2);
    // The line count of the message decides how many lines exist. The second line is therefore
    // created even though nothing describes it, and it stays empty.
    ASSERT_EQ(message.Lines.size(), 2u);
    ASSERT_EQ(message.Lines[0]->Sections.size(), 1u);
    EXPECT_TRUE(message.Lines[1]->Sections.empty()); // its section is missing: count 0
    const TDistMsgLineSection& section = *message.Lines[0]->Sections[0];
    EXPECT_EQ(section.Number, 1);
    EXPECT_EQ(section.Type, 0); // missing keys give the file's defaults, not the editor's
    EXPECT_EQ(section.NumberOfChars, 0);
    EXPECT_EQ(section.DisplayVariable.DisplayAddress, u"000"_s);
    EXPECT_EQ(section.DisplayVariable.DisplayVariable, QString());
}

// The fixture has to be in exactly the form the writer produces: key order, line ends and number
// format. A change to what a save writes for these settings needs the same change in complete.ini.
TEST(Environment, CompleteFileLoadsAndSavesByteForByte) {
    const QByteArray bytes = Fixture("complete.ini");
    const TEnvironmentData data = LoadBytes(bytes);

    // The values are given by position, so reordering the members of ChannelSettings would change
    // what is compared here. The last one is left empty, as the file sets no serial device.
    EXPECT_EQ(data.Acquisition,
              (ChannelSettings{0, 19200, u"192.168.1.50"_s, u"10001"_s, true, {}}));
    EXPECT_EQ(data.Distribution, (ChannelSettings{4, 9600, {}, {}, false, {}}));
    EXPECT_EQ(data.Window.LastDisplayTypeIndex, 6);
    EXPECT_FALSE(data.Window.ScreenTips);
    EXPECT_TRUE(data.Window.ShowTutorial);
    EXPECT_EQ(data.Window.ExportStartTime, u"07:30AM"_s);
    EXPECT_EQ(data.Window.ExportInterval, 2.5f);
    // A window can lie partly left of the screen's origin, so a negative position must come
    // through unchanged.
    EXPECT_EQ(data.Window.MainFormLeft, -4);
    EXPECT_EQ(data.Window.MainFormHeight, 700);
    EXPECT_EQ(data.Window.AcqColumnWidths[0][3], 133);
    EXPECT_EQ(data.Window.DistColumnWidths[1][5], 25);

    ASSERT_EQ(data.AcqDisplays[dtCounting].size(), 1u);
    const TTarsaSeriesDisplayFields counter = data.AcqDisplays[dtCounting][0]->Snapshot();
    EXPECT_EQ(counter.DisplayName, QString::fromUtf16(u"Ofen \u20ac1 Stra\u00dfe"));
    EXPECT_TRUE(counter.VersionInfoObtained);
    EXPECT_EQ(counter.StatusDetail, status::UnitNotPolled);
    EXPECT_EQ(FirmwareNumber(counter), 134);
    // Factors and scales are kept as text. As numbers, "0.5000" would lose its trailing zeros and
    // the save below would no longer match the fixture.
    EXPECT_EQ(counter.Input2Factor, u"0.5000"_s);
    EXPECT_EQ(counter.HLCounterScale2, u"9.9999"_s);
    EXPECT_EQ(counter.UserDefinedValue, u"AB-12"_s);
    EXPECT_TRUE(counter.IncludeUserDefinedInExport);
    ASSERT_EQ(data.AcqDisplays[dtProduction].size(), 1u);
    const TTarsaSeriesDisplayFields press = data.AcqDisplays[dtProduction][0]->Snapshot();
    EXPECT_EQ(press.DisplayType, dtProduction);
    EXPECT_EQ(press.PacingTimeNumHours, 0.25);
    EXPECT_FALSE(press.Active);
    // Both ends of the 32-bit range must load as they are, without clamping or overflow.
    EXPECT_EQ(press.AnalogTop, INT32_MIN);
    EXPECT_EQ(press.AnalogBottom, INT32_MAX);
    EXPECT_EQ(press.TimerType, 5);
    const TDistMsgLineSection& text = *data.DistDisplays[0][0]->Messages[0]->Lines[0]->Sections[0];
    // The trailing space belongs to the text shown on the display, so values must not be trimmed
    // on loading.
    EXPECT_EQ(text.TextValue, u"Count: "_s);
    EXPECT_EQ(text.DisplayVariable.DisplayAddress, QString());
    EXPECT_FALSE(data.DistDisplays[0][0]->Active);

    EXPECT_EQ(SaveEnvironmentToBytes(data), bytes);
}

// Covers files changed by hand that are odd but still readable. They must load without an error,
// in contrast to the unreadable numbers further down, which refuse the load.
TEST(Environment, AwkwardHandEditsLoadToTheirValues) {
    const QByteArray bytes = Fixture("awkward.ini");
    const TEnvironmentData data = LoadBytes(bytes);
    EXPECT_EQ(data.Acquisition.ComPort, 3); // first of two keys in other letter case
    EXPECT_EQ(data.Acquisition.BaudRate, 19200);
    EXPECT_EQ(data.Distribution.ComPort, 10); // hexadecimal; the commented line is skipped
    EXPECT_TRUE(data.Window.ConstantReadEnabled);
    EXPECT_EQ(data.Window.ExportInterval, 15.0f);
    EXPECT_TRUE(data.AcqDisplays[dtRate].empty()); // count in a repeated section is ignored

    // The count decides the number of displays, not the sections present: the second display is
    // made from defaults because it has no section of its own.
    ASSERT_EQ(data.AcqDisplays[dtCounting].size(), 2u); // count 2, one section
    const TTarsaSeriesDisplayFields first = data.AcqDisplays[dtCounting][0]->Snapshot();
    EXPECT_EQ(first.DisplayAddress, u"07"_s);
    EXPECT_FALSE(first.VersionInfoObtained); // "yes" is not "YES"
    EXPECT_EQ(first.StatusDetail, status::NoVersionInfo);
    EXPECT_EQ(first.DropOff0, 44);
    EXPECT_EQ(first.PacingTimeNumHours, 1.0);
    EXPECT_FALSE(first.Active);
    const TTarsaSeriesDisplayFields second = data.AcqDisplays[dtCounting][1]->Snapshot();
    EXPECT_EQ(second.DisplayAddress, u"000"_s); // "140Display2" is beyond the count
    EXPECT_EQ(second.DisplayName, u"Display"_s);
    EXPECT_EQ(second.PacingTimeNumHours, 1.0);
    EXPECT_TRUE(second.Active);

    ASSERT_EQ(data.AcqDisplays[dtAnalog].size(), 1u);
    const TTarsaSeriesDisplayFields analog = data.AcqDisplays[dtAnalog][0]->Snapshot();
    // The leading space is accepted and kept as part of the address text.
    EXPECT_EQ(analog.DisplayAddress, u" 12"_s);
    EXPECT_TRUE(analog.VersionInfoObtained);
    EXPECT_EQ(analog.StatusDetail, status::UnitNotPolled);
    EXPECT_EQ(analog.PacingTimeNumHours, 2.5);
    EXPECT_EQ(analog.AnalogTop, 16);
    EXPECT_EQ(analog.AnalogBottom, -5);
    EXPECT_EQ(analog.DropOff1, 255);

    // The saved bytes are not compared with the fixture, because a save writes the regular form
    // and not the hand edits. What must hold is that this form is stable: loading it and saving
    // again gives the same bytes.
    const QByteArray saved = SaveEnvironmentToBytes(data);
    EXPECT_EQ(SaveEnvironmentToBytes(LoadBytes(saved)), saved);
    // The setting was loaded as true above, yet it is not written back, so it lasts only until the
    // next save.
    EXPECT_FALSE(saved.contains("ConstantRead"));
    // A save is built from the model alone, so entries the model has no place for do not return.
    EXPECT_FALSE(saved.contains("Unknown"));
    EXPECT_FALSE(saved.contains("Orphan"));
    EXPECT_TRUE(saved.startsWith("[General]\r\nDataAcquisitionComPort=3\r\n"));
    // The address keeps its text "07", and the flag that was "yes" in the file is now written as
    // NO, since it was loaded as false.
    EXPECT_TRUE(saved.contains("[140Display0]\r\nDisplayType=140\r\nDisplayAddress=07\r\n"
                               "DisplayName=Display\r\nVersionInfoObtained=NO\r\n"));
    EXPECT_TRUE(saved.contains("\r\nDropOff0=44\r\n"));
    // A whole number of hours is written without decimals: 1.0 becomes "1".
    EXPECT_TRUE(saved.contains("\r\nPacingTimeNumHours=1\r\n"));
    // Both counted displays get a section, including the second one, which had none before. Three
    // fixed sections come first, then the displays grouped by type.
    EXPECT_EQ(SectionNames(saved),
              (QStringList{u"General"_s, u"AcqDispColWidths"_s, u"DistDispColWidths"_s,
                           u"140Display0"_s, u"140Display1"_s, u"385Display0"_s}));
}

// The second save replaces an existing file, the first one creates it. Equal bytes mean that
// nothing in the output depends on the earlier file or on the number of saves.
TEST(Environment, SavingTwiceGivesTheSameFile) {
    QTemporaryDir home;
    const QString path = home.filePath(u"Pollara.ini"_s);
    TEnvironmentData data;
    sample::FillLargeEnvironment(data);
    QString error;
    ASSERT_TRUE(SaveEnvironment(path, data, error)) << error.toStdString();
    const QByteArray first = ReadBytes(path);
    ASSERT_TRUE(SaveEnvironment(path, data, error)) << error.toStdString();
    EXPECT_EQ(ReadBytes(path), first);
    // Ordinary saves leave neither a backup nor a temporary file in the listing.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{u"Pollara.ini"_s});
}

// The number in a section name is the position in the list, not the address. After address 1 is
// erased, 002 moves to 140Display0 and 003 to 140Display1. A gap in the numbering would lose a
// display, because a load counts up from 0.
TEST(Environment, DeletingTheFirstOfThreeRenumbersTheSections) {
    TEnvironmentData data;
    for (int address = 1; address <= 3; ++address)
        data.AcqDisplays[dtCounting].push_back(sample::MakeSampleAcqDisplay(dtCounting, address));
    data.AcqDisplays[dtCounting].erase(data.AcqDisplays[dtCounting].begin());
    const QByteArray saved = SaveEnvironmentToBytes(data);
    EXPECT_TRUE(saved.contains("\r\nNumberOf140Displays=2\r\n"));
    EXPECT_EQ(SectionNames(saved),
              (QStringList{u"General"_s, u"AcqDispColWidths"_s, u"DistDispColWidths"_s,
                           u"140Display0"_s, u"140Display1"_s}));
    EXPECT_TRUE(saved.contains("[140Display0]\r\nDisplayType=140\r\nDisplayAddress=002\r\n"));
    EXPECT_TRUE(saved.contains("[140Display1]\r\nDisplayType=140\r\nDisplayAddress=003\r\n"));
}

// The section total at the end is worked out as follows: a message takes 1 + 2 * (1 + 4) = 11
// sections, 32 * 16 = 512 messages take 5632, the 288 displays add one each, and the 3 fixed
// sections bring it to 5923. Changing the sizes in FillLargeEnvironment means changing that sum.
TEST(Environment, LargeEnvironmentSurvivesLoadSaveLoad) {
    TEnvironmentData built;
    sample::FillLargeEnvironment(built);
    const QByteArray firstSave = SaveEnvironmentToBytes(built);
    const TEnvironmentData loaded = LoadBytes(firstSave);
    // Equal bytes alone would not reveal a field that is neither saved nor loaded, so the models
    // are compared too.
    ExpectSameModel(built, loaded);
    const QByteArray secondSave = SaveEnvironmentToBytes(loaded);
    EXPECT_EQ(secondSave, firstSave);
    ExpectSameModel(loaded, LoadBytes(secondSave));
    // 256 + 32 displays, 32 x 16 messages, each with 2 lines of 4 sections
    EXPECT_EQ(SectionNames(firstSave).size(), 3 + 256 + 32 + 32 * 16 * (1 + 2 * (1 + 4)));
}

// The key is left out while the device is empty, so environments without one keep the file layout
// they had. When set, it comes right after the TransLog key of its own channel.
TEST(Environment, SerialDeviceKeysFollowTheirChannelOnlyWhenSet) {
    TEnvironmentData data;
    data.Distribution.SerialDevice = u"/dev/pts/4"_s;
    const QByteArray saved = SaveEnvironmentToBytes(data);
    EXPECT_FALSE(saved.contains("DataAcquisitionSerialDevice"));
    // With no device set for acquisition, its last key is followed directly by the first
    // distribution key.
    EXPECT_TRUE(saved.contains("DataAcquisitionTransLog=0\r\nDataDistributionComPort=2\r\n"));
    EXPECT_TRUE(
        saved.contains("DataDistributionTransLog=0\r\nDataDistributionSerialDevice=/dev/pts/4\r\n"
                       "LastDisplayTypeIndex=0\r\n"));
    EXPECT_EQ(LoadBytes(saved).Distribution.SerialDevice, u"/dev/pts/4"_s);
}

// The value itself contains an equals sign. A line must be split at the first one only, so that
// "Rollover=shift=06:00,14:00" gives the whole of "shift=06:00,14:00".
TEST(Environment, TheExportRolloverHasASectionOfItsOwnOnlyWhenSet) {
    TEnvironmentData data;
    const QByteArray plain = SaveEnvironmentToBytes(data);
    EXPECT_FALSE(plain.contains("[Export]"));
    data.Window.ExportRollover = u"shift=06:00,14:00"_s;
    const QByteArray saved = SaveEnvironmentToBytes(data);
    // The optional section comes last, which is what lets the file without it be an exact prefix
    // of the file with it.
    EXPECT_TRUE(saved.endsWith("\r\n[Export]\r\nRollover=shift=06:00,14:00\r\n\r\n"));
    EXPECT_EQ(saved.left(plain.size()), plain); // everything else as it was
    EXPECT_EQ(LoadBytes(saved).Window.ExportRollover, u"shift=06:00,14:00"_s);
    EXPECT_EQ(LoadBytes(plain).Window.ExportRollover, QString());
}

// Follows one damaged setting through a load, the backup and two saves. Unlike a count that can't
// be read, this value stops the load partway and leaves the earlier settings in effect.
TEST(Environment, ExportIntervalThatIsNoNumberStopsAfterStepThreeAndKeepsTheFile) {
    QTemporaryDir home;
    const QString path = home.filePath(u"Pollara.ini"_s);
    const QString backup = home.filePath(u"Pollara.ini.bak"_s);
    TEnvironmentData stored;
    sample::FillLargeEnvironment(stored);
    // The increment is stored as text and saved unchecked, so an ordinary save can produce the
    // file that the load then rejects.
    stored.Window.ExportEveryIncrement = u"every hour"_s;
    stored.Window.MainFormWidth = 1200;
    const QByteArray original = SaveEnvironmentToBytes(stored);
    WriteBytes(path, original);

    TEnvironmentData data;
    QString error;
    EXPECT_FALSE(LoadEnvironment(path, data, error));
    EXPECT_EQ(error, kReadFailure + u"'every hour' is not a valid floating point value"_s);
    // Steps 1 to 3 are in effect, nothing after them.
    EXPECT_EQ(data.Acquisition, stored.Acquisition);
    EXPECT_EQ(data.Distribution, stored.Distribution);
    EXPECT_EQ(data.Window.ExportStartTime, u"06:00AM"_s);
    EXPECT_EQ(data.Window.ExportEveryIncrement, u"every hour"_s);
    EXPECT_EQ(data.Window.LastDisplayTypeIndex, 4); // start-up reads it whatever happens
    // The file holds 1200, but the window size is read after the step that failed, so the default
    // stays.
    EXPECT_EQ(data.Window.MainFormWidth, 799);
    EXPECT_EQ(data.Window.AcqColumnWidths, DefaultAcqColumnWidths);
    EXPECT_EQ(DisplayCount(data), 0u);

    // The stored file is kept before anything can replace it, and the user is told where.
    EXPECT_EQ(ReadBytes(backup), original);
    EXPECT_TRUE(data.BackupNotice.contains(backup)) << data.BackupNotice.toStdString();
    // With the copy made, the flag is clear and saving is allowed again. Were it still set,
    // SaveEnvironment would refuse, as the unreadable-file test below shows.
    EXPECT_FALSE(data.StoredFileNeedsBackup);

    // The save at shutdown writes what was loaded; later saves leave the backup alone.
    ASSERT_TRUE(SaveEnvironment(path, data, error)) << error.toStdString();
    EXPECT_EQ(ReadBytes(path), SaveEnvironmentToBytes(data));
    // By now the file at the path is the reduced one from the first save. Backing up again at this
    // point would replace the only full copy of the user's settings.
    data.Window.ExportEveryIncrement = u"60"_s;
    ASSERT_TRUE(SaveEnvironment(path, data, error)) << error.toStdString();
    EXPECT_EQ(ReadBytes(backup), original);
}

// Limits apply both to each single count and to the total, so a short file can't make the load
// create a huge number of objects.
TEST(Environment, CountsBeyondAnyRealEnvironmentStopTheLoad) {
    // 1000 messages of 1000 lines each: every count is allowed, the total is not.
    QByteArray manyLines = "[General]\r\nNumberOfW400Displays=1\r\n"
                           "[W400Display0]\r\nMessageCount=1000\r\n";
    // The total asked for is 1000 messages plus 1000 * 1000 lines, or 1001000 objects, which is
    // over the limit of 500000 although no count exceeds 1000.
    for (int k = 0; k < 1000; ++k)
        manyLines += "[W400Display0Msg" + QByteArray::number(k) + "]\r\nLineCount=1000\r\n";

    struct Case {
        QByteArray Bytes;
        // The text expected after kReadFailure. A null pointer stands for a case that should load.
        const char* Failure;
        // Displays completed before the stop are kept, the one being read is not. In the second
        // case W400Display0 is complete when W400Display1 fails, which leaves 1; in the third the
        // first display itself fails, which leaves 0.
        size_t DisplaysKept;
    };
    // Hexadecimal counts are read as well: 0x7FFFFFFF becomes 2147483647, the largest signed
    // 32-bit value, and is then turned down by the limit. One more would no longer be a count at
    // all, as the next test shows.
    const Case cases[] = {
        {"[General]\r\nNumberOf140Displays=1\r\nNumberOf260Displays=1001\r\n",
         "NumberOf260Displays in [General] is 1001; at most 1000 can be loaded.", 1},
        {"[General]\r\nNumberOfW400Displays=2\r\n[W400Display1]\r\nMessageCount=2000000000\r\n",
         "MessageCount in [W400Display1] is 2000000000; at most 1000 can be loaded.", 1},
        {"[General]\r\nNumberOfW400Displays=1\r\n[W400Display0]\r\nMessageCount=1\r\n"
         "[W400Display0Msg0]\r\nLineCount=0x7FFFFFFF\r\n",
         "LineCount in [W400Display0Msg0] is 2147483647; at most 1000 can be loaded.", 0},
        {manyLines,
         "The file holds more than 500000 messages, lines and sections; no more can be loaded.", 0},
    };
    for (const Case& c : cases) {
        TEnvironmentData data;
        QString error;
        const bool loaded = LoadEnvironmentFromBytes(c.Bytes, data, error);
        // Only the first 80 bytes are printed, since the last case has thousands of bytes.
        EXPECT_EQ(loaded, c.Failure == nullptr) << c.Bytes.left(80).constData();
        if (c.Failure) {
            EXPECT_EQ(error, kReadFailure + QString::fromLatin1(c.Failure));
        }
        EXPECT_EQ(DisplayCount(data), c.DisplaysKept) << c.Bytes.left(80).constData();
    }
}

// A key that is absent gives its default, but one that is present must be readable in full. A
// trailing space, a sign, an empty value, a word or anything above 2147483647 is refused, also in
// hexadecimal. The message quotes the value with control characters spelled out, so the byte 0x01
// appears as the four characters \x01.
TEST(Environment, ANumberThatCannotBeReadRefusesTheLoadAndKeepsTheFile) {
    // Read as none (or as the default), each of these would lose its displays, messages or
    // setting at the next save.
    const std::pair<QByteArray, const char*> cases[] = {
        {"[General]\r\nNumberOfW400Displays=1\r\nNumberOf140Displays=2 \r\n",
         "NumberOf140Displays in [General] of Pollara.ini is \"2 \", which is not a count."},
        {"[General]\r\nNumberOf140Displays=-5\r\n",
         "NumberOf140Displays in [General] of Pollara.ini is \"-5\", which is not a count."},
        {"[General]\r\nNumberOf140Displays=2147483648\r\n",
         "NumberOf140Displays in [General] of Pollara.ini is \"2147483648\", which is not a "
         "count."},
        {"[General]\r\nNumberOf140Displays=0xFFFFFFFF\r\n",
         "NumberOf140Displays in [General] of Pollara.ini is \"0xFFFFFFFF\", which is not a "
         "count."},
        {"[General]\r\nNumberOfW400Displays=1\r\n[W400Display0]\r\nMessageCount=\r\n",
         "MessageCount in [W400Display0] of Pollara.ini is \"\", which is not a count."},
        {"[General]\r\nNumberOfW400Displays=1\r\n[W400Display0]\r\nMessageCount=1\r\n"
         "[W400Display0Msg0]\r\nLineCount=one\r\n",
         "LineCount in [W400Display0Msg0] of Pollara.ini is \"one\", which is not a count."},
        {"[General]\r\nDataAcquisitionBaudRate=19200 baud\r\n",
         "DataAcquisitionBaudRate in [General] of Pollara.ini is \"19200 baud\", which is not a "
         "number."},
        // Addresses as the settings pages take them: never polled or published otherwise.
        {"[General]\r\nNumberOf140Displays=1\r\n[140Display0]\r\nDisplayAddress=0\x01\r\n",
         "DisplayAddress in [140Display0] of Pollara.ini is \"0\\x01\", which is not an address "
         "from 0 to 255."},
        {"[General]\r\nNumberOf140Displays=1\r\n[140Display0]\r\nDisplayAddress=0x10\r\n",
         "DisplayAddress in [140Display0] of Pollara.ini is \"0x10\", which is not an address "
         "from 0 to 255."},
        {"[General]\r\nNumberOfW400Displays=1\r\n[W400Display0]\r\nDisplayAddress=1\x1b\r\n",
         "DisplayAddress in [W400Display0] of Pollara.ini is \"1\\x1B\", which is not an address "
         "without control characters."},
        {"[General]\r\nNumberOf140Displays=1\r\n[140Display0]\r\nDropOff0=1,5\r\n",
         "DropOff0 in [140Display0] of Pollara.ini is \"1,5\", which is not a number."},
    };
    for (const auto& [bytes, failure] : cases) {
        SCOPED_TRACE(bytes.constData());
        // A new directory for each case keeps the backup of one from affecting the next.
        QTemporaryDir home;
        const QString path = home.filePath(u"Pollara.ini"_s);
        WriteBytes(path, bytes);
        TEnvironmentData data;
        QString error;
        EXPECT_FALSE(LoadEnvironment(path, data, error));
        EXPECT_EQ(error, kReadFailure + QString::fromLatin1(failure) +
                             u" Nothing was loaded from it, and it is kept as it is."_s);
        // A command of pollara-cli ends here; the window keeps the file in its backup first.
        EXPECT_TRUE(data.StoredFileNeedsBackup || !data.BackupNotice.isEmpty());
        // Whichever way the backup is handled, the load itself must not touch the stored file.
        EXPECT_EQ(ReadBytes(path), bytes);
    }
}

// Both steps fail here, reading the file and copying it to a backup. The data object remembers
// this, and the save is refused because it would destroy settings that exist nowhere else.
TEST(Environment, AStoredFileThatCannotBeReadIsNeverReplaced) {
    QTemporaryDir home;
    const QString path = home.filePath(u"Pollara.ini"_s);
    // A directory under the file's name can't be opened as a file by any user. Taking away read
    // permission would not do, because root can read the file regardless.
    ASSERT_TRUE(QDir(home.path()).mkdir(u"Pollara.ini"_s)); // exists, but no file to read
    TEnvironmentData data;
    QString error;
    EXPECT_FALSE(LoadEnvironment(path, data, error));
    // Only the start of the message is compared, so the reason that follows the path may vary by
    // system.
    EXPECT_TRUE(error.startsWith(kReadFailure + u"Cannot open file \""_s + path))
        << error.toStdString();
    EXPECT_TRUE(data.StoredFileNeedsBackup);
    EXPECT_TRUE(data.BackupNotice.contains(u"could not be copied"_s));

    EXPECT_FALSE(SaveEnvironment(path, data, error));
    EXPECT_TRUE(error.startsWith(kSaveFailure + u"The settings file was not read completely"_s))
        << error.toStdString();
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_FALSE(QFileInfo::exists(path + u".bak"_s));
}

// A save that breaks off partway must leave the old file whole, so the new content can't be
// written straight over it. The sample with its 5923 sections is far larger than the limit of
// 65536 bytes, which guarantees that the write fails.
TEST(Environment, AFailedSaveLeavesThePreviousFile) {
    QTemporaryDir home;
    const QString path = home.filePath(u"Pollara.ini"_s);
    const QByteArray previous = Fixture("complete.ini");
    WriteBytes(path, previous);
    TEnvironmentData data;
    sample::FillLargeEnvironment(data);

    // Writing stops once the new file passes 64 KiB, as on a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. A process without privileges can raise that again up to the
    // hard limit, but could not restore a lowered hard limit.
    small.rlim_cur = 64 * 1024;
    // By default SIGXFSZ ends the process. With the signal ignored, the write beyond the limit
    // returns an error instead, which the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool written = SaveEnvironment(path, data, error);
    // The limit covers every file the process writes, so it is lifted right after the save and
    // before the checks. The signal handler is restored second, while no write can hit the small
    // limit any more.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_TRUE(error.startsWith(kSaveFailure + u"Cannot write file \""_s + path))
        << error.toStdString();
    EXPECT_EQ(ReadBytes(path), previous);
    // The partly written new file must be gone too, not just kept apart from the old one.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{u"Pollara.ini"_s});
}
