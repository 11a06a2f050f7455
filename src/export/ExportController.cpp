#include "export/ExportController.h"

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

namespace {

const QString kRefusedFileNameCharacters = QStringLiteral("\"*,./:;<=>?[\\]|");
// A background save that failed ("%1" the reason).
const QString kSaveFailure =
    QStringLiteral("An error occurred while trying to save the export file: %1");

// Names that open a device instead of a file on the platforms the workbook travels to.
bool IsDeviceName(const QString& name) {
    static const QStringList plain = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
    const QString upper = name.toUpper();
    if (plain.contains(upper)) return true;
    return upper.size() == 4 &&
           (upper.startsWith(QLatin1String("COM")) || upper.startsWith(QLatin1String("LPT"))) &&
           upper[3] >= u'0' && upper[3] <= u'9';
}

QString Message(const std::exception& failure) {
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

} // namespace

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

TExportController::TExportController(TAcqDisplayLists& displays, TWindowSettings& settings,
                                     TPrompts& prompts, const QString& home, QObject* parent)
    : QObject(parent), m_displays(displays), m_settings(settings), m_prompts(prompts),
      m_home(home) {
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TExportController::Tick);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &TExportController::SaveUnsavedWorkbooks);
    connect(&m_saver, &TWorkbookSaver::SaveFinished, this, &TExportController::OnSaveFinished,
            Qt::QueuedConnection);
    SaveUnsavedWorkbooks();
}

TExportController::~TExportController() {
    // A save still under way finishes before the rows it writes go away.
    m_saver.WaitIdle();
    disconnect(&m_saver, nullptr, this, nullptr);
}

bool TExportController::FileNameKeyAccepted(QChar key) {
    return !kRefusedFileNameCharacters.contains(key);
}

QString TExportController::FileNameProblem(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return exporttext::NoFileName;
    const bool refused = std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) {
        return kRefusedFileNameCharacters.contains(c) || c.unicode() < 32 || c.unicode() == 127;
    });
    if (refused || trimmed.size() > kFileNameMaxLength || IsDeviceName(trimmed))
        return QStringLiteral("The name ") + trimmed +
               QStringLiteral(" cannot be used for the Excel spreadsheet.  A file name has at most "
                              "32 characters, none of them a control character or one of "
                              "\" * , . / : ; < = > ? [ \\ ] |, and is not the name of a device "
                              "such as CON or COM1.");
    return {};
}

QString TExportController::ExportFilePath(const QString& name) const {
    return QDir(m_home).filePath(exporttext::FolderName + u'/' + name.trimmed() +
                                 exporttext::FileExtension);
}

void TExportController::OpenFileClick() {
    if (m_diskJob) return;
    if (!FileOpen())
        StartOpen();
    else if (m_prompts.ConfirmYes(exporttext::CloseQuestion))
        StartClose(QStringLiteral("An error occurred while trying to close the export file: "),
                   QStringLiteral("  The file is still open for exporting."));
}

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

TSaveWork TExportController::SaveWork(int64_t workbook, const QString& path) const {
    return [database = JournalPath(), workbook, path](QString& error) {
        return SaveJournalWorkbook(database, workbook, path, error);
    };
}

void TExportController::SaveLater(int64_t workbook, const QString& path,
                                  const QString& failurePrefix) {
    m_saver.SaveLater(path, SaveWork(workbook, path), failurePrefix);
    emit StateChanged();
}

void TExportController::SaveUnsavedWorkbooks() {
    // The journal is looked at on the saver's thread, with a connection of its own; the saves
    // it finds wait behind it.
    m_saver.RunLater(
        [this, database = JournalPath()] {
            // Without a database nothing was ever exported; none is made just to look.
            if (!QFileInfo::exists(database)) return;
            TExportJournal journal;
            const auto report = [this](std::function<void()> step) {
                PostToThreadOf(this, std::move(step));
            };
            if (!journal.Open(database)) {
                report([this, error = QStringLiteral("The export journal could not be opened: ") +
                                      journal.LastError()] { LogError(error); });
                return;
            }
            const auto unsaved = journal.Unsaved();
            for (const auto& [workbook, path] : unsaved)
                m_saver.SaveLater(path, SaveWork(workbook, path), kSaveFailure);
            if (!unsaved.empty()) report([this] { emit StateChanged(); });
        },
        {});
}

bool TExportController::RolloverChanged(const QString& text) {
    if (FileOpen()) return false;
    const std::optional<TRollover> rollover = ParseRollover(text);
    if (!rollover) {
        m_prompts.Information(exporttext::BadRollover);
        return false;
    }
    const QString normal = pollara::RolloverText(*rollover);
    if (normal != m_settings.ExportRollover) {
        m_settings.ExportRollover = normal;
        MarkEnvironmentChanged();
    }
    emit StateChanged();
    return true;
}

QString TExportController::FreePathBeside(const QString& path) {
    const QFileInfo file(path);
    for (int n = 2;; ++n) {
        const QString beside = file.dir().filePath(file.completeBaseName() +
                                                   QStringLiteral(" (%1).").arg(n) + file.suffix());
        if (!QFileInfo::exists(beside) && !m_journal.FindWorkbook(beside)) return beside;
    }
}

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
    PendingExport Sheets; // every display's sheet and where its next row goes
    bool Opened = false;
    QString Error; // why it did not open
    bool Saved = false;
    QString SaveError; // why its first save failed
};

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
    for (const auto& [display, next] : pending.NextRows) {
        std::lock_guard lock(display->FieldLock);
        display->ExportRow = next;
    }
}

bool TExportController::CommitExport(PendingExport& pending, QString& error) {
    if (!CommitToJournal(*m_workbookId, pending, error)) return false;
    Apply(pending);
    // The close's save may not hold these rows: the file is saved again after it.
    if (m_diskJob && FileOpen()) m_committedWhileClosing = true;
    return true;
}

bool TExportController::OpenWorkbookAt(const QString& path, bool replace,
                                       const DisplaySnapshots& displays, OpenedWorkbook& opened,
                                       QString& error) {
    std::optional<int64_t> workbook = replace ? std::nullopt : m_journal.FindWorkbook(path);
    std::vector<TJournalSheet> sheets;
    if (workbook)
        sheets = m_journal.Sheets(*workbook);
    else
        workbook = m_journal.CreateWorkbook(path);
    if (!workbook) {
        error = QStringLiteral("The export journal could not keep the workbook: ") +
                m_journal.LastError();
        return false;
    }
    opened.Id = *workbook;
    opened.Path = path;
    PendingExport& pending = opened.Sheets;
    for (const TJournalSheet& sheet : sheets)
        pending.Names << sheet.Name;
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
            if (!OpenJournal(opened->Error)) return;
            QString free = path;
            // A workbook the journal does not hold cannot be continued: it is kept as it is.
            if (keepUnknown && QFileInfo::exists(path) && !m_journal.FindWorkbook(path))
                free = FreePathBeside(path);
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
    if (!FileOpen() || !m_rollover.On()) return;
    const QDateTime now = Now();
    if (now < m_period.End) return;
    const TRolloverPeriod next = RolloverPeriod(m_rollover, now);
    QString path = ExportFilePath(RolloverFileName(m_name, m_rollover, next.Start));
    if (QFileInfo::exists(path) && !m_journal.FindWorkbook(path)) path = FreePathBeside(path);
    OpenedWorkbook opened;
    QString error;
    if (!OpenWorkbookAt(path, false, Snapshots(), opened, error)) {
        // The rows keep going to the old workbook; the next tick tries again.
        LogError(error);
        return;
    }
    ShowWarnings(opened.Sheets);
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
    job->Work = [saved, work = SaveWork(*m_workbookId, m_path)] {
        saved->first = work(saved->second);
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
    if (std::exchange(m_committedWhileClosing, false))
        SaveLater(*m_workbookId, m_path, kSaveFailure);
    if (m_autoExportOn) SwitchAutoExportOff();
    m_timer.stop();
    m_failingPaths.removeAll(m_path);
    m_workbookId.reset();
    m_path.clear();
    m_sheetNames.clear();
    emit FileOpenChanged(false);
    emit StateChanged();
}

TWorkbookSnapshot TExportController::JournalWorkbook() {
    TWorkbookSnapshot workbook;
    int64_t revision = 0;
    if (m_workbookId) m_journal.Render(*m_workbookId, workbook, revision);
    return workbook;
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
    CheckRollover();
    PendingExport pending = NewExport();
    if (!AddRow(kind, display, pending)) return false;
    QString error;
    if (CommitExport(pending, error)) return true;
    m_prompts.Warning(QStringLiteral("An error occurred while trying to export data for a "
                                     "specific display: ") +
                      error + QStringLiteral(": "));
    return false;
}

int TExportController::ExportAllDisplays(TExportKind kind, const QString& saveFailure) {
    if (!FileOpen()) return 0;
    CheckRollover();
    PendingExport pending = NewExport();
    int rows = 0;
    for (TAcqDisplayList& list : m_displays)
        for (auto& display : list)
            if (AddRow(kind, *display, pending)) ++rows;
    QString error;
    if (!CommitExport(pending, error)) {
        m_prompts.Warning(saveFailure.arg(error));
        return 0;
    }
    // The rows are kept: only now is the export reported.
    emit ExportsWritten(kind, rows);
    SaveLater(*m_workbookId, m_path, saveFailure);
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

void TExportController::ExportStartStopClick() {
    if (m_autoExportOn)
        SwitchAutoExportOff();
    else if (FileOpen())
        SwitchAutoExportOn();
}

void TExportController::SwitchAutoExportOn() {
    try {
        const std::optional<QTime> start = ParseStartTime(m_settings.ExportStartTime);
        if (!start) {
            m_prompts.Information(exporttext::BadStartTime);
            return;
        }
        m_startTime = *start;
        m_lastAutoExport = Now();
        m_timer.start();
        m_autoExportOn = true;
        emit StateChanged();
    } catch (const std::exception& failure) {
        m_prompts.Warning(QStringLiteral("An error occurred while trying to start the automatic "
                                         "data export: ") +
                          Message(failure));
    }
}

void TExportController::SwitchAutoExportOff() {
    // The timer goes on while a file is open: it also watches the rollover.
    if (!FileOpen()) m_timer.stop();
    m_autoExportOn = false;
    emit StateChanged();
}

void TExportController::Tick() {
    // A tick that comes while an export's message box is up waits for the next one.
    // Nor while the workbook is being closed.
    if (!FileOpen() || m_exportsRunning > 0 || m_diskJob) return;
    CheckRollover();
    if (!m_autoExportOn) return;
    const QDateTime now = Now();
    // Each day the automatic export waits from midnight until the start time.
    if (now.time() < m_startTime) return;
    const double interval = RoundHalfEven(double(m_settings.ExportInterval) * 60);
    if (double(SecondsSince(m_lastAutoExport, now)) < interval) return;
    {
        ExportRunning running(m_exportsRunning, [this] { emit StateChanged(); });
        try {
            ExportAllDisplays(TExportKind::Automatic,
                              QStringLiteral("An error occurred while trying to execute the "
                                             "automatic data export: %1"));
        } catch (const std::exception& failure) {
            m_prompts.Warning(QStringLiteral("An error occurred while trying to execute the "
                                             "automatic data export: ") +
                              Message(failure));
        }
    }
    m_lastAutoExport = now;
}

QString TExportController::ExportEveryChanged(const QString& text) {
    double minutes = 0;
    if (ParseNumber(text, minutes)) {
        m_settings.ExportInterval = float(minutes);
        m_settings.ExportEveryIncrement = text;
    } else {
        m_settings.ExportEveryIncrement.clear();
    }
    MarkEnvironmentChanged();
    emit StateChanged();
    return m_settings.ExportEveryIncrement;
}

bool TExportController::ExportEveryLeft() {
    if (!m_settings.ExportEveryIncrement.isEmpty()) return true;
    m_prompts.Warning(exporttext::NoExportInterval);
    return false;
}

void TExportController::StartTimeChanged(const QString& text) {
    m_settings.ExportStartTime = text;
    MarkEnvironmentChanged();
}

QString TExportController::StatusText() const {
    if (m_opening) return exporttext::DEOpeningFile;
    if (!FileOpen()) return exporttext::DENoFileOpen;
    if (m_exportsRunning > 0 || m_resetRunning) return exporttext::DEExporting;
    if (!m_failingPaths.isEmpty()) return exporttext::DESaveFailed;
    if (m_saver.Busy()) return exporttext::DEExporting;
    return exporttext::DEWaiting;
}

QString TExportController::OpenButtonCaption() const {
    return FileOpen() ? exporttext::CloseFile : exporttext::OpenFile;
}

QString TExportController::StartStopCaption() const {
    return m_autoExportOn ? exporttext::Stop : exporttext::Start;
}

QString TExportController::StartStopHint() const {
    return m_autoExportOn ? exporttext::StopHint : exporttext::StartHint;
}

void TExportController::WaitForSaves() {
    m_saver.WaitIdle();
}

void TExportController::OnSaveFinished(const QString& path, const QString& failure,
                                       const QString& error) {
    if (error.isEmpty()) {
        m_failingPaths.removeAll(path);
        if (m_failingPaths.isEmpty()) m_retrySeconds = 0;
        emit StateChanged();
        return;
    }
    LogError(QStringLiteral("The export file ") + QDir::toNativeSeparators(path) +
             QStringLiteral(" could not be saved: ") + error);
    const bool first = m_failingPaths.isEmpty();
    if (!m_failingPaths.contains(path)) m_failingPaths << path;
    // Tried again after 2, 4, 8 ... seconds, at most a minute apart; the exports go on and
    // their own saves try too.
    m_retrySeconds = std::min(60, std::max(2, m_retrySeconds * 2));
    m_retryTimer.start(m_retrySeconds * 1000);
    emit StateChanged();
    if (first)
        m_prompts.Warning(failure.arg(error) +
                          QStringLiteral("  The rows are kept and the save is tried again."));
}

} // namespace pollara
