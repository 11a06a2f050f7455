// The poll history's blocks: recording into them, reading them back in windows of time, the
// retention of whole blocks, and the move of older versions' row-a-poll tables into them.
#include "history/HistoryStore.h"

#include <algorithm>
#include <limits>

namespace pollara {

// Text that PlainInteger accepts is kept as a number and any other text as the id of its row in
// the word table: "42" becomes the integer 42, "n/a" a word. `ok` is only ever cleared here, never
// set, so a caller starts it at true, converts a whole poll and checks it once. When the word has
// no id the result holds 0 and must be dropped.
TBlockPoll::Value THistoryStore::ValueOf(const QString& text, bool& ok) {
    TBlockPoll::Value value;
    if (const std::optional<int64_t> integer = PlainInteger(text)) {
        value.IsInteger = true;
        value.Integer = *integer;
        return value;
    }
    const std::optional<int64_t> word = WordId(text);
    ok = ok && word.has_value();
    value.Word = word.value_or(0);
    return value;
}

// The reverse of ValueOf. A number comes back in plain decimal form, so PlainInteger must accept
// only texts that are written that way: if it took "007", the poll would read back as "7".
QString THistoryStore::TextOf(const TBlockPoll::Value& value) {
    return value.IsInteger ? QString::number(qlonglong(value.Integer)) : Word(value.Word);
}

// Leaves `id` untouched when the insert fails. The value count is stored beside the data because
// decoding needs it, as it does the start time.
bool THistoryStore::InsertBlock(int64_t display, qint64 minTime, qint64 maxTime, int values,
                                const TBlockWriter& writer, int64_t& id) {
    TStatement insert(m_db, QStringLiteral("INSERT INTO history_blocks(display, min_time, "
                                           "max_time, polls, value_count, data) "
                                           "VALUES(?, ?, ?, ?, ?, ?)"));
    insert.Bind(1, display).Bind(2, int64_t(minTime)).Bind(3, int64_t(maxTime));
    insert.Bind(4, int64_t(writer.Polls())).Bind(5, int64_t(values));
    if (!insert.Bind(6, writer.Data()).Run()) return false;
    // Read right after the insert, before another insert on this connection replaces it.
    id = m_db.LastInsertId();
    return true;
}

// Adds the poll to the display's open block in memory; the row is written by StoreBlock, either
// here when the block gives way to the next or later through StoreOpenBlocks. The words are looked
// up first, so a failure there returns before an open block is touched.
bool THistoryStore::AppendPoll(int64_t display, int64_t slot, qint64 time,
                               const TShownDisplay& shown) {
    const auto status = WordId(shown.Status);
    const auto detail = WordId(shown.Detail);
    if (!status || !detail) return false;
    TBlockPoll poll;
    poll.TimeMs = time;
    poll.Slot = slot;
    poll.Status = *status;
    poll.Detail = *detail;
    bool ok = true;
    for (const auto& [name, text] : shown.Values)
        poll.Values.push_back(ValueOf(text, ok));
    if (!ok) return false;
    // The limits are checked before appending: the 512th poll still goes in and the 513th starts a
    // new block, and the data may pass kBlockBytes by the last poll added. A poll exactly one hour
    // after the first still fits, one a millisecond later does not. The value count must match
    // because it is stored once for the whole block.
    auto found = m_openBlocks.find(display);
    // A full block, a long one, or a clock set back starts the next block.
    if (found != m_openBlocks.end() &&
        (found->second.Writer.Polls() >= kBlockPolls ||
         found->second.Writer.Data().size() >= kBlockBytes || time < found->second.MaxTime ||
         time - found->second.MinTime > kBlockSpanMs ||
         int(poll.Values.size()) != found->second.Values)) {
        // Stored as it is before the next one starts.
        if (found->second.Dirty && !StoreBlock(display, found->second)) return false;
        // Dropping the block from the map leaves its row in the table, which is not written again
        // from here.
        m_openBlocks.erase(found);
        found = m_openBlocks.end();
    }
    if (found == m_openBlocks.end()) {
        TOpenBlock block;
        block.MinTime = block.MaxTime = time;
        block.Values = int(poll.Values.size());
        block.Writer = TBlockWriter(time);
        found = m_openBlocks.emplace(display, std::move(block)).first;
    }
    found->second.Writer.Append(poll);
    // Times never go back within a block, so the latest poll's time is its maximum and the first
    // one's its minimum. The queries on min_time and max_time rely on this.
    found->second.MaxTime = time;
    found->second.Dirty = true;
    return true;
}

// The first store inserts a row; later ones rewrite the same row with all the polls gathered so
// far. The start time and value count are not updated since they stay fixed for the life of a
// block.
bool THistoryStore::StoreBlock(int64_t display, TOpenBlock& block) {
    block.Dirty = false;
    if (block.Id != 0) {
        TStatement update(m_db, QStringLiteral("UPDATE history_blocks SET max_time=?, polls=?, "
                                               "data=? WHERE id=?"));
        update.Bind(1, int64_t(block.MaxTime)).Bind(2, int64_t(block.Writer.Polls()));
        if (!update.Bind(3, block.Writer.Data()).Bind(4, block.Id).Run()) return false;
        // An UPDATE that matches no row still succeeds, so only the count of changed rows tells
        // whether the block was there.
        if (m_db.Changes() == 1) return true;
        // Deleted by the size bound meanwhile: it is stored again.
    }
    // Puts the new row's id into the block, so the next store updates that row instead of
    // inserting another.
    return InsertBlock(display, block.MinTime, block.MaxTime, block.Values, block.Writer, block.Id);
}

// Stored blocks stay open in the map and go on filling; those without new polls are skipped. Stops
// at the first failure, with later blocks still unwritten.
bool THistoryStore::StoreOpenBlocks() {
    for (auto& [display, block] : m_openBlocks)
        if (block.Dirty && !StoreBlock(display, block)) return false;
    return true;
}

// Appends to `out` in no particular order; Time, Slot and Order are there for sorting afterwards.
// `idList` becomes part of the SQL text, so it must be a non-bound, comma-separated list of
// numeric ids. After a failure `out` may already hold some of the polls.
bool THistoryStore::ReadBlocks(const QString& idList, qint64 from, qint64 to,
                               std::vector<TKeyedPoll>& out) {
    // A block ends at most its longest span after it starts: the index on the end bounds the
    // blocks looked at on both sides.
    const qint64 lastEnd =
        to > std::numeric_limits<qint64>::max() - kBlockSpanMs ? to : to + kBlockSpanMs;
    // For a window from 10:00 to 10:10, a block with polls in it ends at 10:00 or later and starts
    // by 10:10, hence ends by 11:10. With an open end, adding the span to the largest time would
    // overflow, so `lastEnd` then stays at `to`.
    TStatement blocks(
        m_db, QStringLiteral("SELECT b.id, b.min_time, b.value_count, b.data, d.type, "
                             "d.type_label, d.address, d.name, d.value_names FROM history_blocks b "
                             "JOIN history_displays d ON d.id=b.display WHERE b.display IN (") +
                  idList + QStringLiteral(") AND b.max_time BETWEEN ? AND ? AND b.min_time <= ?"));
    blocks.Bind(1, int64_t(from)).Bind(2, int64_t(lastEnd)).Bind(3, int64_t(to));
    while (blocks.Next()) {
        const int values = int(blocks.Int(2));
        const std::optional<std::vector<TBlockPoll>> polls =
            DecodeBlock(blocks.Blob(3), blocks.Int(1), values);
        if (!polls) {
            m_db.SetError(QStringLiteral("a block of the poll history cannot be read"));
            return false;
        }
        // Splitting an empty text gives one empty name rather than none, so a block without values
        // is handled apart.
        const QStringList names = values == 0 ? QStringList() : blocks.Text(8).split(u'\n');
        // The names come from the display's row and the count from the block. If they differed,
        // values would be shown under the wrong names or read past the end of the list.
        if (names.size() != values) {
            m_db.SetError(QStringLiteral("a block of the poll history names other values"));
            return false;
        }
        int64_t index = 0;
        for (const TBlockPoll& poll : *polls) {
            // Counted before the window check, so a poll gets the same Order whichever window it
            // is read through.
            ++index;
            if (poll.TimeMs < from || poll.TimeMs > to) continue;
            TKeyedPoll keyed;
            keyed.Time = poll.TimeMs;
            keyed.Slot = poll.Slot;
            // A block holds at most 512 polls, so 1024 numbers per block keep blocks apart: block
            // 7 uses 7169 to 7680 and block 8 starts at 8193.
            keyed.Order = blocks.Int(0) * 1024 + index;
            keyed.Poll.TimeMs = poll.TimeMs;
            keyed.Poll.Display = {blocks.Text(5),
                                  int(blocks.Int(4)),
                                  blocks.Text(6),
                                  blocks.Text(7),
                                  Word(poll.Status),
                                  Word(poll.Detail),
                                  {}};
            for (int i = 0; i < values; ++i)
                keyed.Poll.Display.Values.append({names[i], TextOf(poll.Values[size_t(i)])});
            out.push_back(std::move(keyed));
        }
    }
    // Next returns false both at the end and on an error; Failed tells them apart.
    return !blocks.Failed();
}

// Gives old rows the same shape as ReadBlocks does, so both can fill one list. Here each value
// carries its own name as a word id, and its text is stored as it was shown.
bool THistoryStore::ReadLegacy(const QString& idList, qint64 from, qint64 to,
                               std::vector<TKeyedPoll>& out) {
    TStatement polls(m_db,
                     QStringLiteral("SELECT p.id, p.time, d.type, d.type_label, d.address, d.name, "
                                    "p.status, p.detail, p.display FROM history_polls p JOIN "
                                    "history_displays d ON d.id=p.display WHERE p.display IN (") +
                         idList + QStringLiteral(") AND p.time BETWEEN ? AND ?"));
    polls.Bind(1, int64_t(from)).Bind(2, int64_t(to));
    TStatement values(m_db, QStringLiteral("SELECT name, text FROM history_values "
                                           "WHERE poll=? ORDER BY position"));
    while (polls.Next()) {
        TKeyedPoll keyed;
        keyed.Time = polls.Int(1);
        // Polls of one time in their recording order, before and after they move into blocks.
        keyed.Slot = polls.Int(0);
        // Row ids are unique, so Slot alone already settles the order.
        keyed.Order = 0;
        keyed.Poll.TimeMs = keyed.Time;
        keyed.Poll.Display = {polls.Text(3),
                              int(polls.Int(2)),
                              polls.Text(4),
                              polls.Text(5),
                              Word(polls.Int(6)),
                              Word(polls.Int(7)),
                              {}};
        values.Bind(1, polls.Int(0));
        while (values.Next())
            keyed.Poll.Display.Values.append({Word(values.Int(0)), values.Text(1)});
        // A SQLite statement takes new values only after a reset, and this one is used again for
        // the next poll.
        values.Reset();
        if (values.Failed()) return false;
        out.push_back(std::move(keyed));
    }
    return !polls.Failed();
}

// Gives a time before which no poll needs to be looked for, not always the time of a poll. With
// the cursor at 1000, a block from 400 to 2000 gives 1000 even if its next poll is at 1500. No
// result with `ok` true means nothing is left; with `ok` false the query failed.
std::optional<qint64> THistoryStore::NextPollTime(const QString& idList, qint64 cursor, bool& ok) {
    ok = true;
    // One look into each display's indexes: its next old poll, and the first block that ends
    // at or after the cursor (its polls from the cursor on start no earlier than either).
    TStatement next(
        m_db, QStringLiteral("SELECT min(first) FROM (SELECT (SELECT min(time) FROM "
                             "history_polls WHERE display=d.id AND time>=?1) AS first FROM "
                             "history_displays d WHERE d.id IN (") +
                  idList +
                  QStringLiteral(") UNION ALL SELECT (SELECT max(min_time, ?1) FROM "
                                 "history_blocks WHERE display=d.id AND max_time>=?1 ORDER BY "
                                 "max_time LIMIT 1) FROM history_displays d WHERE d.id IN (") +
                  idList + QStringLiteral("))"));
    next.Bind(1, int64_t(cursor));
    if (!next.Next()) {
        ok = !next.Failed();
        return std::nullopt;
    }
    // The outer min returns a row even when no display has anything left, and that row is then
    // NULL.
    if (next.IsNull(0)) return std::nullopt;
    return next.Int(0);
}

// Works on one display per call, so a caller repeats it until `deleted` is 0. The count is of
// polls, not blocks, and means something only when the result is true.
bool THistoryStore::DeleteOldBlocks(qint64 cutoffMs, int64_t limit, int64_t& deleted) {
    deleted = 0;
    // The display whose oldest block ends first; its blocks that end before the cutoff go
    // (a block is kept whole while any of its polls is within the retention).
    TStatement oldest(m_db, QStringLiteral("SELECT d.id, (SELECT min(max_time) FROM "
                                           "history_blocks WHERE display=d.id) AS last FROM "
                                           "history_displays d WHERE last IS NOT NULL "
                                           "ORDER BY last LIMIT 1"));
    if (!oldest.Next()) return !oldest.Failed();
    // This is the earliest end among all displays, so if it is not before the cutoff no other
    // block is either.
    if (oldest.Int(1) >= cutoffMs) return true;
    const int64_t display = oldest.Int(0);
    oldest.Reset();
    // Whole blocks go, so `limit` is approximate: 2000 gives 3 blocks, at most 1536 polls, while
    // 100 still gives one block, which may hold 512. Without the minimum of one, a small limit
    // would delete nothing and look like the end of the work.
    const int64_t blocks = std::max<int64_t>(1, limit / kBlockPolls);
    TTransaction transaction(m_db);
    // Counting and deleting choose their blocks by the same rule within one transaction.
    const QString chosen = QStringLiteral("(SELECT id FROM history_blocks WHERE display=? AND "
                                          "max_time<? ORDER BY max_time LIMIT ?)");
    TStatement count(m_db,
                     QStringLiteral("SELECT sum(polls) FROM history_blocks WHERE id IN ") + chosen);
    TStatement drop(m_db, QStringLiteral("DELETE FROM history_blocks WHERE id IN ") + chosen);
    if (!transaction.Started() ||
        !count.Bind(1, display).Bind(2, int64_t(cutoffMs)).Bind(3, blocks).Next())
        return false;
    deleted = count.Int(0);
    count.Reset();
    if (!drop.Bind(1, display).Bind(2, int64_t(cutoffMs)).Bind(3, blocks).Run()) return false;
    return transaction.Commit();
}

// Takes the start of the block that ends first for each display, then the earliest of those, which
// avoids reading every block. A failed query also gives no time.
std::optional<qint64> THistoryStore::OldestBlockTime() {
    TStatement oldest(m_db, QStringLiteral("SELECT min((SELECT min_time FROM history_blocks "
                                           "WHERE display=d.id ORDER BY max_time LIMIT 1)) "
                                           "FROM history_displays d"));
    if (!oldest.Next() || oldest.IsNull(0)) return std::nullopt;
    return oldest.Int(0);
}

// Takes one display per call, the one with the oldest remaining row. The new blocks and the
// deletion of the old rows share a transaction, so a poll is not left in both forms or in neither.
// The open blocks used for recording are not involved.
bool THistoryStore::MigrateSome(int64_t limit, int64_t& migrated) {
    migrated = 0;
    TStatement oldest(m_db, QStringLiteral("SELECT d.id, (SELECT min(time) FROM history_polls "
                                           "WHERE display=d.id) AS first FROM history_displays d "
                                           "WHERE first IS NOT NULL ORDER BY first LIMIT 1"));
    if (!oldest.Next()) return !oldest.Failed();
    const int64_t display = oldest.Int(0);
    oldest.Reset();
    TTransaction transaction(m_db);
    if (!transaction.Started()) return false;
    TStatement polls(m_db, QStringLiteral("SELECT id, time, status, detail FROM history_polls "
                                          "WHERE display=? ORDER BY time, id LIMIT ?"));
    TStatement values(m_db, QStringLiteral("SELECT text FROM history_values WHERE poll=? "
                                           "ORDER BY position"));
    TStatement dropValues(m_db, QStringLiteral("DELETE FROM history_values WHERE poll=?"));
    TStatement dropPoll(m_db, QStringLiteral("DELETE FROM history_polls WHERE id=?"));
    polls.Bind(1, display).Bind(2, limit);
    std::optional<TBlockWriter> writer;
    qint64 minTime = 0;
    qint64 maxTime = 0;
    int count = -1;
    std::vector<int64_t> ids;
    // Does nothing, successfully, when no block has been started. The new row's id is dropped
    // because a migrated block is never added to later.
    const auto store = [&] {
        int64_t id = 0;
        return !writer || InsertBlock(display, minTime, maxTime, std::max(0, count), *writer, id);
    };
    while (polls.Next()) {
        TBlockPoll poll;
        poll.TimeMs = polls.Int(1);
        poll.Slot = polls.Int(0); // its row's id keeps its place among the polls of its time
        // Status and detail are word ids in the old table already and are copied; only the value
        // texts need converting.
        poll.Status = polls.Int(2);
        poll.Detail = polls.Int(3);
        bool ok = true;
        values.Bind(1, polls.Int(0));
        while (values.Next())
            poll.Values.push_back(ValueOf(values.Text(0), ok));
        values.Reset();
        if (!ok || values.Failed()) return false;
        // The same limits as in AppendPoll, except for a clock set back: the rows arrive sorted by
        // time, so it cannot happen here.
        if (writer && (writer->Polls() >= kBlockPolls || writer->Data().size() >= kBlockBytes ||
                       poll.TimeMs - minTime > kBlockSpanMs || int(poll.Values.size()) != count)) {
            if (!store()) return false;
            writer.reset();
        }
        if (!writer) {
            writer.emplace(poll.TimeMs);
            minTime = poll.TimeMs;
            count = int(poll.Values.size());
        }
        writer->Append(poll);
        maxTime = poll.TimeMs;
        // Deleted only after the loop, so the rows do not change under the SELECT that is still
        // walking them.
        ids.push_back(polls.Int(0));
    }
    // The loop stores a block only when the next one begins, so the last is stored here.
    if (polls.Failed() || !store()) return false;
    for (const int64_t id : ids)
        if (!dropValues.Bind(1, id).Run() || !dropPoll.Bind(1, id).Run()) return false;
    migrated = int64_t(ids.size());
    return transaction.Commit();
}

// Selects by address alone, since displays recorded under another name or type have their own
// identity but belong to the same trend; the addresses in `range` are not used. Points are added
// to `points`, and the sort at the end covers whatever it held before.
bool THistoryStore::ReadTrendBlocks(const QString& address, const QString& valueName,
                                    const THistoryRange& range, std::vector<TTrendPoint>& points) {
    const qint64 from = range.FromMs.value_or(std::numeric_limits<qint64>::min());
    const qint64 to = range.ToMs.value_or(std::numeric_limits<qint64>::max());
    const qint64 lastEnd =
        to > std::numeric_limits<qint64>::max() - kBlockSpanMs ? to : to + kBlockSpanMs;
    TStatement blocks(
        m_db, QStringLiteral("SELECT b.min_time, b.value_count, b.data, d.value_names FROM "
                             "history_blocks b JOIN history_displays d ON d.id=b.display WHERE "
                             "d.address=? AND b.max_time BETWEEN ? AND ? AND b.min_time <= ? "
                             "ORDER BY b.max_time, b.id"));
    blocks.Bind(1, address).Bind(2, int64_t(from)).Bind(3, int64_t(lastEnd));
    blocks.Bind(4, int64_t(to));
    while (blocks.Next()) {
        const int values = int(blocks.Int(1));
        const QStringList names = values == 0 ? QStringList() : blocks.Text(3).split(u'\n');
        const qsizetype position = names.indexOf(valueName);
        if (position < 0) continue; // a display without that value has no trend of it
        // The polls are looked at as they are decoded: a week is hundreds of thousands.
        const bool read =
            ForEachBlockPoll(blocks.Blob(2), blocks.Int(0), values, [&](const TBlockPoll& poll) {
                if (poll.TimeMs < from || poll.TimeMs > to) return;
                std::optional<double> number;
                if (position < qsizetype(poll.Values.size())) {
                    const TBlockPoll::Value& value = poll.Values[size_t(position)];
                    if (value.IsInteger) {
                        number = double(value.Integer);
                    } else {
                        // Each distinct word is looked up and parsed once per store, and a word
                        // that is no number is remembered as such too.
                        auto cached = m_wordNumbers.constFind(value.Word);
                        if (cached == m_wordNumbers.cend())
                            cached =
                                m_wordNumbers.insert(value.Word, ValueAsNumber(Word(value.Word)));
                        number = *cached;
                    }
                }
                // A poll without a number still gives a point, so that failures show in the trend
                // with their status.
                points.push_back({poll.TimeMs, number, Word(poll.Status), Word(poll.Detail)});
            });
        if (!read) {
            m_db.SetError(QStringLiteral("a block of the poll history cannot be read"));
            return false;
        }
    }
    if (blocks.Failed()) return false;
    // Order can break when blocks overlap: one from 10:10 to 10:40 is read before one from 10:00
    // to 10:50. The sort is stable so that points of equal time keep the order they were read in.
    const auto earlier = [](const TTrendPoint& a, const TTrendPoint& b) {
        return a.TimeMs < b.TimeMs;
    };
    // Blocks come in the order of their last polls, so the points are nearly always in order.
    if (!std::is_sorted(points.begin(), points.end(), earlier))
        std::stable_sort(points.begin(), points.end(), earlier);
    return true;
}

} // namespace pollara
