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
    return upper.size() == 4 && (upper.startsWith(QLatin1String("COM")) ||
                                 upper.startsWith(QLatin1String("LPT"))) &&
           upper[3] >= u'0' && upper[3] <= u'9';
}

QString Message(const std::exception& failure) { return QString::fromLocal8Bit(failure.what()); }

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
    : QObject(parent), m_displays(displays), m_settings(settings), m_prompts(prompts), m_home(home) {
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TExportController::Tick);
    connect(&m_saver, &TWorkbookSaver::SaveFinished, this, &TExportController::OnSaveFinished,
            Qt::QueuedConnection);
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
    const QString path = ExportFilePath(name);
    // The old file is replaced by the first save in one step, so that it survives a save
    // that fails.
    if (QFileInfo::exists(path) &&
        !m_prompts.ConfirmYes(QStringLiteral("The file ") + name + exporttext::FileExtension +
                              QStringLiteral(" already exists.  If you use this name, the old file "
                                             "will be deleted first and then re-created.  Do you "
                                             "still want to use this file name?")))
        return false;

    m_opening = true;
    emit StateChanged();
    try {
        auto workbook = std::make_unique<TWorkbook>();
        int sheets = 0;
        for (TAcqDisplayList& list : m_displays) {
            for (auto& display : list) {
                {
                    std::lock_guard lock(display->FieldLock);
                    display->ExportRow = kFirstDataRow;
                }
                if (sheets >= 1) workbook->AddSheetAfter(sheets - 1);
                ++sheets;
                try {
                    WriteSheetHeader(display->Snapshot(), workbook->Sheet(sheets - 1));
                } catch (const std::exception& failure) {
                    ReportFailure(m_prompts,
                                  QStringLiteral("An error occurred while trying to initialize a "
                                                 "worksheet: "),
                                  failure, false);
                }
            }
        }
        QString error;
        if (!m_saver.SaveNow(workbook->Snapshot(), path, error)) {
            m_opening = false;
            emit StateChanged();
            m_prompts.Warning(QStringLiteral("An error occurred while trying to save the initial file: ") +
                              error + QStringLiteral("  The file is NOT available for exporting."));
            return false;
        }
        m_workbook = std::move(workbook);
        m_path = path;
        m_opening = false;
        emit FileOpenChanged(true);
        emit StateChanged();
    } catch (const std::exception& failure) {
        m_opening = false;
        m_workbook.reset();
        emit StateChanged();
        m_prompts.Warning(QStringLiteral("An error occurred while trying to open the Excel "
                                         "spreadsheet for exporting data: ") +
                          Message(failure) + QStringLiteral(": "));
        return false;
    }
    SwitchAutoExportOn();
    return true;
}

bool TExportController::CloseExportFile() {
    if (!FileOpen()) return true;
    if (!m_prompts.ConfirmYes(exporttext::CloseQuestion)) return false;
    return SaveAndClose(QStringLiteral("An error occurred while trying to close the export file: "),
                        QStringLiteral("  The file is still open for exporting."));
}

bool TExportController::CloseAtShutdown(const QString& failurePrefix) {
    if (!FileOpen()) return true;
    return SaveAndClose(failurePrefix, {});
}

bool TExportController::SaveAndClose(const QString& failurePrefix, const QString& failureSuffix) {
    if (m_autoExportOn) SwitchAutoExportOff();
    // The last save runs here and is waited for: the workbook stays open when it fails, so
    // nothing exported since the previous save is lost.
    QString error;
    if (!m_saver.SaveNow(m_workbook->Snapshot(), m_path, error)) {
        m_prompts.Warning(failurePrefix + error + failureSuffix);
        return false;
    }
    m_workbook.reset();
    m_path.clear();
    emit FileOpenChanged(false);
    emit StateChanged();
    return true;
}

bool TExportController::ExportDisplayRow(TExportKind kind, TTarsaSeriesDisplay& display,
                                         const QString& timeText, const QString& dateText) {
    if (!m_workbook) return false;
    try {
        TTarsaSeriesDisplayFields fields = display.Snapshot();
        // While acquisition is paused the poll thread keeps stamping the display it stopped on
        // with the current time; no display has been read for this row then.
        const bool read = fields.LastPollTime != 0 && !AcquisitionPaused();
        QString date = dateText;
        QString time = timeText;
        if (!read) {
            const QDateTime now = Now();
            date = SystemShortDateText(now.date());
            time = SystemLongTimeText(now.time());
        }
        TWorksheet* sheet = m_workbook->FindSheet(fields.DisplayAddress);
        if (!sheet) {
            sheet = &m_workbook->AddSheetAfter(m_workbook->SheetCount() - 1);
            fields.ExportRow = kFirstDataRow;
            {
                std::lock_guard lock(display.FieldLock);
                display.ExportRow = kFirstDataRow;
            }
            try {
                WriteSheetHeader(fields, *sheet);
            } catch (const std::exception& failure) {
                ReportFailure(m_prompts,
                              QStringLiteral("An error occurred while trying to initialize a worksheet: "),
                              failure, false);
            }
        }
        WriteDisplayRow(*sheet, fields.ExportRow, kind, fields, read, date, time);
        std::lock_guard lock(display.FieldLock);
        // A blank row follows every reset export.
        display.ExportRow = fields.ExportRow + (kind == TExportKind::OnReset ? 2 : 1);
        return true;
    } catch (const std::exception& failure) {
        m_prompts.Warning(QStringLiteral("An error occurred while trying to export data for a "
                                         "specific display: ") +
                          Message(failure) + QStringLiteral(": "));
        return false;
    }
}

bool TExportController::ExportDisplayRowAtLastPoll(TExportKind kind, TTarsaSeriesDisplay& display) {
    TDateTime lastPoll;
    {
        std::lock_guard lock(display.FieldLock);
        lastPoll = display.LastPollTime;
    }
    const QDateTime polled = FromDateTime(lastPoll);
    return ExportDisplayRow(kind, display, SystemLongTimeText(polled.time()),
                            SystemShortDateText(polled.date()));
}

int TExportController::ExportAllDisplays(TExportKind kind, const QString& saveFailure) {
    if (!m_workbook) return 0;
    int rows = 0;
    for (TAcqDisplayList& list : m_displays)
        for (auto& display : list)
            if (ExportDisplayRowAtLastPoll(kind, *display)) ++rows;
    m_saver.SaveLater(m_workbook->Snapshot(), m_path, saveFailure);
    emit StateChanged();
    emit ExportsWritten(kind, rows);
    return rows;
}

void TExportController::ExportNowClick() {
    if (!FileOpen() || m_manualExportRunning) return;
    m_manualExportRunning = true;
    {
        ExportRunning running(m_exportsRunning, [this] { emit StateChanged(); });
        try {
            ExportAllDisplays(TExportKind::Manual,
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
        m_lastAutoExportSecond = SecondsOfDay(Now().time());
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
    m_timer.stop();
    m_autoExportOn = false;
    emit StateChanged();
}

void TExportController::Tick() {
    // A tick that comes while an export's message box is up waits for the next one.
    if (!m_autoExportOn || !FileOpen() || m_exportsRunning > 0) return;
    const QDateTime now = Now();
    // Each day the automatic export waits from midnight until the start time.
    if (now.time() < m_startTime) return;
    const int second = SecondsOfDay(now.time());
    const double interval = RoundHalfEven(double(m_settings.ExportInterval) * 60);
    if (SecondsSince(m_lastAutoExportSecond, second) < interval) return;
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
    m_lastAutoExportSecond = second;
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
    if (m_exportsRunning > 0 || m_resetRunning || m_saver.Busy()) return exporttext::DEExporting;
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

void TExportController::WaitForSaves() { m_saver.WaitIdle(); }

void TExportController::OnSaveFinished(const QString&, const QString& failure, const QString& error) {
    emit StateChanged();
    if (!error.isEmpty()) m_prompts.Warning(failure.arg(error));
}

} // namespace pollara
