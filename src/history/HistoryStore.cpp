/*
 * Keeps recorded passes in an SQLite database and reads them back by time. Record() writes a batch
 * in one transaction: displays become ids through a cache, and polls are appended to open blocks
 * that are stored just before the commit. Polls live in two forms, rows of history_polls and
 * blocks, so deleting, finding the oldest time and both kinds of reading look at the two. The
 * caches mirror rows of the open database and must be emptied whenever those may have gone: on
 * opening and after a failed Record(). Open() brings the tables up to date for writing;
 * OpenToRead() leaves them as they are.
 */
#include "history/HistoryStore.h"

#include "model/AcqDisplay.h"

#include <QDir>

#include <algorithm>
#include <limits>
#include <tuple>

namespace pollara {

namespace {

// A reader's first time window, its longest, and the polls it aims at in one window.
constexpr qint64 kFirstReadWindowMs = 60 * 1000;
constexpr qint64 kLongestReadWindowMs = 7 * 24 * 60 * 60 * 1000LL;
constexpr size_t kReadChunkPolls = 4000;

// Polls deleted in one transaction: a few milliseconds of work.
constexpr int64_t kDeleteStep = 2000;

// The number of entries is the schema version OpenToRead() asks for. A change of tables is
// therefore a new entry at the end; editing an old one would leave the version as it was.
const std::vector<QString> kSchema = {
    QStringLiteral(
        // A display's identity as recorded: a rename or a firmware with other values starts a
        // new row, so every poll keeps the name and the value names it was shown with.
        "CREATE TABLE history_displays(id INTEGER PRIMARY KEY, type INTEGER NOT NULL,"
        " type_label TEXT NOT NULL, address TEXT NOT NULL, name TEXT NOT NULL,"
        " value_names TEXT NOT NULL, UNIQUE(type, address, name, value_names));"
        "CREATE INDEX history_displays_by_address ON history_displays(address);"
        "CREATE TABLE history_words(id INTEGER PRIMARY KEY, word TEXT NOT NULL UNIQUE);"
        "CREATE TABLE history_polls(id INTEGER PRIMARY KEY,"
        " display INTEGER NOT NULL REFERENCES history_displays(id), time INTEGER NOT NULL,"
        " status INTEGER NOT NULL, detail INTEGER NOT NULL);"
        "CREATE INDEX history_polls_by_display ON history_polls(display, time);"
        "CREATE TABLE history_values(poll INTEGER NOT NULL, position INTEGER NOT NULL,"
        " name INTEGER NOT NULL, number REAL, text TEXT NOT NULL,"
        " PRIMARY KEY(poll, position)) WITHOUT ROWID;"),
    // The compact polls: a few bytes each, a block of a display's polls a row.
    QStringLiteral("CREATE TABLE history_blocks(id INTEGER PRIMARY KEY,"
                   " display INTEGER NOT NULL REFERENCES history_displays(id),"
                   " min_time INTEGER NOT NULL, max_time INTEGER NOT NULL, polls INTEGER NOT NULL,"
                   " value_count INTEGER NOT NULL, data BLOB NOT NULL);"
                   "CREATE INDEX history_blocks_by_display ON history_blocks(display, max_time);")};

// KnownDisplays() splits this text at its line breaks again and skips empty parts, so a name that
// is empty or contains a line break would not come back as it was.
QString JoinedNames(const TShownDisplay& display) {
    QStringList names;
    for (const auto& [name, text] : display.Values)
        names << name;
    return names.join(u'\n');
}

// "d.address IN (?, ?, ...) AND " for the range's addresses, bound from `first` on.
QString AddressFilter(const THistoryRange& range) {
    // Addresses are bound as parameters, not written into the SQL. The text ends in AND, so a
    // condition must follow it, which is why Read() closes its query with 1.
    if (range.Addresses.isEmpty()) return {};
    QStringList marks;
    for (qsizetype i = 0; i < range.Addresses.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("d.address IN (") + marks.join(u',') + QStringLiteral(") AND ");
}

// An open end becomes the smallest or largest 64-bit time, so the query can name two bounds in
// either case. With two addresses and `first` 1, the addresses take places 1 and 2, the times 3
// and 4, and 5 is returned.
int BindRange(TStatement& statement, const THistoryRange& range, int first) {
    for (const QString& address : range.Addresses)
        statement.Bind(first++, address);
    statement.Bind(first++, int64_t(range.FromMs.value_or(std::numeric_limits<qint64>::min())));
    statement.Bind(first++, int64_t(range.ToMs.value_or(std::numeric_limits<qint64>::max())));
    return first;
}

} // namespace

// A failed communication counts as a completed poll too; RecordAll() leaves out displays in any
// other status.
bool IsCompletedPoll(const TShownDisplay& display) {
    return display.Status == status::Waiting || display.Status == status::CommFailed;
}

bool THistoryStore::Open(const QString& home) {
    m_displayIds.clear();
    m_wordIds.clear();
    m_words.clear();
    m_wordNumbers.clear();
    m_openBlocks.clear();
    if (!m_db.Open(DatabasePath(home))) return false;
    if (m_db.Migrate(HistoryComponent, kSchema)) return true;
    // Tables this program cannot bring forward (a newer program's) are not written to.
    m_db.Close();
    return false;
}

bool THistoryStore::OpenToRead(const QString& home) {
    m_displayIds.clear();
    m_wordIds.clear();
    m_words.clear();
    m_wordNumbers.clear();
    m_openBlocks.clear();
    if (!m_db.OpenReadOnly(DatabasePath(home))) return false;
    const int version = m_db.SchemaVersion(HistoryComponent);
    // Nothing is migrated here, so the version must match exactly: an older file is refused as
    // well as a newer one.
    if (version == int(kSchema.size())) return true;
    m_db.SetError(QStringLiteral("the poll history in %1 is of version %2, this program reads "
                                 "version %3; the window or `pollara-cli run` brings it up to date")
                      .arg(QDir::toNativeSeparators(DatabasePath(home)))
                      .arg(version)
                      .arg(kSchema.size()));
    m_db.Close();
    return false;
}

std::optional<int64_t> THistoryStore::WordId(const QString& word) {
    if (const auto found = m_wordIds.constFind(word); found != m_wordIds.cend()) return *found;
    // An ignored insert yields no new id, so the id is looked up whether the word was new or not.
    TStatement insert(m_db, QStringLiteral("INSERT OR IGNORE INTO history_words(word) VALUES(?)"));
    TStatement select(m_db, QStringLiteral("SELECT id FROM history_words WHERE word=?"));
    if (!insert.Bind(1, word).Run() || !select.Bind(1, word).Next()) return std::nullopt;
    const int64_t id = select.Int(0);
    m_wordIds.insert(word, id);
    m_words.insert(id, word);
    return id;
}

QString THistoryStore::Word(int64_t id) {
    if (const auto found = m_words.constFind(id); found != m_words.cend()) return *found;
    TStatement select(m_db, QStringLiteral("SELECT word FROM history_words WHERE id=?"));
    const QString word = select.Bind(1, id).Next() ? select.Text(0) : QString();
    m_words.insert(id, word);
    return word;
}

std::optional<int64_t> THistoryStore::DisplayId(const TShownDisplay& display) {
    const QString names = JoinedNames(display);
    // The key holds the same four columns as the table's UNIQUE rule. The type label is not among
    // them: a display met again under another label keeps the label of its first row.
    const QString key = QString::number(display.TypeIndex) + u'\n' + display.Address + u'\n' +
                        display.Name + u'\n' + names;
    if (const auto found = m_displayIds.constFind(key); found != m_displayIds.cend()) return *found;
    TStatement insert(m_db, QStringLiteral("INSERT OR IGNORE INTO history_displays(type, "
                                           "type_label, address, name, value_names) "
                                           "VALUES(?, ?, ?, ?, ?)"));
    insert.Bind(1, int64_t(display.TypeIndex)).Bind(2, display.Type).Bind(3, display.Address);
    insert.Bind(4, display.Name).Bind(5, names);
    TStatement select(m_db, QStringLiteral("SELECT id FROM history_displays WHERE type=? AND "
                                           "address=? AND name=? AND value_names=?"));
    select.Bind(1, int64_t(display.TypeIndex)).Bind(2, display.Address);
    select.Bind(3, display.Name).Bind(4, names);
    if (!insert.Run() || !select.Next()) return std::nullopt;
    m_displayIds.insert(key, select.Int(0));
    return select.Int(0);
}

bool THistoryStore::Record(const std::vector<TPassResultPtr>& passes) {
    // A batch is recorded as a whole or not at all, which lets THistoryRecorder hand in the same
    // batch again without doubling its polls.
    if (RecordAll(passes)) return true;
    // The rows the cache knows may have gone with the rolled-back transaction; the blocks
    // being filled start again.
    m_openBlocks.clear();
    m_displayIds.clear();
    m_wordIds.clear();
    m_words.clear();
    m_wordNumbers.clear();
    return false;
}

bool THistoryStore::RecordAll(const std::vector<TPassResultPtr>& passes) {
    TTransaction transaction(m_db);
    if (!transaction.Started()) return false;
    for (const TPassResultPtr& pass : passes) {
        const int64_t time = pass->Time.toMSecsSinceEpoch();
        // The slot is the place among all displays of the pass, skipped ones included: if the
        // second of three is not completed, slots 0 and 2 are recorded.
        for (size_t slot = 0; slot < pass->Displays.size(); ++slot) {
            const TShownDisplay& display = pass->Displays[slot];
            if (!IsCompletedPoll(display)) continue;
            const auto displayId = DisplayId(display);
            if (!displayId || !AppendPoll(*displayId, int64_t(slot), time, display)) return false;
        }
    }
    // The blocks go in before the commit, so that they stand or fall with the display rows they
    // refer to. An early return above leaves the transaction uncommitted.
    return StoreOpenBlocks() && transaction.Commit();
}

bool THistoryStore::DeleteBefore(qint64 cutoffMs, int64_t* deleted) {
    if (deleted) *deleted = 0;
    for (;;) {
        int64_t step = 0;
        // Each step commits on its own, so a failure keeps what earlier steps deleted, and
        // `deleted` tells how many that were. The first step that finds nothing ends the loop.
        if (!DeleteSomeBefore(cutoffMs, kDeleteStep, step)) return false;
        if (deleted) *deleted += step;
        if (step == 0) return true;
    }
}

bool THistoryStore::DeleteOldestOf(int64_t display, qint64 cutoffMs, int64_t limit,
                                   int64_t& deleted) {
    deleted = 0;
    TTransaction transaction(m_db);
    if (!transaction.Started()) return false;
    // Both deletes choose their polls by this query, so the values must go first: with the polls
    // gone, the same query would pick the next ones and delete the wrong values.
    const QString oldest = QStringLiteral("(SELECT id FROM history_polls WHERE display=? AND "
                                          "time<? ORDER BY time LIMIT ?)");
    TStatement values(m_db, QStringLiteral("DELETE FROM history_values WHERE poll IN ") + oldest);
    TStatement polls(m_db, QStringLiteral("DELETE FROM history_polls WHERE id IN ") + oldest);
    if (!values.Bind(1, display).Bind(2, int64_t(cutoffMs)).Bind(3, limit).Run() ||
        !polls.Bind(1, display).Bind(2, int64_t(cutoffMs)).Bind(3, limit).Run())
        return false;
    // Counts the rows of the last statement, so polls and not values.
    deleted = m_db.Changes();
    return transaction.Commit();
}

bool THistoryStore::DeleteSomeBefore(qint64 cutoffMs, int64_t limit, int64_t& deleted) {
    deleted = 0;
    if (!DeleteOldLegacy(cutoffMs, limit, deleted)) return false;
    // Blocks get their turn when no old row was deleted. Callers take true with `deleted` 0 to
    // mean that nothing before the cutoff is left to delete.
    return deleted > 0 || DeleteOldBlocks(cutoffMs, limit, deleted);
}

bool THistoryStore::DeleteOldLegacy(qint64 cutoffMs, int64_t limit, int64_t& deleted) {
    deleted = 0;
    // The display whose oldest poll is oldest: each display's first poll is one look into
    // its index.
    TStatement oldest(m_db, QStringLiteral("SELECT d.id, (SELECT min(time) FROM history_polls "
                                           "WHERE display=d.id) AS first FROM history_displays d "
                                           "WHERE first IS NOT NULL ORDER BY first LIMIT 1"));
    // No row is not a failure: without recorded rows there is nothing to delete.
    if (!oldest.Next()) return !oldest.Failed();
    if (oldest.Int(1) >= cutoffMs) return true;
    const int64_t display = oldest.Int(0);
    oldest.Reset();
    return DeleteOldestOf(display, cutoffMs, limit, deleted);
}

std::optional<int64_t> THistoryStore::UsedBytes() {
    // Deleted rows leave free pages in the file, so these are not counted; otherwise
    // DeleteOldestBeyond() would see no progress and go on deleting. With 1000 pages of 4096
    // bytes, 200 of them free, the result is 3276800.
    TStatement size(m_db, QStringLiteral("SELECT (page_count - freelist_count) * page_size "
                                         "FROM pragma_page_count, pragma_freelist_count, "
                                         "pragma_page_size"));
    if (!size.Next()) return std::nullopt;
    return size.Int(0);
}

std::optional<qint64> THistoryStore::OldestTimeMs() {
    const std::optional<qint64> block = OldestBlockTime();
    const std::optional<qint64> legacy = OldestLegacyTime();
    if (block && legacy) return std::min(*block, *legacy);
    return block ? block : legacy;
}

std::optional<qint64> THistoryStore::OldestLegacyTime() {
    // Each display's first poll is one look into its index.
    TStatement oldest(m_db, QStringLiteral("SELECT min((SELECT min(time) FROM history_polls "
                                           "WHERE display=d.id)) FROM history_displays d"));
    if (!oldest.Next() || oldest.IsNull(0)) return std::nullopt;
    return oldest.Int(0);
}

bool THistoryStore::DeleteOldestBeyond(int64_t maxBytes, int64_t limit, int64_t& deleted) {
    deleted = 0;
    const std::optional<int64_t> used = UsedBytes();
    if (!used) return false;
    if (*used <= maxBytes) return true;
    // The largest cutoff makes the age no obstacle, and `limit` bounds the step. The size is
    // measured anew on the next call, so deleting stops soon after it fits.
    return DeleteSomeBefore(std::numeric_limits<qint64>::max(), limit, deleted);
}

bool THistoryStore::Read(const THistoryRange& range,
                         const std::function<bool(const THistoryPoll&)>& each) {
    // The identities of the addresses asked for (all when none is).
    QStringList ids;
    {
        TStatement displays(m_db, QStringLiteral("SELECT d.id FROM history_displays d WHERE ") +
                                      AddressFilter(range) + QStringLiteral("1"));
        int index = 1;
        for (const QString& address : range.Addresses)
            displays.Bind(index++, address);
        while (displays.Next())
            ids << QString::number(displays.Int(0));
        if (displays.Failed()) return false;
    }
    if (ids.isEmpty()) return true;
    const QString idList = ids.join(u',');
    // The polls are read a time window at a time, each in a short read of its own, and handed
    // on after it: a reader that waits (a pager) holds no snapshot, so checkpoints go on.
    const qint64 to = range.ToMs.value_or(std::numeric_limits<qint64>::max());
    qint64 cursor = range.FromMs.value_or(std::numeric_limits<qint64>::min());
    qint64 window = kFirstReadWindowMs;
    while (cursor <= to) {
        std::vector<THistoryPoll> chunk;
        qint64 end = to;
        {
            if (!m_db.Exec(QStringLiteral("BEGIN"))) return false;
            struct EndRead {
                TDatabase& Db;
                // Runs on each way out of the block, early returns included, so that no read
                // transaction stays open.
                ~EndRead() { Db.Exec(QStringLiteral("COMMIT")); }
            } endRead{m_db};
            bool ok = true;
            const std::optional<qint64> next = NextPollTime(idList, cursor, ok);
            if (!ok) return false;
            if (!next || *next > to) return true;
            cursor = *next;
            // Windows include both ends: from 1000000, a window of 60000 ends at 1059999 and the
            // next search starts at 1060000. Comparing with `to - window` keeps cursor + window
            // from overflowing when `to` is the largest time.
            end = cursor > to - window ? to : cursor + window - 1;
            std::vector<TKeyedPoll> keyed;
            if (!ReadLegacy(idList, cursor, end, keyed) || !ReadBlocks(idList, cursor, end, keyed))
                return false;
            // The two forms are read one after the other, so their polls are brought into one
            // order here; Order settles those of equal time and slot.
            std::sort(keyed.begin(), keyed.end(), [](const TKeyedPoll& a, const TKeyedPoll& b) {
                return std::tie(a.Time, a.Slot, a.Order) < std::tie(b.Time, b.Slot, b.Order);
            });
            chunk.reserve(keyed.size());
            for (TKeyedPoll& poll : keyed)
                chunk.push_back(std::move(poll.Poll));
        }
        // A false from `each` ends the reading early and still counts as success.
        for (const THistoryPoll& poll : chunk)
            if (!each(poll)) return true;
        // Leaving here also keeps end + 1 from overflowing when `to` is the largest time.
        if (end >= to) break;
        cursor = end + 1;
        // About a few thousand polls a window.
        if (chunk.size() > kReadChunkPolls && window > 1)
            window /= 2;
        else if (chunk.size() < kReadChunkPolls / 4 && window < kLongestReadWindowMs)
            window *= 2;
    }
    return true;
}

bool THistoryStore::ReadTrend(const QString& address, const QString& valueName,
                              const THistoryRange& range, std::vector<TTrendPoint>& points) {
    points.clear();
    if (!ReadTrendBlocks(address, valueName, range, points)) return false;
    // The polls of earlier versions not moved into blocks yet. Only looked up: a reader never
    // writes (a name never recorded there has no points there).
    TStatement word(m_db, QStringLiteral("SELECT id FROM history_words WHERE word=?"));
    // Without the word, the block points already in `points` are the whole answer.
    if (!word.Bind(1, valueName).Next()) return !word.Failed();
    const int64_t nameId = word.Int(0);
    std::vector<TTrendPoint> blockPoints = std::move(points);
    points.clear();
    // The LEFT JOIN keeps polls that have no value of this name; they become points without a
    // number that still carry their status and detail.
    TStatement trend(
        m_db, QStringLiteral("SELECT p.time, p.status, p.detail, v.number FROM history_polls p "
                             "JOIN history_displays d ON d.id=p.display "
                             "LEFT JOIN history_values v ON v.poll=p.id AND v.name=? "
                             "WHERE d.address=? AND p.time BETWEEN ? AND ? ORDER BY p.time, p.id"));
    trend.Bind(1, nameId).Bind(2, address);
    // The address is already bound at place 2, so the range goes in without addresses and its
    // times fill places 3 and 4.
    BindRange(trend, THistoryRange{{}, range.FromMs, range.ToMs}, 3);
    while (trend.Next())
        points.push_back(
            {trend.Int(0), trend.OptionalDouble(3), Word(trend.Int(1)), Word(trend.Int(2))});
    if (trend.Failed()) return false;
    // The older polls first among those of one time.
    points.insert(points.end(), blockPoints.begin(), blockPoints.end());
    // A plain sort could swap points of equal time and undo the order the insert has set.
    std::stable_sort(points.begin(), points.end(), [](const TTrendPoint& a, const TTrendPoint& b) {
        return a.TimeMs < b.TimeMs;
    });
    return true;
}

bool THistoryStore::KnownDisplays(std::vector<TKnownDisplay>& displays) {
    displays.clear();
    // The latest identity of each address.
    TStatement list(
        m_db, QStringLiteral("SELECT address, name, type_label, value_names FROM history_displays "
                             "WHERE id IN (SELECT max(id) FROM history_displays GROUP BY address) "
                             "ORDER BY address"));
    while (list.Next())
        displays.push_back({list.Text(0), list.Text(1), list.Text(2),
                            list.Text(3).split(u'\n', Qt::SkipEmptyParts)});
    return !list.Failed();
}

std::optional<qint64> ParseHistoryTime(const QString& text) {
    // Text without an offset is read as local time.
    QDateTime time = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(text.trimmed(), Qt::ISODate);
        if (!date.isValid()) return std::nullopt;
        // The start of the local day, which is not 00:00 where a clock change skips midnight.
        time = date.startOfDay();
    }
    return time.toMSecsSinceEpoch();
}

QString HistoryTimeText(qint64 timeMs) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(timeMs);
    // With the offset written out, the text names one instant even in an hour that a clock change
    // repeats, and ParseHistoryTime() can read it back. Time 0 at UTC+1 gives
    // 1970-01-01T01:00:00.000+01:00.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

} // namespace pollara
