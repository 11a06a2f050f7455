// The embedded database: schema steps run once and in order, a newer file is refused, and an
// unfinished transaction leaves nothing behind.
#include "storage/Database.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pollara;

namespace {

// The schema version is the number of steps done: the first step alone gives 1, both give 2. The
// order is therefore part of the format, and a new step belongs at the end.
const std::vector<QString> kSteps{
    "CREATE TABLE rows(id INTEGER PRIMARY KEY, text TEXT)",
    "ALTER TABLE rows ADD COLUMN value REAL",
};

// Gives -1 when the query yields no row, so that a failed count is not mistaken for an empty
// table.
int RowCount(TDatabase& db) {
    TStatement count(db, "SELECT COUNT(*) FROM rows");
    return count.Next() ? int(count.Int(0)) : -1;
}

} // namespace

TEST(Database, MigratesForwardOnceAndKeepsRows) {
    QTemporaryDir home;
    const QString path = DatabasePath(home.path());
    {
        // The inner scope closes the file before it is opened again below. The statement is
        // declared after the database and so is destroyed before it.
        TDatabase db;
        ASSERT_TRUE(db.Open(path)) << db.LastError().toStdString();
        ASSERT_TRUE(db.Migrate("test", {kSteps[0]}));
        EXPECT_EQ(db.SchemaVersion("test"), 1);
        TStatement insert(db, "INSERT INTO rows(text) VALUES(?)");
        ASSERT_TRUE(insert.Bind(1, QStringLiteral("Zähler 1")).Run());
    }
    TDatabase db;
    ASSERT_TRUE(db.Open(path));
    // The table already exists, so running the first step again would fail; the same holds for
    // adding the column a second time on the next line.
    ASSERT_TRUE(db.Migrate("test", kSteps)) << db.LastError().toStdString();
    ASSERT_TRUE(db.Migrate("test", kSteps)); // a second start has nothing to do
    EXPECT_EQ(db.SchemaVersion("test"), 2);
    // Versions are kept per name, and a name never migrated counts as 0.
    EXPECT_EQ(db.SchemaVersion("other"), 0);
    TStatement select(db, "SELECT text, value FROM rows");
    ASSERT_TRUE(select.Next());
    EXPECT_EQ(select.Text(0), QStringLiteral("Zähler 1"));
    // The row was written before the second step added its column, so the value reads as null.
    EXPECT_FALSE(select.OptionalDouble(1).has_value());
}

TEST(Database, RefusesTablesOfANewerProgram) {
    QTemporaryDir home;
    TDatabase db;
    ASSERT_TRUE(db.Open(DatabasePath(home.path())));
    ASSERT_TRUE(db.Migrate("test", kSteps));
    // The file is at version 2 while this list knows only one step.
    EXPECT_FALSE(db.Migrate("test", {kSteps[0]}));
    EXPECT_TRUE(db.LastError().contains("newer")) << db.LastError().toStdString();
}

TEST(Database, UncommittedTransactionLeavesNothing) {
    QTemporaryDir home;
    TDatabase db;
    ASSERT_TRUE(db.Open(DatabasePath(home.path())));
    ASSERT_TRUE(db.Migrate("test", kSteps));
    {
        // The scope ends without Commit, so the destructor has to undo the insert.
        TTransaction transaction(db);
        ASSERT_TRUE(transaction.Started());
        ASSERT_TRUE(db.Exec("INSERT INTO rows(text) VALUES('lost')"));
    }
    EXPECT_EQ(RowCount(db), 0);
    {
        TTransaction transaction(db);
        ASSERT_TRUE(db.Exec("INSERT INTO rows(text) VALUES('kept')"));
        ASSERT_TRUE(transaction.Commit());
    }
    EXPECT_EQ(RowCount(db), 1);
}

TEST(Database, ReportsWhatFailed) {
    QTemporaryDir home;
    TDatabase db;
    // The parent folder does not exist and Open does not create it. The same object can still open
    // another path afterwards.
    EXPECT_FALSE(db.Open(home.filePath("missing-folder/Pollara.db")));
    EXPECT_FALSE(db.LastError().isEmpty());
    ASSERT_TRUE(db.Open(DatabasePath(home.path())));
    EXPECT_FALSE(db.Exec("SELECT * FROM no_such_table"));
    EXPECT_TRUE(db.LastError().contains("no_such_table"));
    TStatement bad(db, "SELEC nonsense");
    EXPECT_FALSE(bad.IsValid());
    EXPECT_FALSE(bad.Next());
}
