/*
 * Puts the two acquisition pages in tabs above the export group and joins them by signals, so that
 * neither page refers to the other. A new current display or an applied edit on one page redraws
 * the other, and both can set the caption of the second tab. The two runners are built here and
 * lent to the pages, with callbacks that lead back to the workspace core and its exporter. The
 * constructor creates the pages first, because the runners and the connections both need them.
 */
#include "ui/acquisition/AcquisitionPage.h"

#include "ui/acquisition/AcqListPage.h"
#include "ui/acquisition/SingleDisplayPage.h"
#include "ui/acquisition/widgets/DeviceCommandRunner.h"
#include "ui/acquisition/widgets/ParamOperationsRunner.h"
#include "ui/export/ExportGroup.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace pollara {

TAcquisitionPage::TAcquisitionPage(TWorkspaceCore& core, QWidget* parent)
    : QWidget(parent), m_core(core) {
    setObjectName(QStringLiteral("m_tsDataAcquisition"));
    TAcqWorkspaceController& controller = core.Acquisition();
    m_pcTarsaDisplays = new QTabWidget(this);
    m_pcTarsaDisplays->setObjectName(QStringLiteral("m_pcTarsaDisplays"));
    // Both pages are created without a parent; addTab hands them to the tab widget, which owns
    // them from then on.
    m_acqListPage = new TAcqListPage(controller);
    m_singleDisplayPage = new TSingleDisplayPage(controller);
    m_pcTarsaDisplays->addTab(m_acqListPage, QStringLiteral("All Displays"));
    // The caption starts empty and follows DisplayTitleChanged. setTitle addresses this tab as
    // index 1, so the order of the two addTab calls matters.
    m_pcTarsaDisplays->addTab(m_singleDisplayPage, QString());
    m_exportGroup = new TExportGroup(core.Export(), this);
    BuildRunners(core);
    auto layout = new QVBoxLayout(this);
    layout->addWidget(m_pcTarsaDisplays, 1);
    layout->addWidget(m_exportGroup);

    auto setTitle = [this](const QString& title) { m_pcTarsaDisplays->setTabText(1, title); };
    connect(m_acqListPage, &TAcqListPage::DisplayTitleChanged, this, setTitle);
    connect(m_singleDisplayPage, &TSingleDisplayPage::DisplayTitleChanged, this, setTitle);
    connect(m_acqListPage, &TAcqListPage::CurrentDisplayChanged, m_singleDisplayPage,
            &TSingleDisplayPage::Refresh);
    connect(m_singleDisplayPage, &TSingleDisplayPage::DisplayEdited, m_acqListPage,
            &TAcqListPage::RefreshGrid);
    connect(m_acqListPage, &TAcqListPage::TrendsRequested, this,
            &TAcquisitionPage::TrendsRequested);
    connect(m_acqListPage, &TAcqListPage::SingleDisplayRequested, this,
            [this] { m_pcTarsaDisplays->setCurrentWidget(m_singleDisplayPage); });
    connect(m_acqListPage, &TAcqListPage::TabOutForward, m_exportGroup, &TExportGroup::FocusFirst);
    connect(m_pcTarsaDisplays, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == m_pcTarsaDisplays->indexOf(m_singleDisplayPage))
            m_singleDisplayPage->FocusFirstField();
    });
    connect(&core.Workspace(), &TWorkspace::AcqRefreshDue, m_acqListPage,
            &TAcqListPage::RefreshGrid);
    // A command from pollara-cli (a scan, a read) changed what the pages show.
    connect(&core, &TWorkspaceCore::HandOverEnded, this, [this] {
        m_acqListPage->RefreshGrid();
        m_singleDisplayPage->Refresh();
    });
    connect(m_acqListPage, &TAcqListPage::ExportButtonClicked, this,
            &TAcquisitionPage::ExportButtonClicked);
    // The page has already stored the flag in the record when this runs, since its own slot is
    // connected to the same click first.
    connect(m_singleDisplayPage, &TSingleDisplayPage::IncludeValueInExportClicked, this,
            [this](bool include) {
                if (TTarsaSeriesDisplay* display = m_core.Acquisition().CurrentDisplay())
                    m_core.Export().SetIncludeUserValue(*display, include);
            });
}

// Both runners hold the window through the core while their command uses the line.
void TAcquisitionPage::BuildRunners(TWorkspaceCore& core) {
    TExportController& exporter = core.Export();
    // The runner is a child of this page and is deleted with it. Its lock callback receives two
    // flags and passes on the first alone.
    m_commandRunner = new TDeviceCommandRunner(
        core.Workspace(), core.Workspace().Prompts(),
        [&core](bool locked, bool) { core.CommandRunning(locked); }, this);
    // "Export on Reset": the row of each display a reset command is about to reset.
    m_commandRunner->ExportOnReset = [&exporter](TTarsaSeriesDisplay& display) {
        exporter.ExportBeforeReset(display);
    };
    m_commandRunner->ResetBlockedByExport = [&exporter] {
        return exporter.ResetBlockedByManualExport();
    };
    m_commandRunner->ResetRunning = [&exporter](bool running) {
        exporter.SetResetRunning(running);
    };
    m_acqListPage->SetCommandRunner(m_commandRunner);
    m_singleDisplayPage->SetCommandRunner(m_commandRunner);
    m_paramRunner = new TParamOperationsRunner(
        core.Acquisition(), core.Workspace().Prompts(),
        [&core](bool locked) { core.CommandRunning(locked); }, this);
    m_singleDisplayPage->SetParamRunner(m_paramRunner);
    connect(m_paramRunner, &TParamOperationsRunner::DisplaysChanged, m_acqListPage,
            &TAcqListPage::RefreshGrid);
}

// The grid's export button writes the display's row of the open workbook.
void TAcquisitionPage::ExportButtonClicked(int row) {
    // The sign is tested before the cast to size_t, which would turn -1 into a huge index. With
    // three displays, rows 0 to 2 export, while -1 and 3 do nothing.
    const TAcqDisplayList& list = m_core.Acquisition().CurrentList();
    if (row >= 0 && row < int(list.size())) m_core.ExportRow(*list[size_t(row)]);
}

void TAcquisitionPage::StartUp(int storedType) {
    m_pcTarsaDisplays->setCurrentWidget(m_acqListPage);
    m_acqListPage->StartUp(storedType);
}

// Disabling the page itself outlasts a later Refresh: Qt keeps the children of a disabled widget
// disabled, even when setEnabled(true) is called on them.
void TAcquisitionPage::DisableSinglePage() {
    m_singleDisplayPage->Clear();
    m_singleDisplayPage->setEnabled(false);
}

bool TAcquisitionPage::Busy() const {
    return m_commandRunner->Busy() || m_paramRunner->Busy();
}

// Focus in the export group is tested first, because the group lies outside the tabs. Otherwise
// the tab on top decides: 200 for the grid, 210 for the single display.
int TAcquisitionPage::HelpContext() const {
    if (m_exportGroup->HasFocusedControl()) return TExportGroup::kHelpContext;
    return m_pcTarsaDisplays->currentWidget() == m_acqListPage ? TAcqListPage::kHelpContext
                                                               : TSingleDisplayPage::kHelpContext;
}

QList<QWidget*> TAcquisitionPage::ScreenTipControls() const {
    return m_acqListPage->ScreenTipControls() + m_singleDisplayPage->ScreenTipControls() +
           m_exportGroup->ScreenTipControls();
}

} // namespace pollara
