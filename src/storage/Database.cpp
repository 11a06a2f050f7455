#include "storage/Database.h"

#include <QDir>
#include <QUrl>

#include <sqlite3.h>

namespace pollara {

namespace {
// The mark of this program's database file ("Poll").
constexpr int64_t kApplicationId = 0x506F6C6C;
} // namespace

QString DatabasePath(const QString& home) {
    return QDir(home).filePath(DatabaseFileName);
}

TDatabase::~TDatabase() {
    Close();
}

bool TDatabase::Open(const QString& path, Durability durability) {
    Close();
    const QByteArray file = QDir::toNativeSeparators(path).toUtf8();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        Fail(QStringLiteral("cannot open ") + path);
        Close();
        return false;
    }
    // Another connection (the other writer, a reader) holds the lock for a few milliseconds
    // at a time; waiting is better than failing.
    sqlite3_busy_timeout(m_db, 5000);
    // A file of another program that happens to have this name is left exactly as it is:
    // nothing is written to it before it is known to be ours.
    if (!CheckOwnFile(path)) {
        Close();
        return false;
    }
    // The WAL is cut back to 64 MB after each checkpoint, however large a long read let it grow.
    const QString pragmas = QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; "
                                           "PRAGMA journal_size_limit=67108864; ") +
                            (durability == Durability::Full ? "PRAGMA synchronous=FULL;"
                                                            : "PRAGMA synchronous=NORMAL;");
    if (!Exec(pragmas) ||
        !Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_versions("
                             "component TEXT PRIMARY KEY, version INTEGER NOT NULL)")) ||
        !Exec(QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId))) {
        m_lastError = path + QStringLiteral(": ") + m_lastError;
        Close();
        return false;
    }
    return true;
}

bool TDatabase::OpenReadOnly(const QString& path) {
    // A file in WAL mode is read through its "-shm" and "-wal" files; in a folder this user
    // cannot write, where a writer has not made them (so none runs), it is read as a file
    // nobody changes.
    const QByteArray plain = QDir::toNativeSeparators(path).toUtf8();
    const QByteArray immutable = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
    for (const QByteArray& file : {plain, immutable}) {
        Close();
        if (sqlite3_open_v2(file.constData(), &m_db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
                            nullptr) != SQLITE_OK) {
            Fail(QStringLiteral("cannot open ") + path);
            continue;
        }
        // A writer beside this reader holds its lock for a few milliseconds at a time.
        sqlite3_busy_timeout(m_db, 5000);
        if (Exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) return true;
        m_lastError = path + QStringLiteral(": ") + m_lastError;
    }
    Close();
    return false;
}

bool TDatabase::CheckOwnFile(const QString& path) {
    TStatement id(*this, QStringLiteral("PRAGMA application_id"));
    if (!id.Next()) {
        m_lastError = path + QStringLiteral(": ") + m_lastError;
        return false;
    }
    const int64_t application = id.Int(0);
    TStatement tables(*this, QStringLiteral("SELECT count(*), "
                                            "count(CASE WHEN name='schema_versions' THEN 1 END) "
                                            "FROM sqlite_master WHERE type='table'"));
    if (!tables.Next()) {
        m_lastError = path + QStringLiteral(": ") + m_lastError;
        return false;
    }
    // Ours: empty, marked with our id, or (from before the mark) holding our version table.
    const bool empty = tables.Int(0) == 0;
    const bool versions = tables.Int(1) > 0;
    if (application == kApplicationId || (application == 0 && (empty || versions))) return true;
    m_lastError = QDir::toNativeSeparators(path) +
                  QStringLiteral(" is a database of another program; it is left untouched. "
                                 "Move it aside to let this program keep its own there.");
    return false;
}

void TDatabase::Close() {
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void TDatabase::NoteFailureCode() {
    const int code = m_db ? (sqlite3_extended_errcode(m_db) & 0xff) : SQLITE_OK;
    m_lastBusy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

bool TDatabase::Fail(const QString& what) {
    NoteFailureCode();
    m_lastError = what;
    if (m_db) m_lastError += QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db));
    return false;
}

bool TDatabase::Exec(const QString& sql) {
    if (!m_db) return Fail(QStringLiteral("the database is not open"));
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    NoteFailureCode();
    m_lastError = QString::fromUtf8(message ? message : "unknown error");
    sqlite3_free(message);
    return false;
}

int64_t TDatabase::LastInsertId() const {
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}
int64_t TDatabase::Changes() const {
    return m_db ? sqlite3_changes64(m_db) : 0;
}

int TDatabase::SchemaVersion(const QString& component) {
    TStatement query(*this,
                     QStringLiteral("SELECT version FROM schema_versions WHERE component=?"));
    query.Bind(1, component);
    return query.Next() ? int(query.Int(0)) : 0;
}

bool TDatabase::Migrate(const QString& component, const std::vector<QString>& steps) {
    // Nothing to do: no write lock is taken (a reader may be read-only).
    if (SchemaVersion(component) == int(steps.size())) return true;
    // Each step reads the version inside its own write transaction: another connection
    // migrating the same file at the same time has either done the step or waits for it.
    for (;;) {
        TTransaction transaction(*this);
        if (!transaction.Started()) return false;
        TStatement read(*this,
                        QStringLiteral("SELECT version FROM schema_versions WHERE component=?"));
        read.Bind(1, component);
        const int current = read.Next() ? int(read.Int(0)) : 0;
        if (read.Failed()) return false;
        if (current > int(steps.size())) {
            m_lastError = QStringLiteral("the tables of %1 are version %2, newer than this "
                                         "program knows (%3)")
                              .arg(component)
                              .arg(current)
                              .arg(steps.size());
            return false;
        }
        if (current == int(steps.size())) return true;
        if (!Exec(steps[size_t(current)])) return false;
        TStatement record(*this, QStringLiteral("INSERT OR REPLACE INTO schema_versions"
                                                "(component, version) VALUES(?, ?)"));
        record.Bind(1, component).Bind(2, int64_t(current + 1));
        if (!record.Run() || !transaction.Commit()) return false;
    }
}

TStatement::TStatement(TDatabase& db, const QString& sql) : m_db(db) {
    if (!db.Handle()) {
        m_failed = true;
        db.SetError(QStringLiteral("the database is not open"));
        return;
    }
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db.Handle(), text.constData(), int(text.size()), &m_stmt, nullptr) !=
        SQLITE_OK) {
        m_failed = true;
        db.Fail(QStringLiteral("cannot prepare a statement"));
        m_stmt = nullptr;
    }
}

TStatement::~TStatement() {
    sqlite3_finalize(m_stmt);
}

TStatement& TStatement::Bind(int index, int64_t value) {
    if (m_stmt) sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}
TStatement& TStatement::Bind(int index, double value) {
    if (m_stmt) sqlite3_bind_double(m_stmt, index, value);
    return *this;
}
TStatement& TStatement::Bind(int index, const QString& value) {
    if (m_stmt) {
        const QByteArray text = value.toUtf8();
        sqlite3_bind_text(m_stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    return *this;
}
TStatement& TStatement::Bind(int index, const QByteArray& blob) {
    if (m_stmt)
        sqlite3_bind_blob(m_stmt, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    return *this;
}
TStatement& TStatement::Bind(int index, std::optional<double> value) {
    return value ? Bind(index, *value) : BindNull(index);
}
TStatement& TStatement::BindNull(int index) {
    if (m_stmt) sqlite3_bind_null(m_stmt, index);
    return *this;
}

bool TStatement::Next() {
    if (!m_stmt) return false;
    const int result = sqlite3_step(m_stmt);
    if (result == SQLITE_ROW) return true;
    if (result != SQLITE_DONE) {
        m_failed = true;
        m_db.Fail(QStringLiteral("a statement failed"));
    }
    return false;
}

bool TStatement::Run() {
    if (!m_stmt) return false;
    const int result = sqlite3_step(m_stmt);
    Reset();
    if (result == SQLITE_DONE || result == SQLITE_ROW) return true;
    m_failed = true;
    return m_db.Fail(QStringLiteral("a statement failed"));
}

void TStatement::Reset() {
    if (!m_stmt) return;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int64_t TStatement::Int(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}
double TStatement::Double(int column) const {
    return sqlite3_column_double(m_stmt, column);
}
std::optional<double> TStatement::OptionalDouble(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Double(column);
}
QString TStatement::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
}
QByteArray TStatement::Blob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
}
bool TStatement::IsNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

TTransaction::TTransaction(TDatabase& db) : m_db(db) {
    m_started = db.Exec(QStringLiteral("BEGIN IMMEDIATE"));
}

TTransaction::~TTransaction() {
    if (m_started && !m_done) m_db.Exec(QStringLiteral("ROLLBACK"));
}

bool TTransaction::Commit() {
    if (!m_started || m_done) return false;
    m_done = m_db.Exec(QStringLiteral("COMMIT"));
    return m_done;
}

} // namespace pollara
