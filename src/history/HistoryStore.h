#pragma once
// The poll history in "Pollara.db": every completed poll of every display (its time, type,
// address, name, comm status and the live values, each as the grid showed it and as a number
// when it is one). A poll is completed when the display answered ("Waiting") or failed
// ("Comm. Failed"); paused, stopped and inactive displays were not polled and are not kept.
//
// Tables: history_displays (type, address, name), history_words (the texts that repeat:
// statuses, details, value names, texts that are not plain integers) and history_blocks: the
// polls of one display over a short span in a few bytes each (see HistoryBlock.h). Polls
// recorded by earlier versions, one row a poll in history_polls and one a value in
// history_values, are read as they are and moved into blocks in the background (MigrateSome).
// Times are milliseconds since 1970 UTC.
#include "history/HistoryBlock.h"
#include "publishing/PassListeners.h"
#include "storage/Database.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace pollara {

inline const QString HistoryComponent = QStringLiteral("history");

// One recorded poll of one display.
struct THistoryPoll {
    qint64 TimeMs = 0; // since 1970 UTC
    TShownDisplay Display;
};

// One point of a trend: a value of one display at one poll. A poll that failed, or whose
// text is not a number, has no Number; Status tells which.
struct TTrendPoint {
    qint64 TimeMs = 0;
    std::optional<double> Number;
    QString Status;
    QString Detail;
};

// Which polls to read: the displays of these addresses (all when empty), from..to inclusive
// (either end open).
struct THistoryRange {
    QStringList Addresses;
    std::optional<qint64> FromMs;
    std::optional<qint64> ToMs;
};

// One connection to the history tables. Each thread opens its own.
class THistoryStore {
  public:
    // Opens "Pollara.db" of `home` and brings the history tables up to date.
    bool Open(const QString& home);
    // Opens it for reading only (Read, ReadTrend): the file is never changed. Tables of
    // another version are refused rather than brought up to date.
    bool OpenToRead(const QString& home);
    bool IsOpen() const { return m_db.IsOpen(); }
    const QString& LastError() const { return m_db.LastError(); }

    // The completed polls of a pass, in one transaction.
    bool Record(const std::vector<TPassResultPtr>& passes);
    // Deletes the polls before `cutoffMs`; `deleted` counts them. In small transactions, so
    // that a writer beside it never waits long.
    bool DeleteBefore(qint64 cutoffMs, int64_t* deleted = nullptr);
    // One small step of the retention: deletes at most `limit` of the oldest polls before
    // `cutoffMs` of one display, in one transaction. `deleted` counts them (0: none is left).
    bool DeleteSomeBefore(qint64 cutoffMs, int64_t limit, int64_t& deleted);
    // One small step of the size bound: deletes at most `limit` of the oldest polls when the
    // history uses more than `maxBytes` of the file. `deleted` counts them (0: within bound).
    bool DeleteOldestBeyond(int64_t maxBytes, int64_t limit, int64_t& deleted);
    // The bytes the file's pages in use take (the free pages of deleted polls not counted).
    std::optional<int64_t> UsedBytes();
    // The time of the oldest poll kept; none when the history is empty.
    std::optional<qint64> OldestTimeMs();

    // The polls of the range in time order (a display's polls of one time in recording order);
    // `each` returns false to stop early.
    bool Read(const THistoryRange& range, const std::function<bool(const THistoryPoll&)>& each);
    // One value of one display over the range, in time order, failures included.
    bool ReadTrend(const QString& address, const QString& valueName, const THistoryRange& range,
                   std::vector<TTrendPoint>& points);
    // The displays recorded so far (their latest name and type), by address.
    struct TKnownDisplay {
        QString Address;
        QString Name;
        QString Type;
        QStringList ValueNames;
    };
    bool KnownDisplays(std::vector<TKnownDisplay>& displays);

    // Moves at most `limit` of the oldest polls of the row-a-poll tables of earlier versions
    // into blocks, in one transaction; `migrated` is 0 when none is left.
    bool MigrateSome(int64_t limit, int64_t& migrated);

    TDatabase& Database() { return m_db; }

    // A block holds at most this many polls, bytes and milliseconds. Three blocks fill a
    // page of the file; a block being filled is written again at each commit.
    static constexpr int kBlockPolls = 512;
    static constexpr int kBlockBytes = 1280;
    static constexpr qint64 kBlockSpanMs = 60 * 60 * 1000;

  private:
    // The block each display identity's next polls go to (stored at every commit).
    struct TOpenBlock {
        int64_t Id = 0; // 0: not stored yet
        qint64 MinTime = 0;
        qint64 MaxTime = 0;
        int Values = 0;
        TBlockWriter Writer;
        bool Dirty = false;
    };
    // A poll read back, with what orders it among the others of its time.
    struct TKeyedPoll {
        qint64 Time = 0;
        int64_t Slot = 0;
        int64_t Order = 0;
        THistoryPoll Poll;
    };
    bool AppendPoll(int64_t display, int64_t slot, qint64 time, const TShownDisplay& shown);
    bool StoreOpenBlocks();
    bool InsertBlock(int64_t display, qint64 minTime, qint64 maxTime, int values,
                     const TBlockWriter& writer, int64_t& id);
    bool StoreBlock(int64_t display, TOpenBlock& block);
    TBlockPoll::Value ValueOf(const QString& text, bool& ok);
    QString TextOf(const TBlockPoll::Value& value);
    bool ReadBlocks(const QString& idList, qint64 from, qint64 to, std::vector<TKeyedPoll>& out);
    bool ReadLegacy(const QString& idList, qint64 from, qint64 to, std::vector<TKeyedPoll>& out);
    std::optional<qint64> NextPollTime(const QString& idList, qint64 cursor, bool& ok);
    bool DeleteOldBlocks(qint64 cutoffMs, int64_t limit, int64_t& deleted);
    bool DeleteOldLegacy(qint64 cutoffMs, int64_t limit, int64_t& deleted);
    std::optional<qint64> OldestLegacyTime();
    bool ReadTrendBlocks(const QString& address, const QString& valueName,
                         const THistoryRange& range, std::vector<TTrendPoint>& points);
    std::optional<qint64> OldestBlockTime();
    bool RecordAll(const std::vector<TPassResultPtr>& passes);
    std::optional<int64_t> DisplayId(const TShownDisplay& display);
    bool DeleteOldestOf(int64_t display, qint64 cutoffMs, int64_t limit, int64_t& deleted);
    std::optional<int64_t> WordId(const QString& word);
    QString Word(int64_t id);

    TDatabase m_db;
    QHash<QString, int64_t> m_displayIds; // "type\naddress\nname"
    QHash<QString, int64_t> m_wordIds;
    QHash<int64_t, QString> m_words;
    std::map<int64_t, TOpenBlock> m_openBlocks;          // by display identity
    QHash<int64_t, std::optional<double>> m_wordNumbers; // a word as a trend's number
};

// True for the statuses of a completed poll.
bool IsCompletedPoll(const TShownDisplay& display);

// A command-line time: ISO 8601 with or without a zone (local time without), or a date alone
// (its midnight). Nothing when the text is none of them.
std::optional<qint64> ParseHistoryTime(const QString& text);
// The time as ISO 8601 in local time with its offset ("2026-12-16T01:15:53.250+01:00").
QString HistoryTimeText(qint64 timeMs);

} // namespace pollara
