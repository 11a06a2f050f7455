#pragma once
// What the export controller's files share: the records of an export under way and of an
// open or close of the workbook, and small helpers. Only the controller's own files include it.
#include "export/ExportController.h"

#include <exception>
#include <functional>

namespace pollara {

namespace exportparts {

// A background save that failed ("%1" the reason).
inline const QString kSaveFailure =
    QStringLiteral("An error occurred while trying to save the export file: %1");

inline QString Message(const std::exception& failure) {
    return QString::fromLocal8Bit(failure.what());
}

// Counts an export under way for as long as it lives.
class ExportRunning {
  public:
    ExportRunning(int& count, std::function<void()> changed)
        : m_count(count), m_changed(std::move(changed)) {
        ++m_count;
        m_changed();
    }
    ~ExportRunning() {
        --m_count;
        m_changed();
    }

  private:
    int& m_count;
    std::function<void()> m_changed;
};

} // namespace exportparts

// An open or a close of the workbook: its disk work, then what follows on the controller's
// thread, once, whether the job's report arrives or someone waited for it.
struct TExportController::DiskJob {
    std::function<void()> Work;   // on the saver's thread
    std::function<void()> Finish; // on the controller's thread
    bool Finished = false;        // touched on the controller's thread only
    void End() {
        if (Finished) return;
        Finished = true;
        Finish();
    }
};

// One export's commit on the journal's thread, and what follows it on the controller's.
struct TExportController::Commit {
    int64_t Workbook = 0;
    QString Path;
    uint64_t Generation = 0;
    // The sheets and their next rows before this export reserved its own.
    QStringList NamesBefore;
    std::vector<int> NextRowsBefore;
    std::optional<TExportKind> Report;
    int Rows = 0;
    QDateTime When;
    bool Save = false;
    QString Failure;
    // Set on the journal's thread before Done.
    bool Ok = false;
    QString Error;
    std::atomic<bool> Done{false};
};

// One export's rows and sheets before they are committed, and what follows the commit.
struct TExportController::PendingExport {
    QStringList Names; // the workbook's sheets before this export, by position
    TJournalBatch Batch;
    QStringList NewNames;
    std::vector<std::pair<TTarsaSeriesDisplay*, int>> NextRows;
    QStringList Warnings; // not shown yet
};

// A workbook kept in the journal by an open, before it becomes the one exported to.
struct TExportController::OpenedWorkbook {
    int64_t Id = 0;
    QString Path;
    std::vector<int> SheetNextRows; // of the sheets the journal held, by position
    PendingExport Sheets;           // every display's sheet and where its next row goes
    bool Opened = false;
    QString Error; // why it did not open
    bool Saved = false;
    QString SaveError; // why its first save failed
    QString Note;      // for the error log: why it went to another path
};

// A rollover's next workbook, kept on the journal's thread.
struct TExportController::Rolling {
    std::shared_ptr<OpenedWorkbook> Opened;
    TRolloverPeriod Next;
    std::atomic<bool> Done{false};
};

} // namespace pollara
