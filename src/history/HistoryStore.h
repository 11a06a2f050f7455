#pragma once
// The poll history in "Pollara.db": every completed poll of every display (its time, type,
// address, name, comm status and the live values, each as the grid showed it and as a number
// when it is one). A poll is completed when the display answered ("Waiting") or failed
// ("Comm. Failed"); paused, stopped and inactive displays were not polled and are not kept.
//
// Tables: history_displays (type, address, name), history_words (the texts that repeat:
// statuses, details, value names), history_polls (display, time, status, detail; indexed by
// display and time) and history_values (poll, name, number, text). Times are milliseconds
// since 1970 UTC.
#include "publishing/PassListeners.h"
#include "storage/Database.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <functional>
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

    TDatabase& Database() { return m_db; }

  private:
    bool RecordAll(const std::vector<TPassResultPtr>& passes);
    std::optional<int64_t> DisplayId(const TShownDisplay& display);
    bool DeleteOldestOf(int64_t display, qint64 cutoffMs, int64_t limit, int64_t& deleted);
    std::optional<int64_t> WordId(const QString& word);
    QString Word(int64_t id);

    TDatabase m_db;
    QHash<QString, int64_t> m_displayIds; // "type\naddress\nname"
    QHash<QString, int64_t> m_wordIds;
    QHash<int64_t, QString> m_words;
};

// True for the statuses of a completed poll.
bool IsCompletedPoll(const TShownDisplay& display);

// A command-line time: ISO 8601 with or without a zone (local time without), or a date alone
// (its midnight). Nothing when the text is none of them.
std::optional<qint64> ParseHistoryTime(const QString& text);
// The time as ISO 8601 in local time with its offset ("2026-12-16T01:15:53.250+01:00").
QString HistoryTimeText(qint64 timeMs);

} // namespace pollara
