// The export controller: the file name rules, the open button and what the group shows.
#include "export/ExportController.h"
#include "export/ExportControllerParts.h"

#include "export/ExportSchedule.h"
#include "model/DateTime.h"
#include "model/FailureText.h"
#include "model/NumberText.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace pollara {

using namespace exportparts;

namespace {

// Shared by the check of a typed key and the check of the whole name; the message in
// FileNameProblem spells the same characters out and must change with it. Refusing the slashes and
// the period keeps a name from reaching outside the export folder.
const QString kRefusedFileNameCharacters = QStringLiteral("\"*,./:;<=>?[\\]|");

// Names that open a device instead of a file on the platforms the workbook travels to.
bool IsDeviceName(const QString& name) {
    static const QStringList plain = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
    const QString upper = name.toUpper();
    if (plain.contains(upper)) return true;
    // "com1" becomes COM1 and is refused, while COM10 has five characters and passes.
    return upper.size() == 4 &&
           (upper.startsWith(QLatin1String("COM")) || upper.startsWith(QLatin1String("LPT"))) &&
           upper[3] >= u'0' && upper[3] <= u'9';
}

} // namespace

TExportController::TExportController(TAcqDisplayLists& displays, TWindowSettings& settings,
                                     TPrompts& prompts, const QString& home, QObject* parent)
    : QObject(parent), m_displays(displays), m_settings(settings), m_prompts(prompts),
      m_home(home) {
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TExportController::Tick);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &TExportController::SaveUnsavedWorkbooks);
    // Queued, so OnSaveFinished runs from this object's event loop and not inside the emit.
    // Connected before SaveUnsavedWorkbooks, whose first outcomes could otherwise be lost.
    connect(&m_saver, &TWorkbookSaver::SaveFinished, this, &TExportController::OnSaveFinished,
            Qt::QueuedConnection);
    SaveUnsavedWorkbooks();
    PruneJournal();
}

TExportController::~TExportController() {
    // The commits are kept and a save still under way finishes before the rows it writes go.
    m_stopping = true;
    // The commits are waited for first because the saves render the file from the rows they keep.
    m_journalThread.WaitIdle();
    m_saver.WaitIdle();
    // m_saver itself is destroyed after this body, so the connection is cut before the object is
    // half gone.
    disconnect(&m_saver, nullptr, this, nullptr);
}

bool TExportController::FileNameKeyAccepted(QChar key) {
    return !kRefusedFileNameCharacters.contains(key);
}

// Length and device name are tested on the trimmed name, the form ExportFilePath uses: 32
// characters pass, 33 are refused.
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

// A click while an open or close is still on the saver's thread is dropped, so a second disk job
// is not started over the first. Answering No leaves the file open.
void TExportController::OpenFileClick() {
    if (m_diskJob) return;
    if (!FileOpen())
        StartOpen();
    else if (m_prompts.ConfirmYes(exporttext::CloseQuestion))
        StartClose(QStringLiteral("An error occurred while trying to close the export file: "),
                   QStringLiteral("  The file is still open for exporting."));
}

QString TExportController::StatusText() const {
    if (m_opening) return exporttext::DEOpeningFile;
    if (!FileOpen()) return exporttext::DENoFileOpen;
    if (m_exportsRunning > 0 || m_resetRunning || !m_commits.empty())
        return exporttext::DEExporting;
    // Tested before Busy(), so the failure stays on show while another save runs; a pending commit
    // or a running export still takes precedence.
    if (!m_failingPaths.isEmpty()) return exporttext::DESaveFailed;
    if (m_saver.Busy()) return exporttext::DEExporting;
    return exporttext::DEWaiting;
}

QString TExportController::OpenButtonCaption() const {
    return FileOpen() ? exporttext::CloseFile : exporttext::OpenFile;
}

// Follows the switch and not m_timer, which keeps ticking for the rollover while a file is open.
QString TExportController::StartStopCaption() const {
    return m_autoExportOn ? exporttext::Stop : exporttext::Start;
}

QString TExportController::StartStopHint() const {
    return m_autoExportOn ? exporttext::StopHint : exporttext::StartHint;
}

} // namespace pollara
