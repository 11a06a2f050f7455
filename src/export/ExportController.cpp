#include "export/ExportController.h"

#include "export/ExportSchedule.h"
#include "model/DateTime.h"
#include "model/NumberText.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace pollara {

namespace {

const QString kRefusedFileNameCharacters = QStringLiteral("\"*,./:;<=>?[\\]|");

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
    if (FileOpen())
        CloseExportFile();
    else
        OpenExportFile();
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
    // Without a database nothing was ever exported; none is made just to look.
    if (!m_journal.IsOpen() && !QFileInfo::exists(JournalPath())) return;
    QString error;
    if (!OpenJournal(error)) {
        LogError(error);
        return;
    }
    for (const auto& [workbook, path] : m_journal.Unsaved())
        SaveLater(workbook, path,
                  QStringLiteral("An error occurred while trying to save the export file: %1"));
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
    TJournalBatch Batch;
    QStringList NewNames;
    std::vector<std::pair<TTarsaSeriesDisplay*, int>> NextRows;
};

int TExportController::SheetPosition(const QString& name, const PendingExport& pending) const {
    for (qsizetype i = 0; i < m_sheetNames.size(); ++i)
        if (m_sheetNames[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
    for (qsizetype i = 0; i < pending.NewNames.size(); ++i)
        if (pending.NewNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return int(m_sheetNames.size() + i);
    return -1;
}

void TExportController::AddSheet(const TTarsaSeriesDisplayFields& display, PendingExport& pending) {
    const int position = int(m_sheetNames.size() + pending.NewNames.size());
    TWorkbook scratch;
    TWorksheet& sheet = scratch.Sheet(0);
    try {
        WriteSheetHeader(display, sheet);
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts,
                      QStringLiteral("An error occurred while trying to initialize a worksheet: "),
                      failure, false);
    }
    TSheetData header = sheet.Data();
    // A header that failed before naming the sheet leaves the scratch name, which may be taken.
    if (SheetPosition(header.Name, pending) >= 0)
        header.Name = QStringLiteral("Sheet%1").arg(position + 1);
    pending.NewNames << header.Name;
    pending.Batch.Sheets.push_back({position, std::move(header), kFirstDataRow});
}

bool TExportController::CommitExport(PendingExport& pending, QString& error) {
    if (!pending.Batch.Empty() && !m_journal.Commit(*m_workbookId, pending.Batch)) {
        error = QStringLiteral("the rows could not be kept in the export journal: ") +
                m_journal.LastError();
        return false;
    }
    m_sheetNames << pending.NewNames;
    for (auto& [display, next] : pending.NextRows) {
        std::lock_guard lock(display->FieldLock);
        display->ExportRow = next;
    }
    return true;
}

bool TExportController::OpenWorkbookAt(const QString& path, bool replace, QString& error) {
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
    m_workbookId = workbook;
    m_path = path;
    m_sheetNames.clear();
    for (const TJournalSheet& sheet : sheets)
        m_sheetNames << sheet.Name;
    // Every display has its sheet; a continued sheet goes on where it stopped.
    PendingExport pending;
    for (TAcqDisplayList& list : m_displays)
        for (auto& display : list) {
            const TTarsaSeriesDisplayFields fields = display->Snapshot();
            int position = SheetPosition(fields.DisplayAddress, pending);
            if (position < 0) {
                AddSheet(fields, pending);
                position = int(m_sheetNames.size() + pending.NewNames.size()) - 1;
            }
            const int next =
                position < int(sheets.size()) ? sheets[size_t(position)].NextRow : kFirstDataRow;
            pending.NextRows.emplace_back(display.get(), next);
        }
    if (!CommitExport(pending, error)) {
        m_workbookId.reset();
        m_path.clear();
        return false;
    }
    return true;
}

bool TExportController::OpenExportFile() {
    if (FileOpen()) return true;
    const QString name = FileName.trimmed();
    const QString problem = FileNameProblem(name);
    if (!problem.isEmpty()) {
        m_prompts.Information(problem);
        return false;
    }
    // A save of the previous file may still be under way.
    m_saver.WaitIdle();
    m_rollover = ParseRollover(m_settings.ExportRollover).value_or(TRollover{});
    m_period = RolloverPeriod(m_rollover, Now());
    const QString fileName = RolloverFileName(name, m_rollover, m_period.Start);
    QString path = ExportFilePath(fileName);
    QString error;
    if (!OpenJournal(error)) {
        m_prompts.Warning(QStringLiteral("An error occurred while trying to open the Excel "
                                         "spreadsheet for exporting data: ") +
                          error + QStringLiteral(": "));
        return false;
    }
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
            return false;
        replace = true;
    } else if (!replace && QFileInfo::exists(path) && !m_journal.FindWorkbook(path)) {
        // A workbook the journal does not hold cannot be continued: it is kept as it is.
        path = FreePathBeside(path);
    }

    m_opening = true;
    emit StateChanged();
    m_name = name;
    bool opened = false;
    try {
        opened = OpenWorkbookAt(path, replace, error);
    } catch (const std::exception& failure) {
        error = Message(failure);
        m_workbookId.reset();
        m_path.clear();
    }
    if (!opened) {
        m_opening = false;
        emit StateChanged();
        m_prompts.Warning(QStringLiteral("An error occurred while trying to open the Excel "
                                         "spreadsheet for exporting data: ") +
                          error + QStringLiteral(": "));
        return false;
    }
    if (!m_saver.SaveNow(SaveWork(*m_workbookId, m_path), error)) {
        m_workbookId.reset();
        m_path.clear();
        m_opening = false;
        emit StateChanged();
        m_prompts.Warning(
            QStringLiteral("An error occurred while trying to save the initial file: ") + error +
            QStringLiteral("  The file is NOT available for exporting."));
        return false;
    }
    m_opening = false;
    m_timer.start();
    emit FileOpenChanged(true);
    emit StateChanged();
    SwitchAutoExportOn();
    return true;
}

void TExportController::CheckRollover() {
    if (!FileOpen() || !m_rollover.On()) return;
    const QDateTime now = Now();
    if (now < m_period.End) return;
    const TRolloverPeriod next = RolloverPeriod(m_rollover, now);
    QString path = ExportFilePath(RolloverFileName(m_name, m_rollover, next.Start));
    if (QFileInfo::exists(path) && !m_journal.FindWorkbook(path)) path = FreePathBeside(path);
    const int64_t closing = *m_workbookId;
    const QString closingPath = m_path;
    const QStringList closingSheets = m_sheetNames;
    QString error;
    if (!OpenWorkbookAt(path, false, error)) {
        // The rows keep going to the old workbook; the next tick tries again.
        m_workbookId = closing;
        m_path = closingPath;
        m_sheetNames = closingSheets;
        LogError(error);
        return;
    }
    m_period = next;
    const QString failure =
        QStringLiteral("An error occurred while trying to save the export file: %1");
    SaveLater(closing, closingPath, failure);
    SaveLater(*m_workbookId, m_path, failure);
}

bool TExportController::CloseExportFile() {
    if (!FileOpen()) return true;
    if (!m_prompts.ConfirmYes(exporttext::CloseQuestion)) return false;
    return SaveAndClose(QStringLiteral("An error occurred while trying to close the export file: "),
                        QStringLiteral("  The file is still open for exporting."));
}

bool TExportController::CloseAtShutdown(const QString& failurePrefix) {
    if (!FileOpen()) return true;
    if (m_autoExportOn) SwitchAutoExportOff();
    return SaveAndClose(failurePrefix, QStringLiteral("  The exported rows are kept in ") +
                                           QDir::toNativeSeparators(JournalPath()) +
                                           QStringLiteral(" and are written to ") +
                                           QDir::toNativeSeparators(m_path) +
                                           QStringLiteral(" when the program starts again."));
}

bool TExportController::SaveAndClose(const QString& failurePrefix, const QString& failureSuffix) {
    // The last save runs here and is waited for. When it fails the workbook stays open and
    // the automatic export goes on: nothing exported is lost, the journal holds it.
    QString error;
    if (!m_saver.SaveNow(SaveWork(*m_workbookId, m_path), error)) {
        LogError(QStringLiteral("The export file ") + QDir::toNativeSeparators(m_path) +
                 QStringLiteral(" could not be saved: ") + error);
        m_prompts.Warning(failurePrefix + error + failureSuffix);
        return false;
    }
    if (m_autoExportOn) SwitchAutoExportOff();
    m_timer.stop();
    m_failingPaths.removeAll(m_path);
    m_workbookId.reset();
    m_path.clear();
    m_sheetNames.clear();
    emit FileOpenChanged(false);
    emit StateChanged();
    return true;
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
            position = int(m_sheetNames.size() + pending.NewNames.size()) - 1;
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
    PendingExport pending;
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
    PendingExport pending;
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
    if (!FileOpen() || m_manualExportRunning) return;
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
    if (!FileOpen() || m_exportsRunning > 0) return;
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
