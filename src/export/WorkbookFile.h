#pragma once
// Writing the export workbook to disk as an .xlsx file, and the thread that does it while the
// program goes on.
#include "export/Workbook.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace pollara {

// Writes the workbook as a temporary file beside `path` and renames it over `path`, so that
// the file at `path` is always either the previous workbook or the new one, whole. Creates
// the folder when it is missing. False with the reason when it did not save.
bool SaveWorkbookFile(const TWorkbookSnapshot& workbook, const QString& path, QString& error);

// A workbook handed to the writer a sheet at a time and, within a sheet, a row at a time in
// row order, so that it never needs to be in memory as a whole.
class TWorkbookSource {
  public:
    virtual ~TWorkbookSource() = default;
    virtual int SheetCount() = 0;
    // The sheet's name and column formats; false with `error` when it cannot be read.
    virtual bool Sheet(int index, QString& name, std::map<int, TColumnFormat>& columns,
                       QString& error) = 0;
    // Hands each row of the sheet (its one-based number, ascending) to `each`, stopping when
    // it returns false; false with `error` when the rows cannot be read (or `each` stopped).
    virtual bool Rows(int index, const std::function<bool(int, const TSheetRow&)>& each,
                      QString& error) = 0;
};
// Saves the workbook the source hands over (as the snapshot's SaveWorkbookFile does).
bool SaveWorkbookFile(TWorkbookSource& source, const QString& path, QString& error);

// A sheet of a plain list: bold headings in row 1, then one row of cells per entry.
struct TPlainSheet {
    QString Name;
    QStringList Headings;
    std::vector<std::vector<TCell>> Rows;
};
// Saves sheets of plain lists as one workbook (as SaveWorkbookFile does).
bool SaveSheetsWorkbook(const std::vector<TPlainSheet>& sheets, const QString& path,
                        QString& error);

// The spreadsheet's number format that shows a date or a time as the Qt format `format`
// does ("M/d/yy" -> "m/d/yy", "h:mm:ss AP" -> "h:mm:ss AM/PM").
QString SpreadsheetNumberFormat(const QString& format);

// One save: writes the workbook at its path; false with the reason.
using TSaveWork = std::function<bool(QString& error)>;

// Saves workbooks one after the other on a thread of its own. A save asked for while another
// runs waits; a newer one for the same path replaces a waiting one (it holds everything the
// older one held).
class TWorkbookSaver : public QObject {
    Q_OBJECT
  public:
    TWorkbookSaver();
    // Finishes the running and the waiting saves first.
    ~TWorkbookSaver() override;

    // Queues the save and returns at once; SaveFinished tells how it went. `failurePrefix`
    // is handed back with a failure, for the message.
    void SaveLater(const QString& path, TSaveWork work, const QString& failurePrefix);
    void SaveLater(TWorkbookSnapshot workbook, const QString& path, const QString& failurePrefix);
    // Waits for the queued saves, then saves on the calling thread.
    bool SaveNow(const TSaveWork& work, QString& error);
    bool SaveNow(const TWorkbookSnapshot& workbook, const QString& path, QString& error);
    // Queues other disk work behind the saves: `task` runs on the saver's thread in its turn
    // and is never replaced; `done` follows there once the saver counts it finished (Busy()
    // no longer counts it). Nothing is emitted for it.
    void RunLater(std::function<void()> task, std::function<void()> done);
    // Blocks until no save runs or waits.
    void WaitIdle();
    bool Busy() const;

  signals:
    // Emitted on the saver's thread after each background save; `error` is empty on success.
    void SaveFinished(const QString& path, const QString& failurePrefix, const QString& error);

  private:
    struct Job {
        QString Path;
        TSaveWork Work;
        QString FailurePrefix;
        std::function<void()> Task; // set: other disk work, not a save
        std::function<void()> Done; // after Task
    };
    void Run();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Job> m_waiting;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace pollara
