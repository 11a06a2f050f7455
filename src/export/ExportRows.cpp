// The rows of an export: each display's sheet and next row, committed to the journal
// before the export reports them.
#include "export/ExportController.h"
#include "export/ExportControllerParts.h"

#include "export/ExportSchedule.h"
#include "model/DateTime.h"
#include "model/FailureText.h"
#include "model/NumberText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <chrono>
#include <thread>

#include <algorithm>
#include <utility>

namespace pollara {

using namespace exportparts;

namespace {
// At shutdown a commit that meets a busy database gives up after this long.
constexpr qint64 kStoppingCommitMs = 15000;
} // namespace

TExportController::PendingExport TExportController::NewExport() const {
    PendingExport pending;
    pending.Names = m_sheetNames;
    return pending;
}

TExportController::DisplaySnapshots TExportController::Snapshots() const {
    DisplaySnapshots displays;
    for (const TAcqDisplayList& list : m_displays)
        for (const auto& display : list)
            displays.emplace_back(display.get(), display->Snapshot());
    return displays;
}

void TExportController::ShowWarnings(PendingExport& pending) {
    for (const QString& warning : std::exchange(pending.Warnings, {}))
        m_prompts.Warning(warning);
}

int TExportController::SheetPosition(const QString& name, const PendingExport& pending) const {
    for (qsizetype i = 0; i < pending.Names.size(); ++i)
        if (pending.Names[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
    for (qsizetype i = 0; i < pending.NewNames.size(); ++i)
        if (pending.NewNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return int(pending.Names.size() + i);
    return -1;
}

int TExportController::SheetNextRow(int position, const PendingExport& pending) const {
    int next =
        position < int(m_sheetNextRows.size()) ? m_sheetNextRows[size_t(position)] : kFirstDataRow;
    for (const TJournalBatch::Row& row : pending.Batch.Rows)
        if (row.Sheet == position) next = std::max(next, row.NextRow);
    return next;
}

void TExportController::AddSheet(const TTarsaSeriesDisplayFields& display, PendingExport& pending) {
    const int position = int(pending.Names.size() + pending.NewNames.size());
    TWorkbook scratch;
    TWorksheet& sheet = scratch.Sheet(0);
    try {
        WriteSheetHeader(display, sheet);
    } catch (const std::exception& failure) {
        pending.Warnings << FailureText(
            QStringLiteral("An error occurred while trying to initialize a worksheet: "),
            Message(failure), false);
    }
    TSheetData header = sheet.Data();
    // A header that failed before naming the sheet leaves the scratch name, which may be taken.
    if (SheetPosition(header.Name, pending) >= 0)
        header.Name = QStringLiteral("Sheet%1").arg(position + 1);
    pending.NewNames << header.Name;
    pending.Batch.Sheets.push_back({position, std::move(header), kFirstDataRow});
}

bool TExportController::CommitToJournal(int64_t workbook, const PendingExport& pending,
                                        QString& error) {
    if (!pending.Batch.Empty() && !m_journal.Commit(workbook, pending.Batch)) {
        error = QStringLiteral("the rows could not be kept in the export journal: ") +
                m_journal.LastError();
        return false;
    }
    return true;
}

void TExportController::Apply(const PendingExport& pending) {
    m_sheetNames = pending.Names + pending.NewNames;
    m_sheetNextRows.resize(size_t(m_sheetNames.size()), kFirstDataRow);
    for (const TJournalBatch::Row& row : pending.Batch.Rows)
        m_sheetNextRows[size_t(row.Sheet)] =
            std::max(m_sheetNextRows[size_t(row.Sheet)], row.NextRow);
    for (const auto& [display, next] : pending.NextRows) {
        std::lock_guard lock(display->FieldLock);
        display->ExportRow = next;
    }
}

void TExportController::CommitLater(PendingExport& pending, std::optional<TExportKind> report,
                                    int rows, bool save, const QString& failure) {
    auto commit = std::make_shared<Commit>();
    commit->Workbook = *m_workbookId;
    commit->Path = m_path;
    commit->Generation = m_commitGeneration;
    commit->NamesBefore = m_sheetNames;
    commit->NextRowsBefore = m_sheetNextRows;
    commit->Report = report;
    commit->Rows = rows;
    commit->When = Now();
    commit->Save = save;
    commit->Failure = failure;
    // The rows are placed now, so the next export goes after them before this one is kept.
    Apply(pending);
    // The close's save may not hold these rows: the file is saved again after it.
    if (m_diskJob && FileOpen()) m_committedWhileClosing = true;
    m_commits.push_back(commit);
    emit StateChanged();
    m_journalThread.RunLater(
        [this, commit, batch = std::move(pending.Batch)] {
            commit->Ok =
                CommitOnJournalThread(commit->Workbook, batch, commit->Generation, commit->Error);
            commit->Done = true;
        },
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { FinishCommits(); }, Qt::QueuedConnection);
        });
}

bool TExportController::CommitOnJournalThread(int64_t workbook, const TJournalBatch& batch,
                                              uint64_t generation, QString& error) {
    if (batch.Empty()) return true;
    if (generation == m_failedGeneration) {
        error = QStringLiteral("the rows of an export before it could not be kept");
        return false;
    }
    if (!OpenJournal(error)) {
        m_failedGeneration = generation;
        return false;
    }
    // Another program holding the database makes the commit wait, never skips it; only at
    // shutdown does it give up after a while.
    QElapsedTimer stopping;
    for (int tries = 1;; ++tries) {
        if (m_journal.Commit(workbook, batch)) return true;
        if (!m_journal.LastFailureWasBusy()) break;
        if (m_stopping) {
            if (!stopping.isValid()) stopping.start();
            if (stopping.elapsed() > kStoppingCommitMs) break;
        }
        if (tries == 1) {
            const QString note = QStringLiteral("The database is busy; the exported rows are "
                                                "kept as soon as it is free: ") +
                                 m_journal.LastError();
            QMetaObject::invokeMethod(
                this, [this, note] { LogError(note); }, Qt::QueuedConnection);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    m_failedGeneration = generation;
    error = QStringLiteral("the rows could not be kept in the export journal: ") +
            m_journal.LastError();
    return false;
}

void TExportController::FinishCommits() {
    while (!m_commits.empty() && m_commits.front()->Done) {
        const std::shared_ptr<Commit> commit = m_commits.front();
        m_commits.pop_front();
        FinishCommit(*commit);
    }
    emit StateChanged();
}

void TExportController::FinishCommit(Commit& commit) {
    if (commit.Ok) {
        // The rows are kept: only now is the export reported.
        if (commit.Report) emit ExportsWritten(*commit.Report, commit.Rows, commit.When);
        if (commit.Save) SaveLater(commit.Workbook, commit.Path, commit.Failure);
        return;
    }
    // The first failure of its generation gives the rows it placed back; the exports behind it
    // failed with it.
    if (commit.Generation == m_commitGeneration) {
        ++m_commitGeneration;
        if (m_workbookId == commit.Workbook) {
            m_sheetNames = commit.NamesBefore;
            m_sheetNextRows = commit.NextRowsBefore;
        }
    }
    m_prompts.Warning(commit.Failure.arg(commit.Error));
}

bool TExportController::AddRow(TExportKind kind, TTarsaSeriesDisplay& display,
                               PendingExport& pending) {
    try {
        const TTarsaSeriesDisplayFields fields = display.Snapshot();
        // While acquisition is paused the poll thread keeps stamping the display it stopped on
        // with the current time; no display has been read for this row then.
        const bool read = fields.LastPollTime != 0 && !AcquisitionPaused();
        const QDateTime when = read ? FromDateTime(fields.LastPollTime) : Now();
        int position = SheetPosition(fields.DisplayAddress, pending);
        int row = fields.ExportRow;
        // A row already written by this export for a display of the same address.
        for (const auto& [other, next] : pending.NextRows)
            if (other == &display) row = next;
        if (position < 0) {
            AddSheet(fields, pending);
            ShowWarnings(pending);
            position = int(pending.Names.size() + pending.NewNames.size()) - 1;
            row = kFirstDataRow;
        }
        // Displays of one address share its sheet: a row never takes the place of another's.
        row = std::max(row, SheetNextRow(position, pending));
        TSheetRow cells = DisplayRow(kind, fields, read, when);
        if (row < 1 || row > kMaxSheetRows)
            throw TWorkbookError(
                QStringLiteral("The sheet %1 is full.").arg(fields.DisplayAddress));
        // A blank row follows every reset export.
        const int next = row + (kind == TExportKind::OnReset ? 2 : 1);
        pending.Batch.Rows.push_back({position, row, std::move(cells), next});
        pending.NextRows.emplace_back(&display, next);
        return true;
    } catch (const std::exception& failure) {
        m_prompts.Warning(QStringLiteral("An error occurred while trying to export data for a "
                                         "specific display: ") +
                          Message(failure) + QStringLiteral(": "));
        return false;
    }
}

bool TExportController::ExportDisplayRowAtLastPoll(TExportKind kind, TTarsaSeriesDisplay& display) {
    if (!FileOpen()) return false;
    TakeRollover();
    CheckRollover();
    PendingExport pending = NewExport();
    if (!AddRow(kind, display, pending)) return false;
    CommitLater(pending, std::nullopt, 1, false,
                QStringLiteral("An error occurred while trying to export data for a specific "
                               "display: %1: "));
    return true;
}

int TExportController::ExportAllDisplays(TExportKind kind, const QString& saveFailure) {
    if (!FileOpen()) return 0;
    TakeRollover();
    CheckRollover();
    PendingExport pending = NewExport();
    int rows = 0;
    for (TAcqDisplayList& list : m_displays)
        for (auto& display : list)
            if (AddRow(kind, *display, pending)) ++rows;
    // Reported, and the workbook saved, once the rows are kept.
    CommitLater(pending, kind, rows, true, saveFailure);
    return rows;
}

void TExportController::ExportNowClick() {
    if (!ExportNowEnabled()) return;
    m_manualExportRunning = true;
    {
        ExportRunning running(m_exportsRunning, [this] { emit StateChanged(); });
        try {
            ExportAllDisplays(
                TExportKind::Manual,
                QStringLiteral("An error occurred while trying to export data: %1: "));
        } catch (const std::exception& failure) {
            m_prompts.Warning(QStringLiteral("An error occurred while trying to export data: ") +
                              Message(failure) + QStringLiteral(": "));
        }
        m_manualExportRunning = false;
    }
}

void TExportController::GridExportClick(TTarsaSeriesDisplay& display) {
    if (!FileOpen()) {
        m_prompts.Information(exporttext::NoFileForExport);
        return;
    }
    // "DE: Exporting" while the row is written, as for a reset.
    ExportRunning running(m_exportsRunning, [this] { emit StateChanged(); });
    ExportDisplayRowAtLastPoll(TExportKind::Manual, display);
}

void TExportController::ExportBeforeReset(TTarsaSeriesDisplay& display) {
    if (ExportOnResetInForce()) ExportDisplayRowAtLastPoll(TExportKind::OnReset, display);
}

void TExportController::SetResetRunning(bool running) {
    if (m_resetRunning == running) return;
    m_resetRunning = running;
    emit StateChanged();
}

void TExportController::SetIncludeUserValue(TTarsaSeriesDisplay& display, bool include) {
    {
        std::lock_guard lock(display.FieldLock);
        display.IncludeUserDefinedInExport = include;
    }
    MarkEnvironmentChanged();
}

} // namespace pollara
