#pragma once
// Reads trends from the poll history on a thread of its own, so the window never waits for
// the disk: the window asks, the reader answers with Ready() on the asker's thread. A newer
// question replaces one still waiting (a plot being dragged asks many times).
#include "history/TrendSeries.h"

#include <QObject>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace pollara {

struct TTrendRequest {
    struct TSource {
        QString Address;
        QString Name;
        QString ValueName;
    };
    std::vector<TSource> Sources;
    qint64 FromMs = 0;
    qint64 ToMs = 0;
    int Columns = 1000;  // the plot's width in pixels
    uint64_t Number = 0; // set by Ask()
};

struct TTrendResult {
    uint64_t Number = 0;
    qint64 FromMs = 0;
    qint64 ToMs = 0;
    std::vector<TTrendSeries> Series;
    std::vector<THistoryStore::TKnownDisplay> Known; // every display recorded so far
    QString Error;
    // Where the kept history starts, when the range asks for more (retention, size bound).
    std::optional<qint64> KeptFromMs;
};

class TTrendReader : public QObject {
    Q_OBJECT
  public:
    explicit TTrendReader(const QString& home, QObject* parent = nullptr);
    ~TTrendReader() override;

    // Returns the request's number, which its Ready() carries.
    uint64_t Ask(TTrendRequest request);

    // Reads and decimates one request on the calling thread (the worker and the benchmark).
    static TTrendResult Read(THistoryStore& store, const TTrendRequest& request);

  signals:
    void Ready(const pollara::TTrendResult& result);

  private:
    void Run();

    const QString m_home;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::optional<TTrendRequest> m_waiting;
    uint64_t m_lastNumber = 0;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace pollara

Q_DECLARE_METATYPE(pollara::TTrendResult)
