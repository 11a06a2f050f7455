// Loading parameter definition files and finding parameters by name.
#include "programming/ParamDefinitions.h"

#include "model/PrintQt.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pollara {
namespace {

// One 37-byte record, laid out by hand: length, 32 name bytes (padded with `pad`), offset
// low byte, offset high byte, size, flags.
QByteArray Record(const QByteArray& name, uint16_t offset, uint8_t size, uint8_t flags,
                  int lengthByte = -1, char pad = '\0') {
    // The result is 1 + 32 + 2 + 1 + 1 = 37 bytes whatever the name's length, so concatenated
    // records stay aligned.
    QByteArray record;
    // A negative lengthByte stands for the true name length. Tests pass another number to make the
    // byte disagree with the characters that follow it, as with 12 or 200.
    record += char(lengthByte < 0 ? name.size() : lengthByte);
    record += name.left(32);
    // The qMin keeps the fill count from going below zero: a 16-character name gets 16 pad bytes,
    // one of 32 or more gets none.
    record += QByteArray(32 - qMin<qsizetype>(name.size(), 32), pad);
    record += char(offset & 0xFF);
    record += char(offset >> 8);
    record += char(size);
    record += char(flags);
    return record;
}

class ParamDefinitionsTest : public ::testing::Test {
  protected:
    // The local QFile closes when it goes out of scope, so the bytes are flushed to disk before
    // the caller hands the returned path to the loader.
    QString Write(const QString& fileName, const QByteArray& bytes) {
        const QString path = home.filePath(fileName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    bool Load(const QString& fileName, const QByteArray& bytes) {
        // The marker text lets a test tell a load that left the message alone from one that set or
        // cleared it.
        message = "untouched";
        return defs.LoadParameterDefinitions(Write(fileName, bytes), message);
    }

    // GoogleTest builds a new fixture for each test, so files and definitions do not carry over.
    // The directory is deleted along with the fixture.
    QTemporaryDir home;
    TParamDefinitions defs;
    QString message;
};

TEST_F(ParamDefinitionsTest, RecordsGoToTheirBlocksAndATrailingPartIsIgnored) {
    // The two SYSTEM records are separated by a USERSETUP one, which shows that the blocks are
    // counted apart. The 10 bytes at the end are fewer than a record and must neither become a
    // definition nor fail the load.
    const QByteArray file = Record("SYSTEM_LL_Reload", 0x0102, 4, 0) +
                            Record("USERSETUP_LowPreset", 0x0010, 4, 0) +
                            Record("SYSTEM_DisplayList", 0x0200, 40, 2) + QByteArray(10, '\x7F');
    ASSERT_EQ(file.size(), 3 * 37 + 10);
    ASSERT_TRUE(Load("params.133", file));
    EXPECT_EQ(message, "untouched");
    EXPECT_EQ(defs.SystemDefCount(), 2);
    EXPECT_EQ(defs.UserSetupDefCount(), 1);

    const TParamLookup reload = defs.GetParameterDefinition("SYSTEM_LL_Reload");
    EXPECT_TRUE(reload.Found);
    EXPECT_EQ(reload.Block, TParamBlock::System);
    EXPECT_EQ(reload.Index, 0);
    EXPECT_EQ(reload.Offset, 0x0102); // little-endian on disk
    EXPECT_EQ(reload.Size, 4);
    EXPECT_EQ(reload.Flags, 0);

    const TParamLookup list = defs.GetParameterDefinition("SYSTEM_DisplayList");
    EXPECT_TRUE(list.Found);
    // Index is the position within the block's own list and not in the file: this is the third
    // record read but the second SYSTEM one, hence 1.
    EXPECT_EQ(list.Index, 1);
    EXPECT_EQ(list.Offset, 0x0200);
    EXPECT_EQ(list.Size, 40);
    EXPECT_EQ(list.Flags, TParamDef::kFlagText);

    const TParamLookup preset = defs.GetParameterDefinition("USERSETUP_LowPreset");
    EXPECT_TRUE(preset.Found);
    EXPECT_EQ(preset.Block, TParamBlock::UserSetup);
    EXPECT_EQ(preset.Index, 0);
    EXPECT_EQ(preset.Offset, 0x10);
}

TEST_F(ParamDefinitionsTest, NamesAreComparedWithoutCase) {
    // The case varies on both sides: the prefixes in the file decide the block although they are
    // not in capitals, and the lookups below use other spellings than the stored one.
    ASSERT_TRUE(
        Load("params.100", Record("system_Foo", 7, 1, 0) + Record("UserSetup_Bar", 9, 2, 0)));
    EXPECT_EQ(defs.SystemDefCount(), 1);
    EXPECT_EQ(defs.UserSetupDefCount(), 1);
    for (const char* name : {"SYSTEM_FOO", "System_Foo", "system_foo"}) {
        EXPECT_EQ(defs.FindParameter(name), 0) << name;
        const TParamLookup lookup = defs.GetParameterDefinition(name);
        EXPECT_TRUE(lookup.Found) << name;
        EXPECT_EQ(lookup.Offset, 7) << name;
    }
    EXPECT_TRUE(defs.GetParameterDefinition("USERSETUP_BAR").Found);
}

TEST_F(ParamDefinitionsTest, RecordsOfNoBlockAreSkippedAndCannotBeFound) {
    // Each of the first four names misses a block prefix in its own way: another word, a prefix
    // cut short, a near miss of USERSETUP_, and no name. Skipping them is not an error, so the
    // load succeeds and keeps the fifth.
    ASSERT_TRUE(Load("params.100", Record("OTHER_Bar", 1, 1, 0) + Record("SYS", 2, 1, 0) +
                                       Record("USERSET_X", 3, 1, 0) + Record("", 4, 1, 0) +
                                       Record("SYSTEM_Kept", 5, 1, 0)));
    EXPECT_EQ(defs.SystemDefCount(), 1);
    EXPECT_EQ(defs.UserSetupDefCount(), 0);
    // The message pointer is optional in both lookups; when it is given, a miss writes the name as
    // it was asked for into it.
    QString lastMessage;
    EXPECT_EQ(defs.FindParameter("OTHER_Bar", &lastMessage), TParamDefinitions::kNotFound);
    EXPECT_EQ(lastMessage, "Name \"OTHER_Bar\" not found.");
    EXPECT_FALSE(defs.GetParameterDefinition("OTHER_Bar").Found);
    EXPECT_FALSE(defs.GetParameterDefinition("SYS").Found);
}

TEST_F(ParamDefinitionsTest, ASecondLoadReplacesTheFirst) {
    // SYSTEM_Both moves from offset 2 to offset 20 between the files. Were the second load to
    // append, the count would be 3 and the lookup could still meet the old entry.
    ASSERT_TRUE(
        Load("params.133", Record("SYSTEM_OnlyInFirst", 1, 1, 0) + Record("SYSTEM_Both", 2, 1, 0)));
    ASSERT_TRUE(Load("params.134", Record("SYSTEM_Both", 20, 2, 0)));
    EXPECT_EQ(defs.SystemDefCount(), 1);
    EXPECT_EQ(defs.GetParameterDefinition("SYSTEM_Both").Offset, 20);
    QString lastMessage;
    EXPECT_FALSE(defs.GetParameterDefinition("SYSTEM_OnlyInFirst", &lastMessage).Found);
    EXPECT_EQ(lastMessage, "Name \"SYSTEM_OnlyInFirst\" not found.");
}

TEST_F(ParamDefinitionsTest, AnEmptyFileLoadsWithNoDefinitions) {
    // Loading one definition first makes the zero counts below meaningful: they prove that an
    // empty file clears the lists and not just that nothing was there.
    ASSERT_TRUE(Load("params.133", Record("SYSTEM_A", 1, 1, 0)));
    ASSERT_TRUE(Load("params.134", QByteArray()));
    EXPECT_EQ(defs.SystemDefCount(), 0);
    EXPECT_EQ(defs.UserSetupDefCount(), 0);
    // 36 bytes is one short of a record, the longest input that still yields none.
    ASSERT_TRUE(Load("params.135", QByteArray(36, 'S'))); // too short for one record
    EXPECT_EQ(defs.SystemDefCount(), 0);
}

TEST_F(ParamDefinitionsTest, TheLengthByteEndsTheName) {
    // A name of exactly 32 characters fills the field, with no padding after it to mark its end.
    const QByteArray name32 = "USERSETUP_AVeryLongSettingName32";
    ASSERT_EQ(name32.size(), 32);
    // In the second record the length 12 cuts SYSTEM_ShortXYZ down to SYSTEM_Short (7 + 5
    // characters). In the third, 200 exceeds the field and is limited to 32, so the 15 characters
    // of SYSTEM_Overlong are followed by 17 pad characters.
    ASSERT_TRUE(Load("params.133", Record(name32, 1, 1, 0) +
                                       Record("SYSTEM_ShortXYZ", 2, 1, 0, 12, 'Q') +
                                       Record("SYSTEM_Overlong", 3, 1, 0, 200, 'Z')));
    EXPECT_EQ(defs.UserSetupDefs.at(0).Name(), QString(name32));
    EXPECT_TRUE(defs.GetParameterDefinition(name32).Found);
    EXPECT_EQ(defs.SystemDefs.at(0).Name(), "SYSTEM_Short");
    EXPECT_TRUE(defs.GetParameterDefinition("SYSTEM_Short").Found);
    EXPECT_FALSE(defs.GetParameterDefinition("SYSTEM_ShortXYZ").Found);
    // A length above 32 reads all 32 characters, padding included.
    EXPECT_EQ(defs.SystemDefs.at(1).Name(), "SYSTEM_Overlong" + QString(17, 'Z'));
}

TEST_F(ParamDefinitionsTest, AMissingFileRaisesAndKeepsTheDefinitions) {
    ASSERT_TRUE(Load("params.133", Record("SYSTEM_A", 1, 1, 0)));
    const QString missing = home.filePath("params.999");
    try {
        // The overload taking a path reports a missing file by throwing, while a failed read of a
        // device comes back as false with a message. Callers have to handle both.
        defs.LoadParameterDefinitions(missing, message);
        FAIL() << "no error raised";
    } catch (const TParamFileNotFound& error) {
        EXPECT_EQ(QString::fromStdString(error.what()),
                  "Parameter File \"" + missing + "\" not found.");
    }
    // The file is looked for before the old lists are cleared, so a missing file costs nothing. A
    // read error behaves differently and leaves the lists empty.
    EXPECT_EQ(defs.SystemDefCount(), 1);
    EXPECT_TRUE(defs.GetParameterDefinition("SYSTEM_A").Found);
}

// A device that delivers some bytes and then fails.
class FailingDevice : public QIODevice {
  public:
    // The device opens itself, because QIODevice refuses to read from a device that is not open.
    explicit FailingDevice(QByteArray goodBytes) : good(std::move(goodBytes)) { open(ReadOnly); }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // QIODevice takes -1 as a read error. It comes only once the good bytes are used up, so
        // the failure strikes after valid records were delivered.
        if (good.isEmpty()) return -1;
        const qint64 n = qMin<qint64>(maxSize, good.size());
        memcpy(data, good.constData(), size_t(n));
        // Dropping what was handed out makes the next call continue from there, whatever chunk
        // size the caller asks for.
        good.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QByteArray good;
};

TEST_F(ParamDefinitionsTest, AReadErrorLeavesNoDefinitions) {
    // SYSTEM_A has to vanish too: after a failed read neither the earlier definitions nor the good
    // records of the broken input remain.
    ASSERT_TRUE(Load("params.133", Record("SYSTEM_A", 1, 1, 0)));
    FailingDevice device(Record("SYSTEM_B", 1, 1, 0) + Record("USERSETUP_C", 1, 1, 0));
    EXPECT_FALSE(defs.LoadParameterDefinitions(device, message));
    EXPECT_EQ(message, "Cannot Initialize Parameter Definition Array.");
    EXPECT_EQ(defs.SystemDefCount(), 0);
    EXPECT_EQ(defs.UserSetupDefCount(), 0);
}

TEST_F(ParamDefinitionsTest, AListHoldsAtMost400hEntries) {
    QByteArray full;
    // Both lists are filled to the limit in one file, 2048 records in all, which shows that the
    // capacity applies to each list and not to their sum.
    for (int i = 0; i < TParamDefinitions::kCapacity; ++i) {
        full += Record("SYSTEM_S" + QByteArray::number(i), uint16_t(i), 1, 0);
        full += Record("USERSETUP_U" + QByteArray::number(i), uint16_t(i), 1, 0);
    }
    ASSERT_TRUE(Load("params.133", full));
    EXPECT_EQ(defs.SystemDefCount(), 0x400);
    EXPECT_EQ(defs.UserSetupDefCount(), 0x400);
    // i runs from 0 to 1023, so the last entry has index 0x3FF = 1023 and the same offset, which
    // needs both offset bytes.
    const TParamLookup last = defs.GetParameterDefinition("usersetup_u1023");
    EXPECT_TRUE(last.Found);
    EXPECT_EQ(last.Index, 0x3FF);
    EXPECT_EQ(last.Offset, 1023);

    // One more of a kind is refused whole rather than cut short.
    EXPECT_FALSE(Load("params.134", full + Record("SYSTEM_Extra", 0, 1, 0)));
    // The record too many belongs to the SYSTEM list, yet both lists end up empty, even though the
    // USERSETUP entries fitted.
    EXPECT_EQ(message, "Cannot Initialize Parameter Definition Array.");
    EXPECT_EQ(defs.SystemDefCount(), 0);
    EXPECT_EQ(defs.UserSetupDefCount(), 0);
}

TEST(ParamFileNames, VersionDigitsWithoutSeparators) {
    // The three numbers are joined without padding, so a number of two digits lengthens the name:
    // 1, 10, 0 gives 1100.
    EXPECT_EQ(ParamsFileName({1, 3, 3}), "params.133");
    EXPECT_EQ(ParamsFileName({1, 10, 0}), "params.1100");
    EXPECT_EQ(ParamsFileName({0, 0, 0}), "params.000");
    // Blanks around the directory are trimmed, and a slash at its end is not doubled.
    EXPECT_EQ(ParamsFilePath(" /opt/pollara ", {2, 0, 5}), "/opt/pollara/params.205");
    EXPECT_EQ(ParamsFilePath("/opt/pollara/", {2, 0, 5}), "/opt/pollara/params.205");
}

// A home without definition files finds them in the program's folder; a file in the home wins.
TEST(ParamFileNames, HomeFirstThenProgramFolder) {
    QTemporaryDir home, program;
    // The files are created empty, since the path search looks at whether a file exists and not at
    // what it holds. An ASSERT inside the lambda leaves only the lambda, not the test.
    auto put = [](const QTemporaryDir& dir, const char* name) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    put(program, "params.133");
    put(program, "params.205");
    put(home, "params.205");
    // params.133 exists only in the program folder, whereas params.205 exists in both, so the next
    // check shows which folder has precedence.
    EXPECT_EQ(ParamsFilePath(home.path(), {1, 3, 3}, program.path()),
              program.filePath("params.133"));
    EXPECT_EQ(ParamsFilePath(home.path(), {2, 0, 5}, program.path()), home.filePath("params.205"));
    // Found nowhere: the home's path, so the message names where the file belongs.
    EXPECT_EQ(ParamsFilePath(home.path(), {1, 4, 0}, program.path()), home.filePath("params.140"));
    // With an empty program folder there is no second place to look, and the home's path is
    // returned although the file is not there.
    EXPECT_EQ(ParamsFilePath(home.path(), {1, 3, 3}, QString()), home.filePath("params.133"));
}

} // namespace
} // namespace pollara
