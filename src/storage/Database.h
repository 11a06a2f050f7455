#pragma once
// The embedded database "Pollara.db" in the program's directory: the export journal and the
// poll history keep there what a user cannot get back. A TDatabase is one connection; every
// thread that writes opens its own (SQLite serialises the writers, WAL lets readers go on).
// Each part of the program owns its own tables and brings them forward with Migrate().
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pollara {

inline const QString DatabaseFileName = QStringLiteral("Pollara.db");
QString DatabasePath(const QString& home);

class TDatabase {
  public:
    // How hard a commit waits for the disk. Normal (WAL): a commit survives a crash of the
    // program; a power cut may lose the last commits, never corrupt the file. Full: a
    // commit also survives a power cut, at one more flush per commit.
    enum class Durability { Normal, Full };

    TDatabase() = default;
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    // Opens (creating) the file in WAL mode. False with LastError() when it cannot, or when
    // the file belongs to another program (it is then left untouched).
    bool Open(const QString& path, Durability durability = Durability::Normal);
    // Opens an existing file for reading only: nothing is created, set or migrated, and the
    // file is never written (a user who may only read it can). False with LastError().
    bool OpenReadOnly(const QString& path);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    sqlite3* Handle() const { return m_db; }
    const QString& LastError() const { return m_lastError; }

    // Runs one or more statements without results.
    bool Exec(const QString& sql);
    // The row id of the last insert, and the rows the last statement changed.
    int64_t LastInsertId() const;
    int64_t Changes() const;

    // Brings the tables of `component` to version steps.size(): step i takes version i to
    // i + 1, each in a transaction of its own. A file from a newer program is refused; the
    // caller then closes the connection, so nothing more is written to it.
    bool Migrate(const QString& component, const std::vector<QString>& steps);
    // The version of `component`'s tables; 0 when it has none yet.
    int SchemaVersion(const QString& component);

    // Whether the last failure was another connection holding the database (locked or busy
    // beyond the busy wait): trying again later may succeed.
    bool LastFailureWasBusy() const { return m_lastBusy; }

    // Sets LastError() from the connection's own message, prefixed with `what`.
    bool Fail(const QString& what);
    void SetError(const QString& error) { m_lastError = error; }

  private:
    // False (with the reason) when the file is not a database, or one of another program.
    bool CheckOwnFile(const QString& path);

    void NoteFailureCode();

    sqlite3* m_db = nullptr;
    QString m_lastError;
    bool m_lastBusy = false;
};

// One prepared statement. Bind() numbers its parameters from 1.
class TStatement {
  public:
    TStatement(TDatabase& db, const QString& sql);
    ~TStatement();
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    bool IsValid() const { return m_stmt != nullptr; }
    TStatement& Bind(int index, int64_t value);
    TStatement& Bind(int index, double value);
    TStatement& Bind(int index, const QString& value);
    TStatement& Bind(int index, const QByteArray& blob);
    TStatement& Bind(int index, std::optional<double> value); // NULL for nothing
    TStatement& BindNull(int index);

    // Next row: true while there is one; false at the end or on an error (see Failed()).
    bool Next();
    // Runs a statement without results, then resets it for the next bindings.
    bool Run();
    void Reset();
    bool Failed() const { return m_failed; }

    int64_t Int(int column) const;
    double Double(int column) const;
    std::optional<double> OptionalDouble(int column) const;
    QString Text(int column) const;
    QByteArray Blob(int column) const;
    bool IsNull(int column) const;

  private:
    TDatabase& m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_failed = false;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back unless Commit() was called.
class TTransaction {
  public:
    explicit TTransaction(TDatabase& db);
    ~TTransaction();
    bool Started() const { return m_started; }
    bool Commit();

  private:
    TDatabase& m_db;
    bool m_started = false;
    bool m_done = false;
};

} // namespace pollara
