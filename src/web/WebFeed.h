#pragma once
// What the web page shows live, handed from the lines to the server's threads. The poll
// thread publishes one snapshot at the end of every pass and the message send thread every
// frame; both only swap a pointer under a short lock and wake the waiting streams, so the
// lines never wait for a browser. The JSON the pages read is built once per snapshot, on the
// first server thread that asks for it.
#include "publishing/PassListeners.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace pollara {

// One row of the live grid, its cells as the window's grid shows them.
struct TWebGridRow {
    int Type = 0;
    QString Address;
    QString Name;
    QStringList Values; // the value columns of the display's type
    QString Status;
    QString Detail;
    QString LastPoll;      // ISO 8601, local time; empty before the first poll
    qint64 LastPollMs = 0; // since 1970 UTC; 0 before the first poll
    bool Active = false;
    bool Failed = false; // the window shows "Comm. Failed"
};

// The value columns' headings of one display type, as the grid's.
struct TWebGridType {
    QString Label; // "Counting", ...
    QStringList Headings;
    QList<bool> Left; // a column the grid aligns left (the others: right)
};

struct TWebGrid {
    std::vector<TWebGridType> Types; // by type index
    std::vector<TWebGridRow> Rows;   // in type order, as the grid lists them
};

// Made on the poll thread at the end of a pass, from the displays as they stand.
using TWebGridMaker = std::function<TWebGrid()>;

// The two lines a message display was last sent.
struct TWebMessageRow {
    QString Address;
    QString Name;
    QString TopLine;
    QString BottomLine;
    QString Time; // ISO 8601, local time
    bool Sent = false;
};

class TWebFeed {
  public:
    TWebFeed() = default;
    ~TWebFeed();
    TWebFeed(const TWebFeed&) = delete;
    TWebFeed& operator=(const TWebFeed&) = delete;

    // Hears every pass of `listeners` until Detach(); `maker` (may be empty) makes the grid.
    void Attach(TPassListeners& listeners, TWebGridMaker maker);
    void Detach();

    // On the poll thread: the pass and the grid as it ended.
    void PublishPass(const TPassResultPtr& pass, std::shared_ptr<const TWebGrid> grid);
    // On the message send thread: a frame built for a display (sent or not).
    void PublishMessage(const QString& address, const QString& topLine, const QString& bottomLine,
                        bool sent);
    // The names the message displays are shown with, by address.
    void SetMessageNames(std::map<QString, QString> names);
    std::map<QString, QString> MessageNames() const;

    // What the pages read; built on first demand after each change.
    struct TFrame {
        uint64_t Serial = 0; // grows with every change
        QByteArray GridJson; // {"pass", "time", "types": [...], "rows": [...]}
        QByteArray PassJson; // {"pass", "time", "displays": [...]}: `poll --format jsonl`'s line
        QByteArray MessagesJson; // [{"address", "name", "top", "bottom", "time", "sent"}]
    };
    std::shared_ptr<const TFrame> Latest();
    // Blocks until something newer than `serial` is there (returned), `timeoutMs` passes or
    // the feed is closed (null).
    std::shared_ptr<const TFrame> WaitNewer(uint64_t serial, int timeoutMs);
    // Wakes and ends every wait, for the server's stop.
    void Close();
    void Reopen();

    // The latest pass and grid, for the metrics.
    TPassResultPtr LatestPass() const;
    std::shared_ptr<const TWebGrid> LatestGrid() const;

  private:
    mutable std::mutex m_lock; // guards the fields below; held for a pointer swap
    std::condition_variable m_changed;
    uint64_t m_serial = 0;
    bool m_closed = false;
    TPassResultPtr m_pass;
    std::shared_ptr<const TWebGrid> m_grid;
    std::map<QString, TWebMessageRow> m_messages;
    std::map<QString, QString> m_messageNames;

    std::mutex m_buildLock; // one builder at a time
    std::shared_ptr<const TFrame> m_built;

    TPassListeners* m_listeners = nullptr;
    int m_listenerId = 0;
};

} // namespace pollara
