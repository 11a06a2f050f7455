// The snapshot file's reader and writer, the comparison of two snapshots and the snapshots
// folder.
#include "fleet/FleetOperations.h"
#include "fleet/SettingsSnapshot.h"
#include "fleet/SnapshotDiff.h"
#include "fleet/SnapshotFolder.h"

#include "support/DisplayFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pollara {
namespace {

// Pins down the snapshot file and what builds on it: writing, reading, comparing, naming, and the
// decision whether a snapshot may go back to a display. Display makes a display that was read,
// with its fields in a fixed order, preset1, clock-offset and then pacing if given; later tests
// reach into Fields by index or drop the last one. A field holds a shown text and a separate
// value, and the two differ for preset1 so that a mix-up is noticed. Snapshot puts such displays
// under one fixed UTC time.
TDisplaySnapshot Display(const QString& address, const QString& preset1,
                         const QString& pacing = {}) {
    TDisplaySnapshot display;
    display.Address = address;
    display.Name = "Counter " + address;
    display.Read = true;
    display.Firmware = "1.3.3";
    display.DefinitionsVersion = "1.3.3";
    display.DefinitionsDigest = "3f3f7e472fb62f7d";
    display.Fields.push_back({"preset1", "Preset 1", preset1, preset1 + "0", true});
    display.Fields.push_back({"clock-offset", "Clock Offset", "", "0", false});
    if (!pacing.isEmpty()) {
        display.Type = 6;
        display.Fields.push_back({"pacing", "Pacing Time", "30 seconds per piece", pacing, true});
    }
    display.SystemBlock = QByteArray::fromHex("1110061a");
    display.UserSetupBlock = QByteArray::fromHex("00000000dc050000");
    return display;
}

TSettingsSnapshot Snapshot(std::vector<TDisplaySnapshot> displays) {
    TSettingsSnapshot snapshot;
    snapshot.Taken = QDateTime(QDate(2026, 12, 18), QTime(1, 54, 26), Qt::UTC);
    snapshot.Displays = std::move(displays);
    return snapshot;
}

// A round trip alone would also pass if writer and reader shared a mistake, so the JSON is first
// searched for literal pieces of the format. The silent display covers the other form, with a
// reason but no fields or blocks.
TEST(SettingsSnapshot, WrittenAndReadBack) {
    TDisplaySnapshot silent;
    silent.Address = "05";
    silent.Reason = "Unit is not responding.";
    const TSettingsSnapshot snapshot = Snapshot({Display("01", "150"), silent});
    const QByteArray json = SnapshotToJson(snapshot);
    EXPECT_TRUE(json.contains("\"taken\": \"2026-12-18T01:54:26Z\"")) << json.toStdString();
    EXPECT_TRUE(json.contains("\"USERSETUP\": \"00000000dc050000\"")) << json.toStdString();
    EXPECT_TRUE(json.contains("\"reason\": \"Unit is not responding.\"")) << json.toStdString();
    TSettingsSnapshot read;
    QString error;
    ASSERT_TRUE(SnapshotFromJson(json, read, error)) << error.toStdString();
    EXPECT_EQ(read, snapshot);
}

// Each refusal says what is wrong and where.
TEST(SettingsSnapshot, ReaderRefusals) {
    // Both pieces are left open: head ends where the list of displays begins, and display ends
    // before its fields. A case adds the faulty tail and closes the brackets itself.
    const QByteArray head = R"({"format":"pollara-settings-snapshot","version":1,)"
                            R"("taken":"2026-12-18T01:54:26Z","displays":)";
    const QByteArray display =
        R"({"address":"01","name":"A","type":"counting","read":true,"firmware":"1.3.3",)"
        R"("definitions":{"version":"1.3.3","digest":"x"},"blocks":{"SYSTEM":"","USERSETUP":""},)";
    // Positions in a message count from 0. The version must be a whole number before it is
    // compared, so the string 1 and the number 1.5 share one message and 3 gets another. The
    // replacement of 1.3.3 hits the firmware alone, because the pattern includes the start of the
    // key that follows it.
    const std::pair<QByteArray, QString> cases[] = {
        {"", "not valid JSON at byte 0"},
        {head + "[", "not valid JSON at byte"},
        {"[]", "the file is not a JSON object"},
        {R"({"format":"other","version":1})", "not a settings snapshot"},
        {R"({"format":"pollara-settings-snapshot","version":"1"})",
         "version is not a whole number"},
        {R"({"format":"pollara-settings-snapshot","version":1.5})",
         "version is not a whole number"},
        {R"({"format":"pollara-settings-snapshot","version":3})",
         "snapshot format version 3; this program reads version 1"},
        {head + "{}}", "displays is not a list"},
        {head + R"([{"address":"01"}]})", "displays[0].name is missing"},
        {head + R"([{"address":" ","name":"","type":"rate","read":false,"reason":""}]})",
         "displays[0].address is empty"},
        {head + R"([{"address":"1","name":"","type":"3","read":false,"reason":""}]})",
         "displays[0].type \"3\" is not a display type"},
        {head + R"([{"address":"1","name":"","type":"rate","read":"no"}]})",
         "displays[0].read is not true or false"},
        {head + "[" + display + R"("fields":[{"field":"colour"}]}]})",
         "displays[0].fields[0].field \"colour\" is not one of preset1"},
        {head + "[" + display +
             R"("fields":[{"field":"preset1","label":"P","text":"1","value":"1",)"
             R"("editable":true},{"field":"preset1","label":"P","text":"1","value":"1",)"
             R"("editable":true}]}]})",
         "displays[0].fields[1] repeats the field preset1"},
        {head + "[" + QByteArray(display).replace(R"("SYSTEM":"")", R"("SYSTEM":"0g")") +
             R"("fields":[]}]})",
         "displays[0].blocks.SYSTEM is not hexadecimal bytes"},
        {head + "[" + QByteArray(display).replace("1.3.3\",\"def", "1.3\",\"def") +
             R"("fields":[]}]})",
         "displays[0].firmware \"1.3\" is not a version"},
        {head + R"([{"address":"1","name":"","type":"rate","read":false,"reason":""},)"
                R"({"address":"1","name":"","type":"rate","read":false,"reason":""}]})",
         "displays[1] repeats the address 1"},
    };
    for (const auto& [json, message] : cases) {
        // The target starts with content of its own, so a reader that filled it step by step
        // before meeting the fault would be caught.
        TSettingsSnapshot snapshot = Snapshot({Display("09", "1")});
        const TSettingsSnapshot untouched = snapshot;
        QString error;
        EXPECT_FALSE(SnapshotFromJson(json, snapshot, error)) << json.toStdString();
        EXPECT_TRUE(error.contains(message)) << error.toStdString() << " / " << json.toStdString();
        EXPECT_EQ(snapshot, untouched);
    }
}

TEST(SettingsSnapshot, Differences) {
    TDisplaySnapshot silent;
    silent.Address = "05";
    silent.Reason = "Unit is not responding.";
    const TSettingsSnapshot was =
        Snapshot({Display("01", "150"), Display("02", "7", "3000"), Display("03", "1"), silent});
    TDisplaySnapshot paced = Display("02", "7", "3000");
    // Index 2 is the pacing field. Its value stays 3000 and no difference is expected for 02, so
    // for pacing the value decides and not the text.
    paced.Fields[2].Text = "0.5 minutes per piece"; // another view of the same pacing time
    TDisplaySnapshot unread = Display("03", "1");
    unread.Read = false;
    unread.Reason = "Unit is not responding.";
    const TSettingsSnapshot now =
        Snapshot({Display("01", "200"), paced, unread, silent, Display("04", "1")});
    // A display that went silent gives one row for itself and none for its fields. 05 was silent
    // both times and gives no row.
    const std::vector<TSettingsDifference> expected = {
        {"01", "preset1", "Preset 1", "150", "200"},
        {"03", "display", "Display", "read", "not read: Unit is not responding."},
        {"04", "display", "Display", "(absent)", "read"},
    };
    EXPECT_EQ(CompareSnapshots(was, now), expected);
    // The addresses narrow the comparison: 01, 03 and 04 differ but are not asked for.
    EXPECT_EQ(CompareSnapshots(was, now, {"02", "05"}), std::vector<TSettingsDifference>{});

    TDisplaySnapshot newer = Display("01", "150");
    newer.Firmware = "1.3.2";
    // Without pacing the last field is clock-offset. Its text was empty, so the comparison must
    // tell an empty text from a field that is not there.
    newer.Fields.pop_back();
    const std::vector<TSettingsDifference> own = {
        {"01", "firmware", "Firmware", "1.3.3", "1.3.2"},
        {"01", "clock-offset", "Clock Offset", "", "(absent)"},
    };
    EXPECT_EQ(CompareDisplay(Display("01", "150"), newer), own);
}

TEST(SettingsSnapshot, FolderNamesAndNewest) {
    QTemporaryDir home;
    const QDateTime taken(QDate(2026, 12, 18), QTime(1, 54, 26));
    const QString first = NewSnapshotPath(home.path(), taken);
    EXPECT_EQ(QFileInfo(first).fileName(), "2026-12-18-015426.json");
    EXPECT_FALSE(NewestSnapshot(home.path()));
    ASSERT_TRUE(QDir().mkpath(SnapshotFolder(home.path())));
    QString error;
    ASSERT_TRUE(WriteSnapshotFile(first, Snapshot({}), error)) << error.toStdString();
    // Names go down to the second, so a further snapshot in the same second gets -2. The path is
    // asked for after the first file is written, because the suffix depends on that file being
    // there.
    const QString second = NewSnapshotPath(home.path(), taken);
    EXPECT_EQ(QFileInfo(second).fileName(), "2026-12-18-015426-2.json");
    ASSERT_TRUE(WriteSnapshotFile(second, Snapshot({}), error));
    const QString older = NewSnapshotPath(home.path(), taken.addDays(-1));
    ASSERT_TRUE(WriteSnapshotFile(older, Snapshot({}), error));
    QFile other(QDir(SnapshotFolder(home.path())).filePath("notes.json"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // Newest first, by the time and suffix in the name: older was written last but comes last.
    // Sorting the plain names downwards would put the first file before the second, as a point
    // ranks above a hyphen, so the suffix needs handling of its own. notes.json does not fit the
    // pattern and is left out.
    EXPECT_EQ(SnapshotFiles(home.path()), (QStringList{second, first, older}));
    EXPECT_EQ(NewestSnapshot(home.path()), second);
}

// What keeps a snapshot from being written back to a display read just now.
TEST(SettingsSnapshot, RestoreRefusals) {
    auto display = test::MakeDisplay(dtCounting, "01");
    display->SettingsLoaded = true;
    display->PresetMode = 1;
    // Taken after the settings above are made, because record is a separate object that later
    // changes to display do not reach.
    const TTarsaSeriesDisplayFields record = display->Snapshot();
    const TDisplaySnapshot now = Display("01", "200");
    // A change works on a fresh snapshot, so the cases do not affect one another. The base already
    // differs from now, 150 against 200, which makes the unchanged first case a real restore.
    const auto saved = [](auto change) {
        TDisplaySnapshot snapshot = Display("01", "150");
        change(snapshot);
        return snapshot;
    };
    // An empty refusal lets the restore go ahead. Fields[1] is not editable, so 5 against an empty
    // text refuses the whole restore instead of being passed over. Fields[0] is editable, but its
    // text must still be a number.
    const std::pair<TDisplaySnapshot, QString> cases[] = {
        {saved([](TDisplaySnapshot&) {}), ""},
        {saved([](TDisplaySnapshot& s) { s.Type = dtRate; }),
         "the display is a counting display, the snapshot's a rate display"},
        {saved([](TDisplaySnapshot& s) { s.Firmware = "1.3.2"; }),
         "the display has firmware 1.3.3, the snapshot's has 1.3.2"},
        {saved([](TDisplaySnapshot& s) { s.DefinitionsDigest = "0000000000000000"; }),
         "the parameter definitions of firmware 1.3.3 differ from the snapshot's"},
        {saved([](TDisplaySnapshot& s) { s.Fields[1].Text = "5"; }),
         "Clock Offset differs and is read-only on this display"},
        {saved([](TDisplaySnapshot& s) { s.Fields[0].Text = "1x"; }),
         "preset1=1x: The value 1x is not a valid number."},
    };
    for (const auto& [snapshot, refusal] : cases)
        EXPECT_EQ(RestoreRefusal(snapshot, now, record), refusal);
}

} // namespace
} // namespace pollara
