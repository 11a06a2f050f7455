#pragma once
// Writing the export workbook to disk as an .xlsx file, and the thread that does it while the
// program goes on.
#include "export/Workbook.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace pollara {

// Writes the workbook as a temporary file beside `path` and renames it over `path`, so that
// the file at `path` is always either the previous workbook or the new one, whole. Creates
// the folder when it is missing. False with the reason when it did not save.
bool SaveWorkbookFile(const TWorkbookSnapshot& workbook, const QString& path, QString& error);

// Saves workbooks one after the other on a thread of its own. A save asked for while another
// runs waits; a newer one replaces a waiting one (it holds everything the older one held).
class TWorkbookSaver : public QObject {
    Q_OBJECT
public:
    TWorkbookSaver();
    // Finishes the running and the waiting save first.
    ~TWorkbookSaver() override;

    // Queues the save and returns at once; SaveFinished tells how it went. `failurePrefix`
    // is handed back with a failure, for the message.
    void SaveLater(TWorkbookSnapshot workbook, const QString& path, const QString& failurePrefix);
    // Waits for the queued saves, then saves on the calling thread.
    bool SaveNow(const TWorkbookSnapshot& workbook, const QString& path, QString& error);
    // Blocks until no save runs or waits.
    void WaitIdle();
    bool Busy() const;

signals:
    // Emitted on the saver's thread after each background save; `error` is empty on success.
    void SaveFinished(const QString& path, const QString& failurePrefix, const QString& error);

private:
    struct Job {
        TWorkbookSnapshot Workbook;
        QString Path;
        QString FailurePrefix;
    };
    void Run();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::optional<Job> m_waiting;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace pollara
