// The saves of the workbook files on the saver's thread, and their retries after a failure.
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

void TExportController::PruneJournal() {
    const qint64 cutoff =
        QDateTime::currentMSecsSinceEpoch() - qint64(JournalDays()) * 24 * 60 * 60 * 1000;
    m_saver.RunLater(
        [this, database = JournalPath(), cutoff] {
            if (!QFileInfo::exists(database)) return;
            TExportJournal journal;
            if (journal.Open(database) && journal.Prune(cutoff)) return;
            const QString error =
                QStringLiteral("The export journal could not be pruned: ") + journal.LastError();
            QMetaObject::invokeMethod(
                this, [this, error] { LogError(error); }, Qt::QueuedConnection);
        },
        {});
}

void TExportController::WaitForSaves() {
    // A rollover's end may export again, whose commit follows.
    do {
        m_journalThread.WaitIdle();
        if (m_rolling && m_rolling->Done) {
            TakeRollover();
            Tick();
        }
        FinishCommits(); // their saves are queued now
    } while (m_journalThread.Busy() || (m_rolling && m_rolling->Done));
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
