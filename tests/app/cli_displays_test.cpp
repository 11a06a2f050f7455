// pollara-cli displays, run as a program: the display list edited with the page's rules and
// saved to the environment file.
#include "storage/Environment.h"
#include "support/CliTestSupport.h"

#include <gtest/gtest.h>

namespace pollara {
namespace {

using test::CliRun;
using test::RunCli;

// Runs display commands one after another, with the Pollara.ini in the fixture's home folder as
// the state that carries over from one command to the next. Displays() puts the command word and
// that folder in front of the arguments, and Saved() loads the file again, so a test sees what was
// stored and not just what was printed. Successful edits are checked through the reloaded lists,
// and refusals through the exit code, the message and a file that must hold what it held before.
class CliDisplaysTest : public test::CliTest {
  protected:
    CliRun Displays(QStringList arguments) {
        return RunCli(QStringList{"displays", "--home", m_home.path()} + arguments);
    }
    // Uses EXPECT_TRUE because the ASSERT macros cannot be used in a function that returns a
    // value. After a failed load the caller still gets the environment as it stands, so tests
    // check the size of a list before they index it.
    TEnvironmentData Saved() {
        TEnvironmentData environment;
        QString error;
        EXPECT_TRUE(
            LoadEnvironment(QDir(m_home.path()).filePath("Pollara.ini"), environment, error))
            << error.toStdString();
        return environment;
    }
};

TEST_F(CliDisplaysTest, AddSetAndDeleteFollowThePagesRules) {
    // The first add gets 00 and the second gets 01, which the set below reaches as plain "1".
    // Moving that display to 07 frees 01 again, so the third add gets 01 and not 02.
    CliRun run = Displays({"add", "140", "--name", "Line 1"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, "Added 00 Line 1\n");
    ASSERT_EQ(Displays({"add", "6"}).ExitCode, 0);

    // Re-addressed and switched off; the lowest free address then goes to the next new one.
    run = Displays({"set", "1", "--address", "7", "--active", "no"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The name made from the first address stays: the display now answers to 07 but is still
    // called Display01.
    EXPECT_TRUE(run.Out.contains("490 (Production)  07    Display01")) << run.Out.toStdString();
    EXPECT_EQ(Displays({"add", "0"}).Out, "Added 01 Display01\n");

    TEnvironmentData environment = Saved();
    // "140" and "0" both mean the counting type, so two displays are in that list; "6" gave the
    // one production display. A wrong size stops the test before the indexing below.
    ASSERT_EQ(environment.AcqDisplays[dtCounting].size(), 2u);
    ASSERT_EQ(environment.AcqDisplays[dtProduction].size(), 1u);
    EXPECT_EQ(environment.AcqDisplays[dtProduction][0]->DisplayAddress, "07");
    EXPECT_FALSE(environment.AcqDisplays[dtProduction][0]->Active);

    // Refusals: the page's texts, exit 1; a name given with a used address is still taken.
    const std::pair<QStringList, const char*> refused[] = {
        {{"set", "07", "--address", "00", "--name", "Press"},
         "The address you have entered is already used by another display."},
        {{"set", "07", "--address", "256"},
         "You must enter an address between the values of 0 and 255."},
        {{"delete", "9"}, "no acquisition display has the address 9"},
        {{"add", "8"}, "the type is 0 to 6 or a model name"},
        {{"set", "07", "--active", "maybe"}, "usage: pollara-cli displays"},
    };
    // The cases run in order on one file, and the name taken with the first refused address is
    // still there when the file is checked afterwards.
    for (const auto& [arguments, message] : refused) {
        run = Displays(arguments);
        EXPECT_EQ(run.ExitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.Err.contains(message)) << run.Err.toStdString();
    }
    // Loaded again, since the earlier copy predates the refusals. The address is still 07 while
    // the name has become "Press".
    environment = Saved();
    EXPECT_EQ(environment.AcqDisplays[dtProduction][0]->DisplayAddress, "07");
    EXPECT_EQ(environment.AcqDisplays[dtProduction][0]->DisplayName, "Press");

    // A short address finds its two-digit form here too: "0" deletes 00 and leaves the other
    // counting display.
    run = Displays({"delete", "0"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, "Deleted 00\n");
    EXPECT_EQ(Saved().AcqDisplays[dtCounting].size(), 1u);
}

TEST_F(CliDisplaysTest, WhatTheFileCannotKeepIsRefusedAndTheFileLeftAsItWas) {
    ASSERT_EQ(Displays({"add", "140", "--name", "Line 1"}).ExitCode, 0);
    QFile file(QDir(m_home.path()).filePath("Pollara.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    file.close();
    // The message names the first character that does not fit. Both names below begin with "Ż", so
    // one text serves for the changed display and for the new one.
    const QString refusal = QString::fromUtf8(
        "pollara-cli: The display name cannot hold the character \"Ż\": the environment file and "
        "the displays keep only the characters of the Windows-1252 code page.\n");
    for (const QStringList& arguments :
         {QStringList{"set", "00", "--name", QString::fromUtf8("Żółw линия 1")},
          QStringList{"add", "140", "--name", QString::fromUtf8("Żółw")}}) {
        const CliRun run = Displays(arguments);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(QString::fromUtf8(run.Err), refusal);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Compared byte by byte, so a rewrite that kept the same displays but changed the layout
        // would fail as well.
        EXPECT_EQ(file.readAll(), stored);
        file.close();
    }
    // "é" is in the code page: taken.
    const CliRun taken = Displays({"set", "00", "--name", QString::fromUtf8("Café 1")});
    EXPECT_EQ(taken.ExitCode, 0) << taken.Err.toStdString();
    EXPECT_EQ(Saved().AcqDisplays[dtCounting][0]->DisplayName, QString::fromUtf8("Café 1"));
}

TEST_F(CliDisplaysTest, ACountThatCannotBeReadRefusesTheCommandAndKeepsTheFile) {
    // The space after the 2 is what makes the count unreadable. Exit code 2 sets this apart from a
    // refused edit, which gives 1.
    const QByteArray stored = "[General]\r\nNumberOf140Displays=2 \r\n\r\n"
                              "[140Display0]\r\nDisplayAddress=05\r\n\r\n"
                              "[140Display1]\r\nDisplayAddress=06\r\n\r\n";
    QFile file(QDir(m_home.path()).filePath("Pollara.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(stored);
    file.close();
    const CliRun run = Displays({"add", "140"});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Err.contains("NumberOf140Displays in [General] of Pollara.ini is \"2 \", which "
                                 "is not a count."))
        << run.Err.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stored);
}

TEST_F(CliDisplaysTest, AnEmptyOrMissingHomeIsAUsageError) {
    // These go straight to RunCli because Displays() would supply a valid folder. They cover an
    // empty text in both spellings of the option, and the option as the last word with nothing
    // after it.
    const std::pair<QStringList, const char*> cases[] = {
        {{"displays", "--home", ""}, "pollara-cli: --home needs a folder, not an empty text"},
        {{"displays", "--home="}, "pollara-cli: --home needs a folder, not an empty text"},
        {{"reset", "01", "--home"}, "pollara-cli: --home needs a folder after it\n"},
        {{"uservalue", "01", "x", "--home"}, "pollara-cli: --home needs a folder after it\n"},
    };
    for (const auto& [arguments, message] : cases) {
        const CliRun run = RunCli(arguments, {});
        EXPECT_EQ(run.ExitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.Err.startsWith(message)) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty());
    }
}

} // namespace
} // namespace pollara
