#include "ui/main/MainWindow.h"

#include "app/BackgroundWork.h"
#include "app/ProgramHome.h"

#include "ui/acquisition/AcqListPage.h"
#include "ui/acquisition/SingleDisplayPage.h"
#include "ui/acquisition/widgets/DeviceCommandRunner.h"
#include "ui/acquisition/widgets/ParamOperationsRunner.h"
#include "ui/distribution/DistributionPage.h"
#include "ui/export/ExportGroup.h"
#include "ui/insight/LinkStatisticsView.h"
#include "ui/insight/TrafficMonitorWindow.h"
#include "ui/main/Branding.h"
#include "ui/main/Dialogs.h"
#include "ui/main/UiSupport.h"
#include "ui/main/WindowFrame.h"
#include "ui/tools/CommSettingsDialog.h"
#include "ui/tools/PublishingDialog.h"
#include "ui/tools/TestComPortDialog.h"
#include "ui/trends/TrendsWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

namespace pollara {

namespace {

const QString kStartFailure = QStringLiteral("An error occurred while starting this application: ");

// The 24 controls whose hints the Screen Tips command switches.
const char* const kHintedControls[] = {"m_btnExportNow",
                                       "m_btnAddTarsaDisplay",
                                       "m_btnDeleteTarsaDisplay",
                                       "m_cboDisplayType",
                                       "m_btnWriteParameters",
                                       "m_btnReadParameters",
                                       "m_oAcqVCRControls",
                                       "m_btnWriteVariables",
                                       "m_btnApply",
                                       "m_cboSecondsPerPiece",
                                       "m_btnScanDisplayForVersionInfo",
                                       "m_btnAddDistDisplay",
                                       "m_btnDeleteDistDisplay",
                                       "m_oDistVCRControls",
                                       "m_btnAddMessage",
                                       "m_btnDeleteMessage",
                                       "m_cboDistDisplayType",
                                       "m_btnApplyDist",
                                       "m_btnAddTopLineSection",
                                       "m_btnDeleteTopLineSection",
                                       "m_btnAddBottomLineSection",
                                       "m_btnDeleteBottomLineSection",
                                       "m_btnTriggerInput1",
                                       "m_btnTriggerInput2"};

} // namespace

TfrmPollaraMain::TfrmPollaraMain(TWorkspace& workspace, const QString& helpFolder, QWidget* parent)
    : QMainWindow(parent), m_workspace(workspace), m_prompts(workspace.Prompts()),
      m_helpFolder(helpFolder), m_acqController(workspace), m_distController(workspace),
      m_exportController(workspace.Environment.AcqDisplays, workspace.Environment.Window,
                         workspace.Prompts(), workspace.Home()) {
    setObjectName(QStringLiteral("frmPollaraMain"));
    setWindowTitle(QStringLiteral("Pollara Pro"));
    setMinimumSize(kMinimumFrameWidth, kMinimumFrameHeight);
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    BuildMenus();
    BuildPages();
    BuildStatusBar();
    connect(&m_workspace, &TWorkspace::EnvironmentChangedChanged, m_mniSave, &QAction::setEnabled);
    connect(&m_acqController, &TAcqWorkspaceController::RunStateChanged, this,
            &TfrmPollaraMain::AcqRunStateChanged);
    connect(&m_workspace, &TWorkspace::AcqRefreshDue, this, &TfrmPollaraMain::AcqRefresh);
    ConnectExport();
    connect(&m_workspace, &TWorkspace::DistStatusChanged, this,
            &TfrmPollaraMain::DistRunStateChanged);
    m_workspace.BeforeSave = [this](TEnvironmentData& data) { CollectWindowSettings(data); };
    StartUp();
}

TfrmPollaraMain::~TfrmPollaraMain() {
    // The workspace outlives the window.
    m_workspace.BeforeSave = nullptr;
}

// ---------------------------------------------------------------------------------- building

void TfrmPollaraMain::BuildMenus() {
    m_toolImages = DrawToolImages();
    m_mniFile = Menu(menuBar(), "m_mniFile", QStringLiteral("&File"));
    m_mniSave = Command(m_mniFile, "m_mniSave", QStringLiteral("&Save Current Environment"));
    m_mniSave->setEnabled(false);
    m_mniFile->addSeparator();
    QAction* exit = Command(m_mniFile, "m_mniExit", QStringLiteral("E&xit"));
    connect(m_mniSave, &QAction::triggered, this, [this] {
        Hourglass wait;
        m_workspace.SaveEnvironment();
    });
    connect(exit, &QAction::triggered, this, &QWidget::close);

    m_mniEdit = Menu(menuBar(), "m_mniEdit", QStringLiteral("&Edit"));
    m_mniCut = Command(m_mniEdit, "m_mniCut", QStringLiteral("&Cut"));
    m_mniCopy = Command(m_mniEdit, "m_mniCopy", QStringLiteral("C&opy"));
    m_mniPaste = Command(m_mniEdit, "m_mniPaste", QStringLiteral("&Paste"));
    m_mniCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    m_mniCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    m_mniPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    connect(m_mniCut, &QAction::triggered, this, [this] { EditCommand(0); });
    connect(m_mniCopy, &QAction::triggered, this, [this] { EditCommand(1); });
    connect(m_mniPaste, &QAction::triggered, this, [this] { EditCommand(2); });

    m_mniTools = Menu(menuBar(), "m_mniTools", QStringLiteral("&Tools"));
    QMenu* settings = m_mniTools->addMenu(QStringLiteral("&Port Settings"));
    m_mniDataAcquisitionSettings =
        Command(settings, "m_mniDataAcquisitionSettings", QStringLiteral("&Data Acquisition"));
    m_mniDataDistributionSettings =
        Command(settings, "m_mniDataDistributionSettings", QStringLiteral("D&ata Distribution"));
    QMenu* test = m_mniTools->addMenu(QStringLiteral("&Test Com Port"));
    m_mniDataAcquisitionComPortTest = Command(test, "m_mniDataAcquisitionComPortTest",
                                              QStringLiteral("&Data Acquisition Com Port"));
    m_mniDataDistributionComPortTest = Command(test, "m_mniDataDistributionComPortTest",
                                               QStringLiteral("D&ata Distribution Com Port"));
    connect(m_mniDataAcquisitionSettings, &QAction::triggered, this, [this] {
        OpenCommSettings(this, TCommTask::DataAcquisition, m_workspace, m_helpFolder);
    });
    connect(m_mniDataDistributionSettings, &QAction::triggered, this, [this] {
        OpenCommSettings(this, TCommTask::DataDistribution, m_workspace, m_helpFolder);
    });
    connect(m_mniDataAcquisitionComPortTest, &QAction::triggered, this, [this] {
        OpenComPortTest(this, TCommTask::DataAcquisition, m_workspace.Environment.Acquisition,
                        m_prompts, m_helpFolder, m_workspace.AcqLine());
    });
    connect(m_mniDataDistributionComPortTest, &QAction::triggered, this, [this] {
        OpenComPortTest(this, TCommTask::DataDistribution, m_workspace.Environment.Distribution,
                        m_prompts, m_helpFolder, m_workspace.DistLine());
    });
    m_mniTools->addSeparator();
    QAction* readAll =
        Command(m_mniTools, "m_mniReadAllDisplays", QStringLiteral("Read &All Displays"));
    connect(readAll, &QAction::triggered, this, [this] { m_paramRunner->ReadAllDisplays(); });
    QAction* resetAll =
        Command(m_mniTools, "m_mniResetAllDisplays", QStringLiteral("&Reset All Displays"));
    connect(resetAll, &QAction::triggered, this, [this] { m_commandRunner->ResetAll(); });
    // Not while an export writes its rows.
    connect(&m_exportController, &TExportController::StateChanged, resetAll,
            [this, resetAll] { resetAll->setEnabled(m_exportController.ResetAllEnabled()); });
    QAction* defaultWidths =
        Command(m_mniTools, "m_mniDefaultColumnWidths", QStringLiteral("&Default Column Widths"));
    connect(defaultWidths, &QAction::triggered, this, [this] {
        m_acqListPage->RestoreDefaultColumnWidths();
        m_distributionPage->ApplyDefaultColumnWidths();
    });
    m_mniTools->addSeparator();
    QAction* publishing = Command(m_mniTools, "m_mniPublishing", QStringLiteral("&Publishing..."));
    connect(publishing, &QAction::triggered, this, [this] { OpenPublishing(this, m_workspace); });
    QAction* statistics =
        Command(m_mniTools, "m_mniLinkStatistics", QStringLiteral("Link &Statistics"));
    QAction* monitor =
        Command(m_mniTools, "m_mniTrafficMonitor", QStringLiteral("Traffic &Monitor"));
    connect(statistics, &QAction::triggered, this, &TfrmPollaraMain::ShowLinkStatistics);
    connect(monitor, &QAction::triggered, this, &TfrmPollaraMain::ShowTrafficMonitor);
    QAction* trends = Command(m_mniTools, "m_mniTrends", QStringLiteral("T&rends"));
    connect(trends, &QAction::triggered, this, &TfrmPollaraMain::ShowTrends);

    m_mniHelp = Menu(menuBar(), "m_mniHelp", QStringLiteral("&Help"));
    QAction* contents = Command(m_mniHelp, "m_mniContents", QStringLiteral("&Contents..."));
    m_mniScreenTips = Command(m_mniHelp, "m_mniScreenTips", QStringLiteral("&Screen Tips"));
    m_mniScreenTips->setCheckable(true);
    m_mniScreenTips->setChecked(true);
    m_mniShowTutorialonStartup = Command(m_mniHelp, "m_mniShowTutorialonStartup",
                                         QStringLiteral("Show T&utorial on Startup"));
    m_mniShowTutorialonStartup->setCheckable(true);
    m_mniHelp->addSeparator();
    QAction* products =
        Command(m_mniHelp, "m_mniOtherHalcyraProducts", QStringLiteral("&Other Halcyra Products"));
    QAction* support =
        Command(m_mniHelp, "m_mniTechnicalSupport", QStringLiteral("&Technical Support"));
    QAction* about = Command(m_mniHelp, "m_mniAboutPollara", QStringLiteral("&About Pollara"));
    m_mniHelp->addSeparator();
    QAction* home = Command(m_mniHelp, "m_mniLinkToHalcyra", branding::MakerWebAddress);
    connect(contents, &QAction::triggered, this, [this] {
        Hourglass wait;
        OpenHelp(0);
    });
    connect(m_mniScreenTips, &QAction::triggered, this,
            [this](bool checked) { SetScreenTips(checked); });
    connect(products, &QAction::triggered, this,
            [this] { OpenWebPage(branding::MakerProductsPage); });
    connect(home, &QAction::triggered, this, [this] { OpenWebPage(branding::MakerHomePage); });
    connect(support, &QAction::triggered, this, [this] {
        TfrmTechnicalSupport dialog(this);
        dialog.exec();
    });
    connect(about, &QAction::triggered, this, [this] {
        TfrmAboutPollara dialog(this);
        dialog.exec();
    });

    // F1 reaches the window whichever control has the focus.
    auto helpKey = new QAction(this);
    helpKey->setShortcut(QKeySequence(Qt::Key_F1));
    helpKey->setShortcutContext(Qt::WindowShortcut);
    addAction(helpKey);
    connect(helpKey, &QAction::triggered, this, [this] { OpenHelp(HelpContextForFocus()); });
}

void TfrmPollaraMain::BuildPages() {
    m_pcMain = new QTabWidget(this);
    m_pcMain->setObjectName(QStringLiteral("m_pcMain"));
    m_tsDataAcquisition = new QWidget;
    m_tsDataAcquisition->setObjectName(QStringLiteral("m_tsDataAcquisition"));
    m_distributionPage = new TDistributionPage(m_distController);
    m_pcMain->addTab(m_tsDataAcquisition, QStringLiteral("Data Acquisition"));
    m_pcMain->addTab(m_distributionPage, QStringLiteral("Data Distribution"));

    m_pcTarsaDisplays = new QTabWidget(m_tsDataAcquisition);
    m_pcTarsaDisplays->setObjectName(QStringLiteral("m_pcTarsaDisplays"));
    m_acqListPage = new TAcqListPage(m_acqController);
    m_singleDisplayPage = new TSingleDisplayPage(m_acqController);
    m_pcTarsaDisplays->addTab(m_acqListPage, QStringLiteral("All Displays"));
    m_pcTarsaDisplays->addTab(m_singleDisplayPage, QString());
    m_exportGroup = new TExportGroup(m_exportController, m_tsDataAcquisition);
    m_commandRunner = new TDeviceCommandRunner(
        m_workspace, m_prompts, [this](bool locked, bool) { LockForCommand(locked); }, this);
    // "Export on Reset": the row of each display a reset command is about to reset.
    m_commandRunner->ExportOnReset = [this](TTarsaSeriesDisplay& display) {
        m_exportController.ExportBeforeReset(display);
    };
    m_commandRunner->ResetBlockedByExport = [this] {
        return m_exportController.ResetBlockedByManualExport();
    };
    m_commandRunner->ResetRunning = [this](bool running) {
        m_exportController.SetResetRunning(running);
    };
    m_acqListPage->SetCommandRunner(m_commandRunner);
    m_singleDisplayPage->SetCommandRunner(m_commandRunner);
    m_paramRunner = new TParamOperationsRunner(
        m_acqController, m_prompts, [this](bool locked) { LockForCommand(locked); }, this);
    m_singleDisplayPage->SetParamRunner(m_paramRunner);
    connect(m_paramRunner, &TParamOperationsRunner::DisplaysChanged, m_acqListPage,
            &TAcqListPage::RefreshGrid);
    connect(&m_workspace, &TWorkspace::AcqLineBorrowedChanged, this,
            [this] { SetStatusPanel(0, m_workspace.AcqPanelText()); });
    // Commands from pollara-cli wait in the line's queue behind the page's own.
    m_handOverJobs = new TCommandJobs(m_workspace.AcqLine(), this);
    connect(m_handOverJobs, &TCommandJobs::JobStarted, this, &TfrmPollaraMain::HandOverStarted);
    connect(m_handOverJobs, &TCommandJobs::JobEnded, this, &TfrmPollaraMain::HandOverEnded);
    auto acqLayout = new QVBoxLayout(m_tsDataAcquisition);
    acqLayout->addWidget(m_pcTarsaDisplays, 1);
    acqLayout->addWidget(m_exportGroup);
    setCentralWidget(m_pcMain);

    auto setTitle = [this](const QString& title) { m_pcTarsaDisplays->setTabText(1, title); };
    connect(m_acqListPage, &TAcqListPage::DisplayTitleChanged, this, setTitle);
    connect(m_singleDisplayPage, &TSingleDisplayPage::DisplayTitleChanged, this, setTitle);
    connect(m_acqListPage, &TAcqListPage::CurrentDisplayChanged, m_singleDisplayPage,
            &TSingleDisplayPage::Refresh);
    connect(m_singleDisplayPage, &TSingleDisplayPage::DisplayEdited, m_acqListPage,
            &TAcqListPage::RefreshGrid);
    connect(m_acqListPage, &TAcqListPage::TrendsRequested, this, &TfrmPollaraMain::ShowTrends);
    connect(m_acqListPage, &TAcqListPage::SingleDisplayRequested, this,
            [this] { m_pcTarsaDisplays->setCurrentWidget(m_singleDisplayPage); });
    connect(m_acqListPage, &TAcqListPage::TabOutForward, m_exportGroup, &TExportGroup::FocusFirst);
    connect(m_pcTarsaDisplays, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == m_pcTarsaDisplays->indexOf(m_singleDisplayPage))
            m_singleDisplayPage->FocusFirstField();
    });
}

void TfrmPollaraMain::BuildStatusBar() {
    for (int panel = 0; panel < 4; ++panel) {
        auto label = new QLabel(this);
        label->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(panel));
        label->setFixedWidth(198);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        statusBar()->addWidget(label);
        m_statusPanels[panel] = label;
    }
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
}

// --------------------------------------------------------------------------- start-up, close

void TfrmPollaraMain::StartUp() {
    try {
        // Step 1: the tool images on the File and Edit commands. Step 2 (only Play enabled)
        // is how the run controls are built.
        m_mniSave->setIcon(m_toolImages.Icon(0));
        m_mniCut->setIcon(m_toolImages.Icon(1));
        m_mniCopy->setIcon(m_toolImages.Icon(2));
        m_mniPaste->setIcon(m_toolImages.Icon(3));
        // Steps 3 to 9: the workspace holds the locks and lists; read the environment. A
        // failed load has shown its message and start-up goes on with what was read.
        m_workspace.LoadEnvironment();
        ApplyWindowSettings();
        // Step 10: the acquisition workspace on the stored type. A stored index outside the
        // box falls back to the first type rather than leaving an empty grid.
        m_pcTarsaDisplays->setCurrentWidget(m_acqListPage);
        m_acqListPage->StartUp(m_workspace.Environment.Window.LastDisplayTypeIndex);
        // Step 11: the distribution workspace.
        m_distributionPage->StartUp();
        // Step 12: both logs start empty; a program folder that cannot take them stops here.
        QString logError;
        if (!m_workspace.OpenLogs(&logError))
            throw std::runtime_error(
                (logError + u'\n' + HomeNotWritableAdvice(m_workspace.Home())).toStdString());
        // Steps 13 and 14.
        m_pcMain->setCurrentWidget(m_tsDataAcquisition);
        SetStatusPanel(0, runtext::DAStopped);
        SetStatusPanel(1, runtext::DDStopped);
        SetStatusPanel(2, m_exportController.StatusText());
        SetStatusPanel(3, runtext::General);
        // Step 16: the one-shot tutorial timer.
        m_timer1->setInterval(500);
        m_timer1->setSingleShot(true);
        connect(m_timer1, &QTimer::timeout, this, &TfrmPollaraMain::Timer1Timer);
        m_timer1->start();
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, kStartFailure, failure, true);
        m_singleDisplayPage->Clear();
        m_singleDisplayPage->setEnabled(false);
        m_distributionPage->DisableSinglePage();
    }
}

void TfrmPollaraMain::ApplyWindowSettings() {
    const TWindowSettings& window = m_workspace.Environment.Window;
    m_mniScreenTips->setChecked(window.ScreenTips);
    SetScreenTips(window.ScreenTips);
    m_mniShowTutorialonStartup->setChecked(window.ShowTutorial);
    m_singleDisplayPage->ShowConstantRead();
    // The stored size is the frame's; the position is replaced by the centred one when the
    // window is first shown.
    m_storedFrameSize = QSize(qMax(window.MainFormWidth, kMinimumFrameWidth),
                              qMax(window.MainFormHeight, kMinimumFrameHeight));
    ApplyFrameSize();
}

// Sizes the client area so that the frame has the stored size, and keeps the frame at least
// 799 x 599. Before the window is shown the margins are not known yet and count as none.
void TfrmPollaraMain::ApplyFrameSize() {
    const QMargins margins = isVisible() ? FrameMargins(*this) : QMargins();
    const QRect minimum =
        ClientFromFrame(QRect(0, 0, kMinimumFrameWidth, kMinimumFrameHeight), margins);
    setMinimumSize(minimum.size());
    resize(ClientFromFrame(QRect(QPoint(), m_storedFrameSize), margins).size());
}

void TfrmPollaraMain::CollectWindowSettings(TEnvironmentData& data) {
    TWindowSettings& window = data.Window;
    window.LastDisplayTypeIndex = m_acqListPage->DisplayTypeIndex();
    window.LastDistDisplayTypeIndex = m_distributionPage->DisplayTypeIndex();
    window.ScreenTips = m_mniScreenTips->isChecked();
    window.ShowTutorial = m_mniShowTutorialonStartup->isChecked();
    const QRect frame = isMaximized() || isMinimized()
                            ? FrameFromClient(normalGeometry(), FrameMargins(*this))
                            : frameGeometry();
    window.MainFormLeft = frame.left();
    window.MainFormTop = frame.top();
    window.MainFormWidth = frame.width();
    window.MainFormHeight = frame.height();
}

void TfrmPollaraMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shownOnce) return;
    m_shownOnce = true;
    ApplyFrameSize();
    if (QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmPollaraMain::closeEvent(QCloseEvent* event) {
    // A device command or a parameter operation is using the line: the window stays until it
    // has ended.
    if ((m_commandRunner && m_commandRunner->Busy()) || (m_paramRunner && m_paramRunner->Busy()) ||
        (m_handOverJobs && m_handOverJobs->Busy())) {
        event->ignore();
        return;
    }
    if (m_shutdownFinished) {
        event->accept();
        return;
    }
    // The workers end on their lines' threads: the window stays (and paints) until they have,
    // or their bound has passed, and then closes for good.
    event->ignore();
    if (m_closed) return;
    m_closed = true;
    setEnabled(false);
    m_workspace.BeginShutdown([window = QPointer<TfrmPollaraMain>(this)] {
        if (!window) return; // destroyed without waiting for the close (a test)
        window->m_shutdownFinished = true;
        if (window->m_helpWindow) window->m_helpWindow->close();
        QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    });
}

void TfrmPollaraMain::Timer1Timer() {
    m_timer1->stop();
    if (m_mniShowTutorialonStartup->isChecked()) OpenHelp(40);
}

// ------------------------------------------------------------------------------ small parts

void TfrmPollaraMain::SetStatusPanel(int panel, const QString& text) {
    m_statusPanels[panel]->setText(text);
}

QString TfrmPollaraMain::StatusPanelText(int panel) const {
    return (panel >= 0 && panel < 4) ? m_statusPanels[panel]->text() : QString();
}

void TfrmPollaraMain::SetScreenTips(bool on) {
    for (const char* name : kHintedControls) {
        QWidget* control = findChild<QWidget*>(QString::fromLatin1(name));
        if (control) control->setToolTip(on ? control->property("hint").toString() : QString());
    }
}

void TfrmPollaraMain::OpenHelp(int context) {
    if (!m_helpWindow) m_helpWindow = new THelpWindow(m_helpFolder, this);
    m_helpWindow->ShowContext(context);
}

int TfrmPollaraMain::HelpContextForFocus() const {
    if (m_exportGroup->HasFocusedControl()) return 141;
    if (m_pcMain->currentWidget() == m_tsDataAcquisition)
        return m_pcTarsaDisplays->currentWidget() == m_acqListPage ? 200 : 210;
    if (m_pcMain->currentWidget() == m_distributionPage)
        return m_distributionPage->ShowsAllDisplays() ? 220 : 230;
    return 0;
}

void TfrmPollaraMain::OpenWebPage(const QString& address) {
    if (!QDesktopServices::openUrl(QUrl(address)))
        m_prompts.Warning(QStringLiteral("An error occurred while trying to open your browser and "
                                         "connect to ") +
                          branding::MakerWebAddress + QStringLiteral("."));
}

// Cut (0), Copy (1) and Paste (2) act on the focused text field or the grid's current cell.
void TfrmPollaraMain::EditCommand(int command) {
    if (auto edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        switch (command) {
        case 0:
            edit->cut();
            break;
        case 1:
            edit->copy();
            break;
        case 2:
            edit->paste();
            break;
        }
        return;
    }
    m_acqListPage->EditCurrentCell(static_cast<TAcqListPage::EditCommand>(command));
}

void TfrmPollaraMain::AcqRunStateChanged(TWorkspace::RunStatus status, bool relock) {
    SetStatusPanel(0, m_workspace.AcqPanelText());
    if (!relock) return;
    const bool stopped = status == TWorkspace::RunStatus::Stopped;
    m_mniDataAcquisitionSettings->setEnabled(stopped);
    m_mniDataAcquisitionComPortTest->setEnabled(stopped);
}

void TfrmPollaraMain::ConnectExport() {
    m_exportController.MarkEnvironmentChanged = [this] { m_workspace.MarkEnvironmentChanged(); };
    // While the user has paused acquisition no display counts as freshly read.
    m_exportController.LogError = [this](const QString& line) {
        m_workspace.Logs.WriteError(line, false);
    };
    m_exportController.AcquisitionPaused = [this] {
        return m_workspace.AcqStatus() == TWorkspace::RunStatus::Paused;
    };
    m_workspace.CloseExportFile = [this] {
        m_exportController.CloseAtShutdown(
            QStringLiteral("An error occurred while trying to close this application: "));
    };
    connect(&m_exportController, &TExportController::StateChanged, this,
            [this] { SetStatusPanel(2, m_exportController.StatusText()); });
    connect(&m_exportController, &TExportController::FileOpenChanged, &m_acqController,
            &TAcqWorkspaceController::SetExportFileOpen);
    connect(m_acqListPage, &TAcqListPage::ExportButtonClicked, this,
            &TfrmPollaraMain::GridExportClicked);
    connect(m_singleDisplayPage, &TSingleDisplayPage::IncludeValueInExportClicked, this,
            [this](bool include) {
                if (TTarsaSeriesDisplay* display = m_acqController.CurrentDisplay())
                    m_exportController.SetIncludeUserValue(*display, include);
            });
}

// The grid's export button writes the display's row of the open workbook.
void TfrmPollaraMain::GridExportClicked(int row) {
    const TAcqDisplayList& list = m_acqController.CurrentList();
    if (row < 0 || row >= int(list.size())) return;
    if (m_exportController.ResetBlockedByManualExport()) {
        m_prompts.Information(commandtext::ManualExportRunning);
        return;
    }
    // The window is locked while the row is written, as for a reset.
    LockForCommand(true);
    Guard(m_prompts,
          QStringLiteral(
              "An error occurred while trying to process the display reset button click: "),
          false, [&] { m_exportController.GridExportClick(*list[size_t(row)]); });
    LockForCommand(false);
}

void TfrmPollaraMain::LockForCommand(bool locked) {
    // The page's command and those from pollara-cli can overlap (one waits in the line's queue
    // behind the other): the window is free again when the last has ended.
    m_commandLocks += locked ? 1 : -1;
    locked = m_commandLocks > 0;
    // The export group's own buttons keep their states; the group as a whole is locked.
    for (QWidget* control : {static_cast<QWidget*>(m_pcMain), static_cast<QWidget*>(m_exportGroup),
                             static_cast<QWidget*>(m_mniFile), static_cast<QWidget*>(m_mniEdit),
                             static_cast<QWidget*>(m_mniTools), static_cast<QWidget*>(m_mniHelp)})
        control->setEnabled(!locked);
    for (QMenu* menu : {m_mniFile, m_mniEdit, m_mniTools, m_mniHelp})
        menu->menuAction()->setEnabled(!locked);
}

TCommandHost TfrmPollaraMain::HandOverHost() {
    TCommandHost host;
    host.Environment = &m_workspace.Environment;
    host.Logs = &m_workspace.Logs;
    // As a change made on the page: Save is enabled, and the environment is saved on request
    // and at shutdown.
    host.EnvironmentChanged = [this](QString&) {
        CallOnThreadOf(this, [this] { m_workspace.MarkEnvironmentChanged(); });
        return true;
    };
    host.ExportOnReset = [this](TTarsaSeriesDisplay& display) {
        CallOnThreadOf(this, [&] {
            if (!m_exportController.ResetBlockedByManualExport())
                m_exportController.ExportBeforeReset(display);
        });
    };
    return host;
}

void TfrmPollaraMain::HandOverStarted() {
    LockForCommand(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ShowHandOverTitle();
}

void TfrmPollaraMain::ShowHandOverTitle() {
    // The oldest command not ended is the one on the line, or the next to have it.
    SetStatusPanel(3,
                   QStringLiteral("Command from pollara-cli: ") + m_handOverJobs->RunningTitle());
}

void TfrmPollaraMain::HandOverEnded() {
    QApplication::restoreOverrideCursor();
    LockForCommand(false);
    if (m_handOverJobs->Busy())
        ShowHandOverTitle();
    else
        SetStatusPanel(3, m_workspace.DataPollRunExists() ? m_workspace.LastDataPollText()
                                                          : runtext::General);
    // A scan or a read changed what the pages show.
    m_acqListPage->RefreshGrid();
    m_singleDisplayPage->Refresh();
}

void TfrmPollaraMain::AcqRefresh() {
    m_acqListPage->RefreshGrid();
    // The status bar names a command from pollara-cli until it has ended.
    if (m_workspace.DataPollRunExists() && !m_handOverJobs->Busy())
        SetStatusPanel(3, m_workspace.LastDataPollText());
}

void TfrmPollaraMain::DistRunStateChanged() {
    SetStatusPanel(1, m_workspace.DistPanelText());
    // The distribution channel's settings and port test wait until no send thread is left.
    const bool free = !m_workspace.MsgSendRunExists();
    m_mniDataDistributionSettings->setEnabled(free);
    m_mniDataDistributionComPortTest->setEnabled(free);
}

// Both tool windows stay beside the main window; closing the monitor destroys it, so the
// workers stop publishing frames.
void TfrmPollaraMain::ShowLinkStatistics() {
    if (!m_linkStatistics) {
        m_linkStatistics = new TfrmLinkStatistics(
            m_workspace.LinkInsight.Statistics,
            [this](TrafficLine line, const QString& address) {
                return LinkDisplayName(line, address);
            },
            this, [this] { return m_workspace.Publisher.StatusText(); });
    }
    m_linkStatistics->show();
    m_linkStatistics->raise();
    m_linkStatistics->activateWindow();
}

void TfrmPollaraMain::ShowTrafficMonitor() {
    if (!m_trafficMonitor) {
        m_trafficMonitor = new TfrmTrafficMonitor(m_workspace.LinkInsight.Traffic, this);
        m_trafficMonitor->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_trafficMonitor->show();
    m_trafficMonitor->raise();
    m_trafficMonitor->activateWindow();
}

// The plot reads the poll history on a thread of its own; closing it destroys it.
void TfrmPollaraMain::ShowTrends() {
    if (!m_trends) {
        m_trends = new TfrmTrends(m_workspace.Home(), m_prompts, this);
        m_trends->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_trends->show();
    m_trends->raise();
    m_trends->activateWindow();
}

QString TfrmPollaraMain::LinkDisplayName(TrafficLine line, const QString& address) const {
    if (line == TrafficLine::Poll) {
        for (const TAcqDisplayList& list : m_workspace.Environment.AcqDisplays)
            for (const auto& display : list) {
                std::lock_guard lock(display->FieldLock);
                if (display->DisplayAddress == address) return display->DisplayName;
            }
    }
    return {};
}

} // namespace pollara
