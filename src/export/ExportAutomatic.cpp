// The automatic export: its switch, its one-second tick and its schedule's settings, and
// the rollover setting.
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
    TakeRollover();
    CheckRollover();
    // The export waits for the next workbook; its end ticks again.
    if (m_rolling) return;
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

} // namespace pollara
