// The export workbook's life: its open, the rollover to the next file, its close and the
// close at shutdown, each a disk job on the saver's thread whose end is taken on this one.
#include "export/ExportController.h"
#include "export/ExportControllerParts.h"

#include "export/ExportSchedule.h"
#include "fieldcomm/ThreadHandOff.h"
#include "model/DateTime.h"
#include "model/FailureText.h"
#include "model/NumberText.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace pollara {

using namespace exportparts;

void TExportController::StartDiskJob(const std::shared_ptr<DiskJob>& job) {
    m_diskJob = job;
    emit StateChanged();
    m_saver.RunLater([job] { job->Work(); },
                     [this, job] { PostToThreadOf(this, [job] { job->End(); }); });
}

void TExportController::WaitFor(std::shared_ptr<DiskJob> job) {
    m_saver.WaitIdle();
    job->End();
}

QString TExportController::JournalPath() const {
    return DatabasePath(m_home);
}

bool TExportController::OpenJournal(QString& error) {
    if (m_journal.IsOpen()) return true;
    if (m_journal.Open(JournalPath())) return true;
    error = QStringLiteral("The export journal could not be opened: ") + m_journal.LastError();
    return false;
}

QString TExportController::FreePathBeside(const QString& path) {
    const QFileInfo file(path);
    for (int n = 2;; ++n) {
        const QString beside = file.dir().filePath(file.completeBaseName() +
                                                   QStringLiteral(" (%1).").arg(n) + file.suffix());
        if (!QFileInfo::exists(beside) && !m_journal.FindWorkbook(beside)) return beside;
    }
}

bool TExportController::OpenWorkbookAt(const QString& path, bool replace,
                                       const DisplaySnapshots& displays, OpenedWorkbook& opened,
                                       QString& error) {
    std::optional<int64_t> workbook = replace ? std::nullopt : m_journal.FindWorkbook(path);
    std::vector<TJournalSheet> sheets;
    if (workbook) {
        sheets = m_journal.Sheets(*workbook);
        m_journal.MarkClosed(*workbook, std::nullopt); // open again: never pruned while open
    } else
        workbook = m_journal.CreateWorkbook(path);
    if (!workbook) {
        error = QStringLiteral("The export journal could not keep the workbook: ") +
                m_journal.LastError();
        return false;
    }
    opened.Id = *workbook;
    opened.Path = path;
    PendingExport& pending = opened.Sheets;
    for (const TJournalSheet& sheet : sheets) {
        pending.Names << sheet.Name;
        opened.SheetNextRows.push_back(sheet.NextRow);
    }
    // Every display has its sheet; a continued sheet goes on where it stopped.
    for (const auto& [display, fields] : displays) {
        int position = SheetPosition(fields.DisplayAddress, pending);
        if (position < 0) {
            AddSheet(fields, pending);
            position = int(pending.Names.size() + pending.NewNames.size()) - 1;
        }
        const int next =
            position < int(sheets.size()) ? sheets[size_t(position)].NextRow : kFirstDataRow;
        pending.NextRows.emplace_back(display, next);
    }
    return CommitToJournal(opened.Id, pending, error);
}

void TExportController::Adopt(OpenedWorkbook& opened) {
    m_workbookId = opened.Id;
    m_path = opened.Path;
    m_sheetNextRows = opened.SheetNextRows;
    Apply(opened.Sheets);
}

std::shared_ptr<TExportController::DiskJob> TExportController::StartOpen() {
    if (FileOpen() || m_diskJob) return nullptr;
    const QString name = FileName.trimmed();
    const QString problem = FileNameProblem(name);
    if (!problem.isEmpty()) {
        m_prompts.Information(problem);
        return nullptr;
    }
    m_rollover = ParseRollover(m_settings.ExportRollover).value_or(TRollover{});
    m_period = RolloverPeriod(m_rollover, Now());
    const QString fileName = RolloverFileName(name, m_rollover, m_period.Start);
    const QString path = ExportFilePath(fileName);
    bool replace = Existing == TExistingWorkbook::Replace;
    if (Existing == TExistingWorkbook::Ask) {
        // The old file is replaced by the first save in one step, so that it survives a save
        // that fails.
        if (QFileInfo::exists(path) &&
            !m_prompts.ConfirmYes(QStringLiteral("The file ") + fileName +
                                  exporttext::FileExtension +
                                  QStringLiteral(" already exists.  If you use this name, the old "
                                                 "file will be deleted first and then re-created.  "
                                                 "Do you still want to use this file name?")))
            return nullptr;
        replace = true;
    }
    m_opening = true;
    m_name = name;
    // The displays keep their places while their sheets are made.
    emit FileOpenChanged(true);
    auto opened = std::make_shared<OpenedWorkbook>();
    auto job = std::make_shared<DiskJob>();
    job->Work = [this, opened, path, replace, displays = Snapshots(),
                 keepUnknown = Existing == TExistingWorkbook::Continue] {
        try {
            // The journal's connection is the journal thread's while it commits.
            m_journalThread.WaitIdle();
            if (!OpenJournal(opened->Error)) return;
            QString free = path;
            // A workbook the journal does not hold cannot be continued: it is kept as it is.
            if (keepUnknown && QFileInfo::exists(path) && !m_journal.FindWorkbook(path))
                free = FreePathBeside(path);
            // Rows the file at `path` never got are still to be written there (as the
            // shutdown promised): the new workbook goes beside it instead of replacing them.
            if (replace && m_journal.HoldsUnsavedRows(path)) {
                free = FreePathBeside(path);
                opened->Note = QStringLiteral("The export file ") + QDir::toNativeSeparators(path) +
                               QStringLiteral(" still has rows to be saved; the new workbook is ") +
                               QDir::toNativeSeparators(free) + QStringLiteral(".");
            }
            if (!OpenWorkbookAt(free, replace, displays, *opened, opened->Error)) return;
            opened->Opened = true;
            opened->Saved =
                SaveJournalWorkbook(JournalPath(), opened->Id, opened->Path, opened->SaveError);
        } catch (const std::exception& failure) {
            opened->Error = Message(failure);
        }
    };
    job->Finish = [this, opened] { FinishOpen(*opened); };
    StartDiskJob(job);
    return job;
}

void TExportController::FinishOpen(OpenedWorkbook& opened) {
    m_diskJob.reset();
    m_opening = false;
    ShowWarnings(opened.Sheets);
    if (!opened.Note.isEmpty()) LogError(opened.Note);
    if (!opened.Saved) {
        emit FileOpenChanged(false);
        emit StateChanged();
        if (!opened.Opened)
            m_prompts.Warning(QStringLiteral("An error occurred while trying to open the Excel "
                                             "spreadsheet for exporting data: ") +
                              opened.Error + QStringLiteral(": "));
        else
            m_prompts.Warning(
                QStringLiteral("An error occurred while trying to save the initial file: ") +
                opened.SaveError + QStringLiteral("  The file is NOT available for exporting."));
        return;
    }
    Adopt(opened);
    m_timer.start();
    emit StateChanged();
    SwitchAutoExportOn();
}

bool TExportController::OpenExportFile() {
    if (m_diskJob) WaitFor(m_diskJob);
    if (FileOpen()) return true;
    const std::shared_ptr<DiskJob> job = StartOpen();
    if (!job) return false;
    WaitFor(job);
    return FileOpen();
}

void TExportController::CheckRollover() {
    if (!FileOpen() || m_rolling) return;
    const QDateTime now = Now();
    // A sheet close to the spreadsheet's row limit rolls the workbook over by itself, the
    // next one named as a shift's would be, after the time of the rollover.
    const bool full = std::any_of(m_sheetNextRows.begin(), m_sheetNextRows.end(),
                                  [](int next) { return next > kMaxSheetRows - kFullSheetMargin; });
    const bool boundary = m_rollover.On() && now >= m_period.End;
    if (!full && !boundary) return;
    const TRolloverPeriod next = boundary ? RolloverPeriod(m_rollover, now) : m_period;
    const QString path = ExportFilePath(
        boundary ? RolloverFileName(m_name, m_rollover, next.Start)
                 : RolloverFileName(m_name, TRollover{TRollover::Kind::Shifts, {}}, now));
    if (!boundary)
        LogError(
            QStringLiteral("A sheet of the export file ") + QDir::toNativeSeparators(m_path) +
            QStringLiteral(" is close to the spreadsheet's row limit; the export goes on in ") +
            QDir::toNativeSeparators(path) + QStringLiteral("."));
    // The next workbook is kept in the journal on its thread, behind the commits before it;
    // the rows of the exports meanwhile go to the old one.
    auto rolling = std::make_shared<Rolling>();
    rolling->Opened = std::make_shared<OpenedWorkbook>();
    rolling->Next = next;
    m_rolling = rolling;
    m_journalThread.RunLater(
        [this, rolling, path, displays = Snapshots(), closing = *m_workbookId, current = m_path,
         closedMs = QDateTime::currentMSecsSinceEpoch()] {
            OpenedWorkbook& opened = *rolling->Opened;
            if (OpenJournal(opened.Error)) {
                QString free = path;
                if (free == current || (QFileInfo::exists(free) && !m_journal.FindWorkbook(free)))
                    free = FreePathBeside(free);
                opened.Opened = OpenWorkbookAt(free, false, displays, opened, opened.Error);
                if (opened.Opened) m_journal.MarkClosed(closing, closedMs);
            }
            rolling->Done = true;
        },
        [this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // The export the rollover held back follows at once.
                    if (m_rolling && m_rolling->Done) Tick();
                },
                Qt::QueuedConnection);
        });
}

void TExportController::TakeRollover() {
    if (!m_rolling || !m_rolling->Done) return;
    const std::shared_ptr<Rolling> rolling = std::exchange(m_rolling, nullptr);
    OpenedWorkbook& opened = *rolling->Opened;
    const TRolloverPeriod& next = rolling->Next;
    if (!opened.Opened) {
        // The rows keep going to the old workbook; the next tick tries again.
        LogError(opened.Error);
        return;
    }
    ShowWarnings(opened.Sheets);
    if (!FileOpen()) {
        // Closed meanwhile: the next workbook is only written.
        SaveLater(opened.Id, opened.Path, kSaveFailure);
        return;
    }
    FinishCommits(); // the old workbook's commits before the rollover end first
    const int64_t closing = *m_workbookId;
    const QString closingPath = m_path;
    Adopt(opened);
    m_period = next;
    SaveLater(closing, closingPath, kSaveFailure);
    SaveLater(*m_workbookId, m_path, kSaveFailure);
}

bool TExportController::CloseExportFile() {
    if (m_diskJob) WaitFor(m_diskJob);
    if (!FileOpen()) return true;
    if (!m_prompts.ConfirmYes(exporttext::CloseQuestion)) return false;
    WaitFor(StartClose(QStringLiteral("An error occurred while trying to close the export file: "),
                       QStringLiteral("  The file is still open for exporting.")));
    return !FileOpen();
}

QString TExportController::ShutdownFailureSuffix() const {
    return QStringLiteral("  The exported rows are kept in ") +
           QDir::toNativeSeparators(JournalPath()) + QStringLiteral(" and are written to ") +
           QDir::toNativeSeparators(m_path) + QStringLiteral(" when the program starts again.");
}

bool TExportController::CloseAtShutdown(const QString& failurePrefix) {
    if (m_diskJob) WaitFor(m_diskJob);
    if (!FileOpen()) return true;
    if (m_autoExportOn) SwitchAutoExportOff();
    WaitFor(StartClose(failurePrefix, ShutdownFailureSuffix()));
    return !FileOpen();
}

void TExportController::CloseAtShutdownLater(const QString& failurePrefix,
                                             std::function<void()> closed) {
    if (m_diskJob) {
        // An open or a close from the group is under way: shutdown follows it.
        m_diskJob->Finish = [this, finish = std::move(m_diskJob->Finish), failurePrefix,
                             closed = std::move(closed)]() mutable {
            finish();
            CloseAtShutdownLater(failurePrefix, std::move(closed));
        };
        return;
    }
    if (!FileOpen()) {
        closed();
        return;
    }
    if (m_autoExportOn) SwitchAutoExportOff();
    const std::shared_ptr<DiskJob> job = StartClose(failurePrefix, ShutdownFailureSuffix());
    job->Finish = [finish = std::move(job->Finish), closed = std::move(closed)] {
        finish();
        closed();
    };
}

std::shared_ptr<TExportController::DiskJob>

TExportController::StartClose(const QString& failurePrefix, const QString& failureSuffix) {
    // The last save is the close's. When it fails the workbook stays open and the automatic
    // export goes on: nothing exported is lost, the journal holds it.
    auto saved = std::make_shared<std::pair<bool, QString>>(false, QString());
    auto job = std::make_shared<DiskJob>();
    job->Work = [this, saved, work = SaveWork(*m_workbookId, m_path), database = JournalPath(),
                 workbook = *m_workbookId,
                 closedMs = [] { return QDateTime::currentMSecsSinceEpoch(); }] {
        // The commits of the exports before the close are in the file.
        m_journalThread.WaitIdle();
        saved->first = work(saved->second);
        if (saved->first) {
            // The journal keeps its rows for a while after the close, then prunes them.
            TExportJournal journal;
            if (journal.Open(database)) journal.MarkClosed(workbook, closedMs());
        }
    };
    job->Finish = [this, saved, failurePrefix, failureSuffix] {
        FinishClose(saved->first, saved->second, failurePrefix, failureSuffix);
    };
    m_committedWhileClosing = false;
    StartDiskJob(job);
    return job;
}

void TExportController::FinishClose(bool saved, const QString& error, const QString& failurePrefix,
                                    const QString& failureSuffix) {
    m_diskJob.reset();
    if (!saved) {
        emit StateChanged();
        LogError(QStringLiteral("The export file ") + QDir::toNativeSeparators(m_path) +
                 QStringLiteral(" could not be saved: ") + error);
        m_prompts.Warning(failurePrefix + error + failureSuffix);
        return;
    }
    TakeRollover(); // a next workbook kept meanwhile is saved too
    PruneJournal();
    if (std::exchange(m_committedWhileClosing, false))
        SaveLater(*m_workbookId, m_path, kSaveFailure);
    if (m_autoExportOn) SwitchAutoExportOff();
    m_timer.stop();
    m_failingPaths.removeAll(m_path);
    m_workbookId.reset();
    m_path.clear();
    m_sheetNames.clear();
    m_sheetNextRows.clear();
    emit FileOpenChanged(false);
    emit StateChanged();
}

TWorkbookSnapshot TExportController::JournalWorkbook() {
    TWorkbookSnapshot workbook;
    int64_t revision = 0;
    m_journalThread.WaitIdle();
    FinishCommits();
    if (m_workbookId) m_journal.Render(*m_workbookId, workbook, revision);
    return workbook;
}

} // namespace pollara
