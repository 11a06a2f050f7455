#pragma once
// Data exporting without a window: the export workbook's life (open, close, shutdown), the
// rows of every export (manual, on reset, automatic), the automatic export's schedule and the
// texts and enabled states of the "Data Exporting" group. The group's widgets call the
// operations below and redraw from the accessors when StateChanged is emitted. Everything
// runs on the user interface thread but the disk work of the workbook: its saves, its
// opening and closing and the search for unsaved workbooks are jobs of the saver's thread
// whose outcome comes back on this one (pollara-cli and tests wait for them). Every row is
// committed to the export journal (Pollara.db) before an export reports it; the workbook file
// is rendered from the journal, so a save that fails, or a program that is killed, loses
// nothing: the next good save writes every row.
#include "export/ExportJournal.h"
#include "export/ExportRollover.h"
#include "export/ExportTexts.h"
#include "export/SheetLayout.h"
#include "export/Workbook.h"
#include "export/WorkbookFile.h"
#include "model/AcqDisplay.h"
#include "storage/Environment.h"
#include "storage/Prompts.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace pollara {

// What opening a workbook that exists already does.
enum class TExistingWorkbook {
    Ask,      // the question; Yes re-creates it
    Continue, // its rows are kept and new rows follow; a workbook the journal does not know is
              // left alone and the export goes to a new file beside it
    Replace,  // re-created without a question
};

class TExportController : public QObject {
    Q_OBJECT
  public:
    // The file name field's length limit.
    static constexpr int kFileNameMaxLength = 32;
    // A sheet with fewer rows than this left before the spreadsheet's limit rolls the workbook
    // over (the exports under way while the next workbook is made still fit).
    static constexpr int kFullSheetMargin = 1000;

    // `settings` holds the start time and the interval (kept in the environment file);
    // `home` is the program's directory.
    TExportController(TAcqDisplayLists& displays, TWindowSettings& settings, TPrompts& prompts,
                      const QString& home, QObject* parent = nullptr);
    ~TExportController() override;

    // The clock of the schedule and of the rows of displays that were not read; tests
    // replace it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // Called after every change the environment file keeps.
    std::function<void()> MarkEnvironmentChanged = [] {};
    // True while the user has paused data acquisition: no display counts as read then.
    std::function<bool()> AcquisitionPaused = [] { return false; };
    // A line for the error log (the reasons of failed saves).
    std::function<void(const QString&)> LogError = [](const QString&) {};
    // What opening a workbook that exists already does.
    TExistingWorkbook Existing = TExistingWorkbook::Ask;
    // How many days the journal keeps the rows of a workbook closed and saved ([Export]
    // JournalDays); asked each time the journal is pruned.
    std::function<int()> JournalDays = [] { return TExportJournalSettings::DefaultJournalDays; };

    // --- The export file ----------------------------------------------------------------

    // Whether the file name field takes a typed character: not one of " * , . / : ; < = > ?
    // [ \ ] |; control characters and characters above 127 pass.
    static bool FileNameKeyAccepted(QChar key);
    // Why a whole (trimmed) file name cannot be used, pasted or typed; empty when it can.
    static QString FileNameProblem(const QString& name);
    // "Excel Export Files/" + name + ".xlsx" in the program's directory.
    QString ExportFilePath(const QString& name) const;

    // The text of the file name field.
    QString FileName;
    // The open button: opens when no file is open, else closes (asking first). Returns at
    // once: the workbook is opened or saved on the saver's thread and StateChanged tells the
    // outcome ("DE: Opening File" meanwhile).
    void OpenFileClick();
    // The same, waiting for the disk: true when the file is open, or closed.
    bool OpenExportFile();
    bool CloseExportFile();
    // Shutdown: switches the automatic export off and saves the workbook without asking.
    // False (shown with `failurePrefix`) when the save failed.
    bool CloseAtShutdown(const QString& failurePrefix);
    // The same without waiting: `closed` is called on this thread once the workbook has been
    // saved and closed, or its save has failed (shown).
    void CloseAtShutdownLater(const QString& failurePrefix, std::function<void()> closed);
    bool FileOpen() const { return m_workbookId.has_value(); }
    // The workbook's path while a file is open.
    const QString& OpenPath() const { return m_path; }
    // The open workbook as the journal holds it (what the next save writes).
    TWorkbookSnapshot JournalWorkbook();
    // The database file that keeps the rows.
    QString JournalPath() const;

    // --- Exports ------------------------------------------------------------------------

    // Writes one row of the display's sheet (a new sheet at the end when none has its
    // address) with the date and time of its last poll, or now when it has not been read.
    // False (shown) when the row could not be made. It is committed on the journal's thread;
    // a failed commit is shown when it is known.
    bool ExportDisplayRowAtLastPoll(TExportKind kind, TTarsaSeriesDisplay& display);
    // A row for every display, in type order and list order, committed together on the
    // journal's thread, then reported (ExportsWritten) and the workbook saved in the
    // background. A failed commit or save is shown with `saveFailure` (its "%1" is the
    // reason). Returns the number of rows made.
    int ExportAllDisplays(TExportKind kind, const QString& saveFailure);
    // "Export All Displays Now".
    void ExportNowClick();
    // The grid's export button of one display: a manual row, no save.
    void GridExportClick(TTarsaSeriesDisplay& display);

    // "Export on Reset" (checked at start).
    bool ExportOnReset = true;
    // Checked and a file open: the reset commands write a row for each display they reset.
    bool ExportOnResetInForce() const { return ExportOnReset && FileOpen(); }
    // A reset with export on reset is refused while a manual export runs.
    bool ResetBlockedByManualExport() const { return ExportOnReset && m_manualExportRunning; }
    // The reset commands: the "On Reset" row of a display they are about to reset, when
    // export on reset is in force. The workbook is saved by the next export or the close.
    void ExportBeforeReset(TTarsaSeriesDisplay& display);
    // The reset commands mark the export status while they run with a file open.
    void SetResetRunning(bool running);

    // "Include Value in Data Export" of the display shown on the single display page.
    void SetIncludeUserValue(TTarsaSeriesDisplay& display, bool include);

    // --- Automatic export ---------------------------------------------------------------

    // "Start"/"Stop".
    void ExportStartStopClick();
    bool AutoExportOn() const { return m_autoExportOn; }
    // The one-second tick while the automatic export is on.
    void Tick();
    // A change of the interval box's text; returns the text the box shows afterwards (a text
    // that is not a number is erased and the interval stays as it was).
    QString ExportEveryChanged(const QString& text);
    // Leaving the interval box: false (warning shown) when it is empty; the focus goes back.
    bool ExportEveryLeft();
    void StartTimeChanged(const QString& text);
    QString ExportEveryText() const { return m_settings.ExportEveryIncrement; }
    // The rollover: "" (none), "daily", "weekly" or "shift=HH:MM,...". Any other text is
    // refused with a notice and nothing changes. Editable while no file is open.
    bool RolloverChanged(const QString& text);
    QString RolloverText() const { return m_settings.ExportRollover; }
    bool RolloverEditable() const { return !FileOpen() && !m_diskJob; }
    QString StartTimeText() const { return m_settings.ExportStartTime; }
    float ExportInterval() const { return m_settings.ExportInterval; }

    // --- What the group shows -----------------------------------------------------------

    QString StatusText() const;
    QString OpenButtonCaption() const;
    bool OpenButtonEnabled() const { return !m_manualExportRunning && !m_diskJob; }
    bool ExportNowEnabled() const { return FileOpen() && !m_manualExportRunning && !m_diskJob; }
    // Export on reset, start time, interval, Start/Stop.
    bool ExportControlsEnabled() const { return FileOpen(); }
    bool ScheduleFieldsEnabled() const { return FileOpen() && !m_autoExportOn; }
    QString StartStopCaption() const;
    QString StartStopHint() const;
    // The menu item "&Reset All Displays" while no export runs.
    bool ResetAllEnabled() const { return m_exportsRunning == 0; }

    // Blocks until the exports' commits are kept and reported and the background saves are
    // written (tests, the command line, shutdown).
    void WaitForSaves();

    // Writes every workbook whose file lacks rows of the journal (a killed program, failed
    // saves), in the background. Runs when the controller is made.
    void SaveUnsavedWorkbooks();
    // Deletes the rows of workbooks closed and saved more than JournalDays() ago, in small
    // transactions on the saver's thread.
    void PruneJournal();

  signals:
    // Anything the group or the status panel shows may have changed.
    void StateChanged();
    // A file is being opened or is open (true), or none is (false): the acquisition list's
    // editing lock follows it.
    void FileOpenChanged(bool open);
    // An export of all displays, made at `when`, has its rows kept in the journal (the
    // command line prints it).
    void ExportsWritten(TExportKind kind, int rows, const QDateTime& when);

  private:
    struct PendingExport;
    struct OpenedWorkbook;
    struct DiskJob;
    struct Commit;
    using DisplaySnapshots =
        std::vector<std::pair<TTarsaSeriesDisplay*, TTarsaSeriesDisplayFields>>;
    void OnSaveFinished(const QString& path, const QString& failure, const QString& error);
    // Runs the job's disk work on the saver's thread; its end is taken on this thread.
    void StartDiskJob(const std::shared_ptr<DiskJob>& job);
    // Waits for the job (and the saves before it) and takes its end at once.
    void WaitFor(std::shared_ptr<DiskJob> job);
    // The open after its questions; null when refused (shown).
    std::shared_ptr<DiskJob> StartOpen();
    void FinishOpen(OpenedWorkbook& opened);
    std::shared_ptr<DiskJob> StartClose(const QString& failurePrefix, const QString& failureSuffix);
    void FinishClose(bool saved, const QString& error, const QString& failurePrefix,
                     const QString& failureSuffix);
    QString ShutdownFailureSuffix() const;
    void SwitchAutoExportOn();
    void SwitchAutoExportOff();
    bool OpenJournal(QString& error);
    DisplaySnapshots Snapshots() const;
    // Keeps the workbook at `path` in the journal (new when `replace`, else continued) with a
    // sheet for each display; false with the reason. Touches the journal only: it runs on the
    // saver's thread when a file is opened.
    bool OpenWorkbookAt(const QString& path, bool replace, const DisplaySnapshots& displays,
                        OpenedWorkbook& opened, QString& error);
    // The opened workbook is the one exported to from now on.
    void Adopt(OpenedWorkbook& opened);
    // A path beside `path` that neither a file nor the journal holds.
    QString FreePathBeside(const QString& path);
    // Closes the workbook at a rollover boundary, or when a sheet is close to the row limit,
    // and opens the next one (kept on the journal's thread; TakeRollover adopts it).
    void CheckRollover();
    PendingExport NewExport() const;
    bool AddRow(TExportKind kind, TTarsaSeriesDisplay& display, PendingExport& pending);
    void AddSheet(const TTarsaSeriesDisplayFields& display, PendingExport& pending);
    void ShowWarnings(PendingExport& pending);
    int SheetPosition(const QString& name, const PendingExport& pending) const;
    // The first row after every row the sheet has, with those of the pending export.
    int SheetNextRow(int position, const PendingExport& pending) const;
    bool CommitToJournal(int64_t workbook, const PendingExport& pending, QString& error);
    void Apply(const PendingExport& pending);
    // Reserves the export's rows and sheets and commits them on the journal's thread; what
    // follows the commit (the report, the save, or the warning with `failure`, whose "%1" is
    // the reason) comes back on this thread.
    void CommitLater(PendingExport& pending, std::optional<TExportKind> report, int rows, bool save,
                     const QString& failure);
    // On the journal's thread: the commit, tried again while another connection holds the
    // database.
    bool CommitOnJournalThread(int64_t workbook, const TJournalBatch& batch, uint64_t generation,
                               QString& error);
    // Takes the end of every commit done so far, in order.
    void FinishCommits();
    void FinishCommit(Commit& commit);
    // Takes the end of a rollover whose next workbook is kept (or failed), if there is one.
    void TakeRollover();
    void SaveLater(int64_t workbook, const QString& path, const QString& failurePrefix);
    TSaveWork SaveWork(int64_t workbook, const QString& path) const;

    TAcqDisplayLists& m_displays;
    TWindowSettings& m_settings;
    TPrompts& m_prompts;
    QString m_home;

    TExportJournal m_journal;
    std::optional<int64_t> m_workbookId;
    QString m_path;
    QStringList m_sheetNames; // by position
    // Where each sheet's next row goes, by position: displays of one address share a sheet.
    std::vector<int> m_sheetNextRows;
    QString m_name; // the name typed, without the period of a rollover
    TRollover m_rollover;
    TRolloverPeriod m_period;
    bool m_opening = false;
    // The open or close under way on the saver's thread.
    std::shared_ptr<DiskJob> m_diskJob;
    // Rows were committed while the workbook was being closed: its file is saved again.
    bool m_committedWhileClosing = false;
    bool m_manualExportRunning = false;
    bool m_resetRunning = false;
    int m_exportsRunning = 0;
    // Commits handed to the journal's thread whose end has not been taken yet, in order.
    std::deque<std::shared_ptr<Commit>> m_commits;
    // A commit that failed fails the ones queued behind it (their rows were placed after its
    // rows): they carry the generation, which the failure's end moves on.
    uint64_t m_commitGeneration = 0;
    uint64_t m_failedGeneration = UINT64_MAX; // on the journal's thread
    std::atomic<bool> m_stopping{false};
    // The rollover under way: its next workbook is being kept on the journal's thread.
    struct Rolling;
    std::shared_ptr<Rolling> m_rolling;

    bool m_autoExportOn = false;
    QTime m_startTime;
    QDateTime m_lastAutoExport;
    QTimer m_timer;

    // Paths whose last save failed; one warning when the first fails, none until all are
    // saved again. The saves are tried again after a growing pause.
    QStringList m_failingPaths;
    int m_retrySeconds = 0;
    QTimer m_retryTimer;

    TWorkbookSaver m_saver;
    // The commits of the exports and the rollover's next workbook, in order, off this thread.
    // It is made last so that it ends first.
    TWorkbookSaver m_journalThread;
};

} // namespace pollara
