/*
 * Builds the main window, with its menus, two pages and status panels, and connects it to the
 * workspace. The constructor creates the controls, then connects the signals, and last runs
 * StartUp, which loads the environment, applies it to the window and starts the pages. From then
 * on signals from the workspace and its core enable or lock commands and fill the status panels.
 * Window settings go back into the environment through the BeforeSave hook. Closing takes two
 * passes through closeEvent: the first hides the window and begins the shutdown, the second, asked
 * for when that has ended, is accepted.
 */
#include "ui/main/MainWindow.h"

#include "storage/ProgramHome.h"

#include "ui/acquisition/AcquisitionPage.h"
#include "ui/acquisition/SingleDisplayPage.h"
#include "ui/acquisition/widgets/DeviceCommandRunner.h"
#include "ui/acquisition/widgets/ParamOperationsRunner.h"
#include "ui/distribution/DistributionPage.h"
#include "ui/export/ExportGroup.h"
#include "ui/main/Branding.h"
#include "ui/main/Dialogs.h"
#include "ui/main/UiSupport.h"
#include "ui/main/WindowFrame.h"
#include "ui/tools/CommSettingsDialog.h"
#include "ui/tools/PublishingDialog.h"
#include "ui/tools/TestComPortDialog.h"
#include "ui/tools/WebAccessDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>

#include <stdexcept>

namespace pollara {

namespace {

const QString kStartFailure = QStringLiteral("An error occurred while starting this application: ");

} // namespace

TfrmPollaraMain::TfrmPollaraMain(TWorkspace& workspace, const QString& helpFolder, QWidget* parent)
    : QMainWindow(parent), m_workspace(workspace), m_prompts(workspace.Prompts()),
      m_helpFolder(helpFolder), m_core(workspace), m_toolWindows(m_core, this) {
    setObjectName(QStringLiteral("frmPollaraMain"));
    setWindowTitle(QStringLiteral("Pollara Pro"));
    setMinimumSize(kMinimumFrameWidth, kMinimumFrameHeight);
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    // The controls come before the connections and StartUp, which use them. The menus can be built
    // before the pages because their handlers reach the pages only when a command is chosen.
    BuildMenus();
    BuildPages();
    BuildStatusBar();
    connect(&m_workspace, &TWorkspace::EnvironmentChangedChanged, m_mniSave, &QAction::setEnabled);
    connect(&AcqController(), &TAcqWorkspaceController::RunStateChanged, this,
            &TfrmPollaraMain::AcqRunStateChanged);
    connect(&m_workspace, &TWorkspace::DistStatusChanged, this,
            &TfrmPollaraMain::DistRunStateChanged);
    connect(&m_core, &TWorkspaceCore::StatusChanged, this, &TfrmPollaraMain::SetStatusPanel);
    connect(&m_core, &TWorkspaceCore::CommandsRunningChanged, this,
            &TfrmPollaraMain::HoldForCommand);
    // A command from pollara-cli shows the hourglass while it runs.
    connect(&m_core, &TWorkspaceCore::HandOverStarted, this,
            [] { QApplication::setOverrideCursor(Qt::WaitCursor); });
    // Override cursors form a stack in Qt, so each start needs exactly one end; an extra start
    // would leave the hourglass on.
    connect(&m_core, &TWorkspaceCore::HandOverEnded, this,
            [] { QApplication::restoreOverrideCursor(); });
    // The hook holds a bare pointer to this window, which is why the destructor has to take it
    // away again.
    m_workspace.BeforeSave = [this](TEnvironmentData& data) { CollectWindowSettings(data); };
    // Last, so that signals raised while the environment loads already reach the window.
    StartUp();
}

TfrmPollaraMain::~TfrmPollaraMain() {
    // The workspace outlives the window.
    m_workspace.BeforeSave = nullptr;
}

// ---------------------------------------------------------------------------------- building

void TfrmPollaraMain::BuildMenus() {
    // Only drawn here; StartUp puts the images on the commands.
    m_toolImages = DrawToolImages();
    m_mniFile = Menu(menuBar(), "m_mniFile", QStringLiteral("&File"));
    m_mniSave = Command(m_mniFile, "m_mniSave", QStringLiteral("&Save Current Environment"));
    // Stays off until EnvironmentChangedChanged reports a change; the constructor connects that
    // signal to this command.
    m_mniSave->setEnabled(false);
    m_mniFile->addSeparator();
    QAction* exit = Command(m_mniFile, "m_mniExit", QStringLiteral("E&xit"));
    connect(m_mniSave, &QAction::triggered, this, [this] {
        Hourglass wait;
        m_workspace.SaveEnvironment();
    });
    // Exit goes through closeEvent like the title bar's close button, so a running command refuses
    // it as well.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    m_mniEdit = Menu(menuBar(), "m_mniEdit", QStringLiteral("&Edit"));
    m_mniCut = Command(m_mniEdit, "m_mniCut", QStringLiteral("&Cut"));
    m_mniCopy = Command(m_mniEdit, "m_mniCopy", QStringLiteral("C&opy"));
    m_mniPaste = Command(m_mniEdit, "m_mniPaste", QStringLiteral("&Paste"));
    m_mniCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    m_mniCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    m_mniPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    connect(m_mniCut, &QAction::triggered, this, [this] { EditCommand(TEditCommand::Cut); });
    connect(m_mniCopy, &QAction::triggered, this, [this] { EditCommand(TEditCommand::Copy); });
    connect(m_mniPaste, &QAction::triggered, this, [this] { EditCommand(TEditCommand::Paste); });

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
        // The settings and the line are read when the command is chosen, not when the menu is
        // built, so the test sees the current ones.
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
    // m_acquisitionPage is still null when this is connected; BuildPages sets it before a user can
    // reach the command.
    connect(readAll, &QAction::triggered, this,
            [this] { m_acquisitionPage->ParamRunner().ReadAllDisplays(); });
    QAction* resetAll =
        Command(m_mniTools, "m_mniResetAllDisplays", QStringLiteral("&Reset All Displays"));
    connect(resetAll, &QAction::triggered, this,
            [this] { m_acquisitionPage->CommandRunner().ResetAll(); });
    // Not while an export writes its rows.
    connect(&ExportController(), &TExportController::StateChanged, resetAll,
            [this, resetAll] { resetAll->setEnabled(ExportController().ResetAllEnabled()); });
    QAction* defaultWidths =
        Command(m_mniTools, "m_mniDefaultColumnWidths", QStringLiteral("&Default Column Widths"));
    connect(defaultWidths, &QAction::triggered, this, [this] {
        m_acquisitionPage->ListPage().RestoreDefaultColumnWidths();
        m_distributionPage->ApplyDefaultColumnWidths();
    });
    m_mniTools->addSeparator();
    QAction* publishing = Command(m_mniTools, "m_mniPublishing", QStringLiteral("&Publishing..."));
    connect(publishing, &QAction::triggered, this, [this] { OpenPublishing(this, m_workspace); });
    QAction* webAccess = Command(m_mniTools, "m_mniWebAccess", QStringLiteral("&Web Access..."));
    connect(webAccess, &QAction::triggered, this, [this] { OpenWebAccess(this, m_workspace); });
    QAction* statistics =
        Command(m_mniTools, "m_mniLinkStatistics", QStringLiteral("Link &Statistics"));
    QAction* monitor =
        Command(m_mniTools, "m_mniTrafficMonitor", QStringLiteral("Traffic &Monitor"));
    connect(statistics, &QAction::triggered, this, [this] { m_toolWindows.ShowLinkStatistics(); });
    connect(monitor, &QAction::triggered, this, [this] { m_toolWindows.ShowTrafficMonitor(); });
    QAction* trends = Command(m_mniTools, "m_mniTrends", QStringLiteral("T&rends"));
    connect(trends, &QAction::triggered, this, [this] { m_toolWindows.ShowTrends(); });
    QAction* fleet =
        Command(m_mniTools, "m_mniFleetSettings", QStringLiteral("&Fleet Settings..."));
    connect(fleet, &QAction::triggered, this, [this] { m_toolWindows.ShowFleetSettings(); });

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
        OpenHelp(THelpWindow::kContents);
    });
    // triggered comes from the user's choice and not from setChecked, so code that sets the check
    // mark must call SetScreenTips itself, as ApplyWindowSettings does.
    connect(m_mniScreenTips, &QAction::triggered, this,
            [this](bool checked) { SetScreenTips(checked); });
    connect(products, &QAction::triggered, this,
            [this] { OpenWebPage(branding::MakerProductsPage); });
    connect(home, &QAction::triggered, this, [this] { OpenWebPage(branding::MakerHomePage); });
    connect(support, &QAction::triggered, this, [this] {
        // The dialog lives on the stack: exec returns when it is closed, and it is destroyed right
        // after. The About box below works the same way.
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
    // The action is in no menu, so its shortcut works only because it is added to the window
    // itself.
    addAction(helpKey);
    connect(helpKey, &QAction::triggered, this, [this] { OpenHelp(HelpContextForFocus()); });
}

void TfrmPollaraMain::BuildPages() {
    m_pcMain = new QTabWidget(this);
    m_pcMain->setObjectName(QStringLiteral("m_pcMain"));
    // The pages are created without a parent; addTab below hands them to the tab widget, which
    // then owns them.
    m_acquisitionPage = new TAcquisitionPage(m_core);
    m_distributionPage = new TDistributionPage(m_core.Distribution());
    m_pcMain->addTab(m_acquisitionPage, QStringLiteral("Data Acquisition"));
    m_pcMain->addTab(m_distributionPage, QStringLiteral("Data Distribution"));
    setCentralWidget(m_pcMain);
    connect(m_acquisitionPage, &TAcquisitionPage::TrendsRequested, this,
            [this] { m_toolWindows.ShowTrends(); });
}

void TfrmPollaraMain::BuildStatusBar() {
    // A panel's number is its place from the left, its index in m_statusPanels and the end of its
    // object name: panel 2 is "StatusBar1Panel2". SetStatusPanel relies on this index.
    for (int panel = 0; panel < kStatusPanelCount; ++panel) {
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
    // An exception from any step ends in the handler below and skips the steps after it. The
    // tutorial timer is started last, so a failed start does not open the tutorial.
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
        // Needs the environment just loaded, as it copies the stored window settings to the
        // controls.
        ApplyWindowSettings();
        // Step 10: the acquisition workspace on the stored type. A stored index outside the
        // box falls back to the first type rather than leaving an empty grid.
        m_acquisitionPage->StartUp(m_workspace.Environment.Window.LastDisplayTypeIndex);
        // Step 11: the distribution workspace.
        m_distributionPage->StartUp();
        // Step 12: both logs start empty; a program folder that cannot take them stops here.
        QString logError;
        // OpenLogs reports failure by its result. It is turned into an exception here so that it
        // takes the same way out as the other steps, with advice about the program folder added to
        // the reason.
        if (!m_workspace.OpenLogs(&logError))
            throw std::runtime_error(
                (logError + u'\n' + HomeNotWritableAdvice(m_workspace.Home())).toStdString());
        // Steps 13 and 14.
        m_pcMain->setCurrentWidget(m_acquisitionPage);
        // StatusChanged brings only changes made after it was connected, so each panel first gets
        // the text the core holds now.
        for (int panel = 0; panel < kStatusPanelCount; ++panel)
            SetStatusPanel(TStatusPanel(panel), m_core.StatusText(TStatusPanel(panel)));
        // Step 16: the one-shot tutorial timer.
        m_timer1->setInterval(500);
        // Fires once, and only when the event loop runs, so the help window cannot open before the
        // constructor has returned.
        m_timer1->setSingleShot(true);
        connect(m_timer1, &QTimer::timeout, this, &TfrmPollaraMain::Timer1Timer);
        m_timer1->start();
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, kStartFailure, failure, true);
        // After a failed start the single display page is disabled on both sides, since the steps
        // that prepare the pages may not have run.
        m_acquisitionPage->DisableSinglePage();
        m_distributionPage->DisableSinglePage();
    }
}

void TfrmPollaraMain::ApplyWindowSettings() {
    const TWindowSettings& window = m_workspace.Environment.Window;
    // Setting the check mark does not run the menu handler, so the tips are switched by the
    // separate call below.
    m_mniScreenTips->setChecked(window.ScreenTips);
    SetScreenTips(window.ScreenTips);
    m_mniShowTutorialonStartup->setChecked(window.ShowTutorial);
    m_acquisitionPage->SinglePage().ShowConstantRead();
    // The stored size is the frame's; the position is replaced by the centred one when the
    // window is first shown.
    m_storedFrameSize = QSize(qMax(window.MainFormWidth, kMinimumFrameWidth),
                              qMax(window.MainFormHeight, kMinimumFrameHeight));
    // Sizes below the minimum have been raised to it. The size is kept in m_storedFrameSize
    // because showEvent applies it a second time.
    ApplyFrameSize();
}

void TfrmPollaraMain::ApplyFrameSize() {
    SizeFrame(*this, m_storedFrameSize, QSize(kMinimumFrameWidth, kMinimumFrameHeight));
}

void TfrmPollaraMain::CollectWindowSettings(TEnvironmentData& data) {
    // The counterpart of ApplyWindowSettings, run through BeforeSave. It writes into the data it
    // is handed. Left and top are stored too, although ApplyWindowSettings does not read them: the
    // window is centred when first shown.
    TWindowSettings& window = data.Window;
    window.LastDisplayTypeIndex = m_acquisitionPage->ListPage().DisplayTypeIndex();
    window.LastDistDisplayTypeIndex = m_distributionPage->DisplayTypeIndex();
    window.ScreenTips = m_mniScreenTips->isChecked();
    window.ShowTutorial = m_mniShowTutorialonStartup->isChecked();
    const QRect frame = KeptFrame(*this);
    window.MainFormLeft = frame.left();
    window.MainFormTop = frame.top();
    window.MainFormWidth = frame.width();
    window.MainFormHeight = frame.height();
}

void TfrmPollaraMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window gets show events again, for example after being hidden. Only the first one sizes
    // and centres it, so a place and size the user has chosen since are kept.
    if (m_shownOnce) return;
    m_shownOnce = true;
    // Set again here because Qt may not know the width of the window's border until the window is
    // on screen.
    ApplyFrameSize();
    CentreFrame(*this);
}

void TfrmPollaraMain::closeEvent(QCloseEvent* event) {
    // A device command or a parameter operation is using the line: the window stays until it
    // has ended.
    if (m_acquisitionPage->Busy() || m_core.HandOverJobs().Busy()) {
        event->ignore();
        return;
    }
    // True only on the second pass, after the shutdown callback below has set it.
    if (m_shutdownFinished) {
        event->accept();
        return;
    }
    // The workers end on their lines' threads and the last writes are done off this thread:
    // the window goes at once, and closes for good (ending the program) once they are done,
    // or their bounds have passed.
    event->ignore();
    // A further close request during the shutdown is ignored too, without beginning a second
    // shutdown.
    if (m_closed) return;
    m_closed = true;
    // No input can reach the window while the workers end.
    setEnabled(false);
    hide();
    // The callback may run long after this method has returned. QPointer turns null when the
    // window is destroyed, so the test inside keeps the callback from using a deleted window.
    m_workspace.BeginShutdown([window = QPointer<TfrmPollaraMain>(this)] {
        if (!window) return; // destroyed without waiting for the close (a test)
        window->m_shutdownFinished = true;
        // The help viewer is a window of its own and would otherwise stay on screen.
        if (window->m_helpWindow) window->m_helpWindow->close();
        // Queued, so the closing runs from the window's event loop and not inside the callback. If
        // the window is destroyed first, Qt drops the call.
        QMetaObject::invokeMethod(
            window,
            [window] {
                // Comes back to closeEvent, which now accepts because m_shutdownFinished is set.
                window->close();
                // Hidden since the close was asked, the window no longer ends the program
                // as the last one closed: the program ends here.
                if (QGuiApplication::quitOnLastWindowClosed()) QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    });
}

void TfrmPollaraMain::Timer1Timer() {
    m_timer1->stop();
    // Reads the menu's check mark and not the stored setting, so a change made in the first half
    // second counts.
    if (m_mniShowTutorialonStartup->isChecked()) OpenHelp(THelpWindow::kTutorial);
}

// ------------------------------------------------------------------------------ small parts

void TfrmPollaraMain::SetStatusPanel(TStatusPanel panel, const QString& text) {
    // The index is not checked here: the panel must be below kStatusPanelCount.
    m_statusPanels[size_t(panel)]->setText(text);
}

QString TfrmPollaraMain::StatusPanelText(int panel) const {
    // A number outside the range, such as -1, gives an empty text.
    return (panel >= 0 && panel < kStatusPanelCount) ? m_statusPanels[size_t(panel)]->text()
                                                     : QString();
}

void TfrmPollaraMain::SetScreenTips(bool on) {
    // The tip text stays in each control's "hint" property. Switching off only empties the
    // tooltip, and Qt shows nothing for an empty one, so the tips can be brought back later.
    for (QWidget* control :
         m_acquisitionPage->ScreenTipControls() + m_distributionPage->ScreenTipControls())
        control->setToolTip(on ? control->property("hint").toString() : QString());
}

void TfrmPollaraMain::OpenHelp(int context) {
    // Created on first use and kept for later calls, so until then the pointer is null and
    // closeEvent has to test it.
    if (!m_helpWindow) m_helpWindow = new THelpWindow(m_helpFolder, this);
    m_helpWindow->ShowContext(context);
}

int TfrmPollaraMain::HelpContextForFocus() const {
    // The page in front picks the context, so F1 follows the chosen tab.
    if (m_pcMain->currentWidget() == m_acquisitionPage) return m_acquisitionPage->HelpContext();
    if (m_pcMain->currentWidget() == m_distributionPage) return m_distributionPage->HelpContext();
    return THelpWindow::kContents;
}

void TfrmPollaraMain::OpenWebPage(const QString& address) {
    // openUrl only tells whether the request could be handed over, not whether the page loaded.
    // The warning names the maker's site, whichever page was asked for.
    if (!QDesktopServices::openUrl(QUrl(address)))
        m_prompts.Warning(QStringLiteral("An error occurred while trying to open your browser and "
                                         "connect to ") +
                          branding::MakerWebAddress + QStringLiteral("."));
}

// Cut, Copy and Paste act on the focused text field or the grid's current cell.
void TfrmPollaraMain::EditCommand(TEditCommand command) {
    // A focused text field comes first. This includes a line edit opened inside a grid cell, so
    // the command then acts on the text being edited and not on the whole cell.
    if (auto edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        switch (command) {
        case TEditCommand::Cut:
            edit->cut();
            break;
        case TEditCommand::Copy:
            edit->copy();
            break;
        case TEditCommand::Paste:
            edit->paste();
            break;
        }
        return;
    }
    // A true result ends the command here; otherwise the focused grid is tried.
    if (m_acquisitionPage->ListPage().EditCurrentCell(command)) return;
    // The distribution grids: the current cell's text, and its editing where it may be edited.
    auto* grid = qobject_cast<QAbstractItemView*>(QApplication::focusWidget());
    // The cast also gives null when nothing has the focus, so the command then does nothing.
    if (!grid || !grid->model()) return;
    const QModelIndex cell = grid->currentIndex();
    if (!cell.isValid()) return;
    // A cell that cannot be edited can still be copied: Cut then only fills the clipboard, and
    // Paste does nothing.
    const bool editable = cell.flags() & Qt::ItemIsEditable;
    switch (command) {
    case TEditCommand::Cut:
        QApplication::clipboard()->setText(cell.data().toString());
        // The clipboard is filled first, since the cell's text is gone once this has run.
        if (editable) grid->model()->setData(cell, QString(), Qt::EditRole);
        break;
    case TEditCommand::Copy:
        QApplication::clipboard()->setText(cell.data().toString());
        break;
    case TEditCommand::Paste:
        if (editable) grid->model()->setData(cell, QApplication::clipboard()->text(), Qt::EditRole);
        break;
    }
}

void TfrmPollaraMain::AcqRunStateChanged(TWorkspace::RunStatus status, bool relock) {
    // Without relock the commands keep the state they have.
    if (!relock) return;
    // The channel's settings and port test wait while Play opens the channel.
    const bool stopped =
        status == TWorkspace::RunStatus::Stopped && !m_workspace.DataPollRunExists();
    // Both conditions must hold: a status of Stopped while a poll run still exists leaves the two
    // commands off.
    m_mniDataAcquisitionSettings->setEnabled(stopped);
    m_mniDataAcquisitionComPortTest->setEnabled(stopped);
}

void TfrmPollaraMain::HoldForCommand(bool locked) {
    // The export group's own buttons keep their states; the group as a whole is locked.
    QWidget* exportGroup = &m_acquisitionPage->ExportGroup();
    // Each control is set directly to the wanted state, so repeating a call with the same value
    // does no harm. The F1 action belongs to the window and is not in this list.
    for (QWidget* control : {static_cast<QWidget*>(m_pcMain), exportGroup,
                             static_cast<QWidget*>(m_mniFile), static_cast<QWidget*>(m_mniEdit),
                             static_cast<QWidget*>(m_mniTools), static_cast<QWidget*>(m_mniHelp)})
        control->setEnabled(!locked);
    // The entry in the menu bar is the menu's own action, separate from the menu widget, so it is
    // switched as well.
    for (QMenu* menu : {m_mniFile, m_mniEdit, m_mniTools, m_mniHelp})
        menu->menuAction()->setEnabled(!locked);
}

void TfrmPollaraMain::DistRunStateChanged() {
    // The distribution channel's settings and port test wait until no send thread is left.
    const bool free = !m_workspace.MsgSendRunExists();
    // Unlike on the acquisition side, no status is looked at: only whether a send run still exists
    // decides.
    m_mniDataDistributionSettings->setEnabled(free);
    m_mniDataDistributionComPortTest->setEnabled(free);
}

} // namespace pollara
