#include "ui/main/MainWindow.h"

#include "fieldcomm/DataPollThread.h"
#include "ui/acquisition/AcqDisplayList.h"
#include "ui/acquisition/AcqGridModel.h"
#include "ui/acquisition/widgets/AcqGridView.h"
#include "ui/distribution/DistributionPanels.h"
#include "ui/main/Branding.h"
#include "ui/main/Dialogs.h"
#include "ui/main/VcrControls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

namespace pollara {

namespace {

const QString kStartFailure = QStringLiteral("An error occurred while starting this application: ");
const QString kTypeChangeFailure =
    QStringLiteral("An error occurred while trying to change the display type viewed: ");
const QString kAddFailure = QStringLiteral(
    "An error occurred while trying to Add an Tarsa display to the current list: ");
const QString kRowChangeFailure =
    QStringLiteral("An error occurred while changing rows in the Tarsa displays grid: ");
const QString kPageRefreshFailure =
    QStringLiteral("An error occurred while refreshing the Tarsa display property page: ");
const QString kDeleteFailure = QStringLiteral(
    "An error occurred while trying to delete the display from the current display list: ");
const QString kApplyFailure = QStringLiteral(
    "An error occurred while trying to apply the address and name properties to the display: ");
const QString kCellEditFailure =
    QStringLiteral("An error occurred while trying to edit a cell in the Tarsa displays grid: ");
const QString kActiveToggleFailure = QStringLiteral(
    "An error occurred while trying to change the Active state of the Tarsa series display: ");
const QString kDefaultWidthsFailure = QStringLiteral(
    "An error occurred while trying to set the columns back to their default widths.");
const QString kParamFileFailure =
    QStringLiteral("Unable to initialize the parameter file definitions: ");

// Shows the hourglass while it lives; restored on every way out.
struct Hourglass {
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
};

// Runs a handler inside the uniform failure report.
template <typename Body>
void Guard(TPrompts& prompts, const QString& prefix, bool withAdvice, Body body)
{
    try {
        body();
    } catch (const std::exception& failure) {
        ReportFailure(prompts, prefix, failure, withAdvice);
    }
}

QLineEdit* SettingEdit(QWidget* parent, const char* name)
{
    auto edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption,
                    const QString& hint = {})
{
    auto button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("hint", hint);
    button->setToolTip(hint);
    return button;
}

// Disabled fields are emptied and greyed; enabled editable ones are white.
void SetFieldEnabled(QLineEdit* edit, bool enabled)
{
    edit->setEnabled(enabled);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, enabled ? Qt::white : QColor(192, 192, 192));
    edit->setPalette(palette);
}

void ClearField(QLineEdit* edit)
{
    edit->clear();
    SetFieldEnabled(edit, false);
}

// The 24 controls whose hints the Screen Tips command switches.
const char* const kHintedControls[] = {
    "m_btnExportNow", "m_btnAddTarsaDisplay", "m_btnDeleteTarsaDisplay", "m_cboDisplayType",
    "m_btnWriteParameters", "m_btnReadParameters", "m_oAcqVCRControls", "m_btnWriteVariables",
    "m_btnApply", "m_cboSecondsPerPiece", "m_btnScanDisplayForVersionInfo", "m_btnAddDistDisplay",
    "m_btnDeleteDistDisplay", "m_oDistVCRControls", "m_btnAddMessage", "m_btnDeleteMessage",
    "m_cboDistDisplayType", "m_btnApplyDist", "m_btnAddTopLineSection",
    "m_btnDeleteTopLineSection", "m_btnAddBottomLineSection", "m_btnDeleteBottomLineSection",
    "m_btnTriggerInput1", "m_btnTriggerInput2"};

} // namespace

TfrmPollaraMain::TfrmPollaraMain(const QString& home, TPrompts& prompts,
                                 const QString& helpFolder, QWidget* parent)
    : QMainWindow(parent), m_helpFolder(helpFolder), m_prompts(prompts),
      m_workspace(std::make_unique<TWorkspace>(home, prompts))
{
    setObjectName(QStringLiteral("frmPollaraMain"));
    setWindowTitle(QStringLiteral("Pollara Pro"));
    setMinimumSize(799, 599);
    BuildMenus();
    BuildAcquisitionPage();
    BuildDistributionPage();
    BuildStatusBar();
    connect(m_workspace.get(), &TWorkspace::EnvironmentChangedChanged, m_mniSave,
            &QAction::setEnabled);
    connect(m_workspace.get(), &TWorkspace::AcqStatusChanged, this,
            &TfrmPollaraMain::AcqRunStateChanged);
    connect(m_workspace.get(), &TWorkspace::AcqRefreshDue, this, &TfrmPollaraMain::AcqRefresh);
    connect(m_workspace.get(), &TWorkspace::DistStatusChanged, this,
            &TfrmPollaraMain::DistRunStateChanged);
    m_workspace->BeforeSave = [this](TEnvironmentData& data) { CollectWindowSettings(data); };
    StartUp();
}

TfrmPollaraMain::~TfrmPollaraMain()
{
    // The grid model reads the lists the workspace owns.
    if (m_acqGridModel)
        m_acqGridModel->SetDisplayList(nullptr, 0);
    delete m_distPanels;
}

// ---------------------------------------------------------------------------------- building

void TfrmPollaraMain::BuildMenus()
{
    m_toolImages = DrawToolImages();
    m_mniFile = menuBar()->addMenu(QStringLiteral("&File"));
    m_mniFile->setObjectName(QStringLiteral("m_mniFile"));
    m_mniSave = m_mniFile->addAction(QStringLiteral("&Save Current Environment"));
    m_mniSave->setEnabled(false);
    m_mniFile->addSeparator();
    m_mniExit = m_mniFile->addAction(QStringLiteral("E&xit"));
    connect(m_mniSave, &QAction::triggered, this, [this] {
        Hourglass wait;
        m_workspace->SaveEnvironment();
    });
    connect(m_mniExit, &QAction::triggered, this, &QWidget::close);

    m_mniEdit = menuBar()->addMenu(QStringLiteral("&Edit"));
    m_mniEdit->setObjectName(QStringLiteral("m_mniEdit"));
    m_mniCut = m_mniEdit->addAction(QStringLiteral("&Cut"));
    m_mniCopy = m_mniEdit->addAction(QStringLiteral("C&opy"));
    m_mniPaste = m_mniEdit->addAction(QStringLiteral("&Paste"));
    m_mniCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    m_mniCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    m_mniPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    connect(m_mniCut, &QAction::triggered, this, &TfrmPollaraMain::m_mniCutClick);
    connect(m_mniCopy, &QAction::triggered, this, &TfrmPollaraMain::m_mniCopyClick);
    connect(m_mniPaste, &QAction::triggered, this, &TfrmPollaraMain::m_mniPasteClick);

    m_mniTools = menuBar()->addMenu(QStringLiteral("&Tools"));
    m_mniTools->setObjectName(QStringLiteral("m_mniTools"));
    QMenu* settings = m_mniTools->addMenu(QStringLiteral("&Port Settings"));
    m_mniDataAcquisitionSettings = settings->addAction(QStringLiteral("&Data Acquisition"));
    m_mniDataDistributionSettings = settings->addAction(QStringLiteral("D&ata Distribution"));
    QMenu* test = m_mniTools->addMenu(QStringLiteral("&Test Com Port"));
    m_mniDataAcquisitionComPortTest = test->addAction(QStringLiteral("&Data Acquisition Com Port"));
    m_mniDataDistributionComPortTest =
        test->addAction(QStringLiteral("D&ata Distribution Com Port"));
    m_mniTools->addSeparator();
    m_mniReadAllDisplays = m_mniTools->addAction(QStringLiteral("Read &All Displays"));
    m_mniDefaultColumnWidths = m_mniTools->addAction(QStringLiteral("&Default Column Widths"));
    connect(m_mniDefaultColumnWidths, &QAction::triggered, this,
            &TfrmPollaraMain::m_mniDefaultColumnWidthsClick);

    m_mniHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    m_mniHelp->setObjectName(QStringLiteral("m_mniHelp"));
    m_mniContents = m_mniHelp->addAction(QStringLiteral("&Contents..."));
    m_mniScreenTips = m_mniHelp->addAction(QStringLiteral("&Screen Tips"));
    m_mniScreenTips->setCheckable(true);
    m_mniScreenTips->setChecked(true);
    m_mniShowTutorialonStartup = m_mniHelp->addAction(QStringLiteral("Show T&utorial on Startup"));
    m_mniShowTutorialonStartup->setCheckable(true);
    m_mniHelp->addSeparator();
    m_mniOtherHalcyraProducts = m_mniHelp->addAction(QStringLiteral("&Other Halcyra Products"));
    m_mniTechnicalSupport = m_mniHelp->addAction(QStringLiteral("&Technical Support"));
    m_mniAboutPollara = m_mniHelp->addAction(QStringLiteral("&About Pollara"));
    m_mniHelp->addSeparator();
    m_mniLinkToHalcyra = m_mniHelp->addAction(branding::MakerWebAddress);
    connect(m_mniContents, &QAction::triggered, this, [this] {
        Hourglass wait;
        OpenHelp(0);
    });
    connect(m_mniScreenTips, &QAction::triggered, this,
            [this](bool checked) { SetScreenTips(checked); });
    connect(m_mniOtherHalcyraProducts, &QAction::triggered, this,
            [this] { OpenWebPage(branding::MakerProductsPage); });
    connect(m_mniLinkToHalcyra, &QAction::triggered, this,
            [this] { OpenWebPage(branding::MakerHomePage); });
    connect(m_mniTechnicalSupport, &QAction::triggered, this, [this] {
        TfrmTechnicalSupport support(this);
        support.exec();
    });
    connect(m_mniAboutPollara, &QAction::triggered, this, [this] {
        TfrmAboutPollara about(this);
        about.exec();
    });

    // F1 reaches the window whichever control has the focus.
    auto helpKey = new QAction(this);
    helpKey->setShortcut(QKeySequence(Qt::Key_F1));
    helpKey->setShortcutContext(Qt::WindowShortcut);
    addAction(helpKey);
    connect(helpKey, &QAction::triggered, this, [this] { OpenHelp(HelpContextForFocus()); });
}

void TfrmPollaraMain::BuildAcquisitionPage()
{
    m_pcMain = new QTabWidget(this);
    m_pcMain->setObjectName(QStringLiteral("m_pcMain"));
    m_tsDataAcquisition = new QWidget;
    m_tsDataAcquisition->setObjectName(QStringLiteral("m_tsDataAcquisition"));
    m_tsDataDistribution = new QWidget;
    m_tsDataDistribution->setObjectName(QStringLiteral("m_tsDataDistribution"));
    m_pcMain->addTab(m_tsDataAcquisition, QStringLiteral("Data Acquisition"));
    m_pcMain->addTab(m_tsDataDistribution, QStringLiteral("Data Distribution"));

    m_pcTarsaDisplays = new QTabWidget(m_tsDataAcquisition);
    m_pcTarsaDisplays->setObjectName(QStringLiteral("m_pcTarsaDisplays"));
    m_tsAllDisplays = new QWidget;
    m_tsAllDisplays->setObjectName(QStringLiteral("m_tsAllDisplays"));
    m_tsOneDisplay = new QWidget;
    m_tsOneDisplay->setObjectName(QStringLiteral("m_tsOneDisplay"));
    m_pcTarsaDisplays->addTab(m_tsAllDisplays, QStringLiteral("All Displays"));
    m_pcTarsaDisplays->addTab(m_tsOneDisplay, QString());

    // "All Displays": type box, list buttons, run controls, the grid.
    m_cboDisplayType = new QComboBox(m_tsAllDisplays);
    m_cboDisplayType->setObjectName(QStringLiteral("m_cboDisplayType"));
    for (int type = 0; type < kAcqTypeCount; ++type)
        m_cboDisplayType->addItem(AcqTypeBoxLabel(type));
    m_cboDisplayType->setProperty("hint",
                                  QStringLiteral("Choose the type of Tarsa Series display to view"));
    m_btnAddTarsaDisplay =
        Button(m_tsAllDisplays, "m_btnAddTarsaDisplay", QStringLiteral("Add Display"),
               QStringLiteral("Add a display to the current display type's list"));
    m_btnDeleteTarsaDisplay = Button(
        m_tsAllDisplays, "m_btnDeleteTarsaDisplay", QStringLiteral("Delete Display"),
        QStringLiteral("Delete the currently selected display from the current display type list"));
    m_oAcqVCRControls = new TVcrControls(QStringLiteral("m_oAcqVCRControls"), m_tsAllDisplays);
    m_acqGridModel = new TAcqGridModel(this);
    m_grdTarsaDisplays = new TAcqGridView(m_acqGridModel, m_tsAllDisplays);

    auto typeLabel = new QLabel(QStringLiteral("Display Type:"), m_tsAllDisplays);
    auto bar = new QHBoxLayout;
    bar->addWidget(typeLabel);
    bar->addWidget(m_cboDisplayType);
    bar->addSpacing(12);
    bar->addWidget(m_btnAddTarsaDisplay);
    bar->addWidget(m_btnDeleteTarsaDisplay);
    bar->addStretch();
    bar->addWidget(m_oAcqVCRControls);
    auto allLayout = new QVBoxLayout(m_tsAllDisplays);
    allLayout->addLayout(bar);
    allLayout->addWidget(m_grdTarsaDisplays);

    // The settings page is taller than the smallest window: it scrolls rather than squeezing
    // its fields.
    auto oneDisplayScroll = new QScrollArea(m_tsOneDisplay);
    oneDisplayScroll->setWidgetResizable(true);
    oneDisplayScroll->setFrameShape(QFrame::NoFrame);
    auto oneDisplayContent = new QWidget;
    BuildSingleDisplayPage(oneDisplayContent);
    oneDisplayScroll->setWidget(oneDisplayContent);
    auto oneDisplayLayout = new QVBoxLayout(m_tsOneDisplay);
    oneDisplayLayout->setContentsMargins(0, 0, 0, 0);
    oneDisplayLayout->addWidget(oneDisplayScroll);

    auto acqLayout = new QVBoxLayout(m_tsDataAcquisition);
    acqLayout->addWidget(m_pcTarsaDisplays, 1);
    BuildExportGroup(m_tsDataAcquisition);
    acqLayout->addWidget(m_gbDataExporting);
    setCentralWidget(m_pcMain);

    connect(m_cboDisplayType, &QComboBox::activated, this,
            &TfrmPollaraMain::m_cboDisplayTypeChange);
    connect(m_btnAddTarsaDisplay, &QPushButton::clicked, this,
            &TfrmPollaraMain::m_btnAddTarsaDisplayClick);
    connect(m_btnDeleteTarsaDisplay, &QPushButton::clicked, this,
            &TfrmPollaraMain::m_btnDeleteTarsaDisplayClick);
    connect(m_btnApply, &QPushButton::clicked, this, &TfrmPollaraMain::m_btnApplyClick);
    connect(m_pcTarsaDisplays, &QTabWidget::currentChanged, this,
            &TfrmPollaraMain::m_pcTarsaDisplaysChange);
    connect(m_grdTarsaDisplays, &TAcqGridView::LampClicked, this,
            &TfrmPollaraMain::m_grdTarsaDisplaysLampClick);
    connect(m_grdTarsaDisplays, &TAcqGridView::DeletePressed, this,
            &TfrmPollaraMain::m_grdTarsaDisplaysDeleteKey);
    connect(m_grdTarsaDisplays, &TAcqGridView::TabOutForward, this,
            [this] { m_rdoExcelSpreadsheet->setFocus(Qt::TabFocusReason); });
    connect(m_grdTarsaDisplays, &TAcqGridView::TabOutBackward, this,
            [this] { m_btnDeleteTarsaDisplay->setFocus(Qt::BacktabFocusReason); });
    connect(m_grdTarsaDisplays, &QAbstractItemView::doubleClicked, this, [this] {
        Guard(m_prompts,
              QStringLiteral("An error occurred while trying to switch to the single display page: "),
              false, [this] { m_pcTarsaDisplays->setCurrentWidget(m_tsOneDisplay); });
    });
    connect(m_grdTarsaDisplays->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { m_grdTarsaDisplaysRowChanged(current.row()); });
    connect(m_acqGridModel, &TAcqGridModel::CommentEdited, this,
            &TfrmPollaraMain::m_grdTarsaDisplaysCommentEdited);
    connect(m_grdTarsaDisplays->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { m_grdTarsaDisplaysColumnResized(column, width); });
    connect(m_oAcqVCRControls, &TVcrControls::PlayClicked, this,
            [this] { m_oAcqVCRControlsClick(0); });
    connect(m_oAcqVCRControls, &TVcrControls::PauseClicked, this,
            [this] { m_oAcqVCRControlsClick(1); });
    connect(m_oAcqVCRControls, &TVcrControls::StopClicked, this,
            [this] { m_oAcqVCRControlsClick(2); });
}

void TfrmPollaraMain::BuildSingleDisplayPage(QWidget* page)
{
    m_edtDisplayAddress = SettingEdit(page, "m_edtDisplayAddress");
    m_edtDisplayAddress->setMaxLength(3);
    m_edtDisplayAddress->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), page));
    m_edtDisplayName = SettingEdit(page, "m_edtDisplayName");
    m_edtDisplayName->setMaxLength(kMaxDisplayNameLength);
    m_btnApply = Button(page, "m_btnApply", QStringLiteral("Apply"),
                        QStringLiteral("Apply the changes made to display address or display name"));
    m_lblVersion = new QLabel(QStringLiteral("No Version"), page);
    m_lblVersion->setObjectName(QStringLiteral("m_lblVersion"));
    m_btnScanDisplayForVersionInfo = Button(
        page, "m_btnScanDisplayForVersionInfo", QStringLiteral("Scan for Version"),
        QStringLiteral("Scans Display for its Firmware Version - You must do this after you first "
                       "create the display"));

    auto identity = new QGridLayout;
    identity->addWidget(new QLabel(QStringLiteral("Display Address:"), page), 0, 0);
    identity->addWidget(m_edtDisplayAddress, 0, 1);
    identity->addWidget(new QLabel(QStringLiteral("Display Name:"), page), 1, 0);
    identity->addWidget(m_edtDisplayName, 1, 1);
    identity->addWidget(m_btnApply, 1, 2);
    identity->addWidget(new QLabel(QStringLiteral("Version:"), page), 2, 0);
    identity->addWidget(m_lblVersion, 2, 1);
    identity->addWidget(m_btnScanDisplayForVersionInfo, 2, 2);
    identity->setColumnStretch(3, 1);

    m_grpSettings = new QGroupBox(QStringLiteral("Operation Parameters"), page);
    m_grpSettings->setObjectName(QStringLiteral("GroupBox2"));
    m_edtPreset1 = SettingEdit(m_grpSettings, "m_edtPreset1");
    m_edtPreset2 = SettingEdit(m_grpSettings, "m_edtPreset2");
    m_edtInitialValue = SettingEdit(m_grpSettings, "m_edtInitialValue");
    m_edtInput1Factor = SettingEdit(m_grpSettings, "m_edtInput1Factor");
    m_edtInput2Factor = SettingEdit(m_grpSettings, "m_edtInput2Factor");
    m_edtClockOffset = SettingEdit(m_grpSettings, "m_edtClockOffset");
    m_lblTimerType = new QLabel(m_grpSettings);
    m_lblTimerType->setObjectName(QStringLiteral("m_lblTimerType"));
    auto settingsForm = new QFormLayout;
    settingsForm->addRow(QStringLiteral("Preset 1:"), m_edtPreset1);
    settingsForm->addRow(QStringLiteral("Preset 2:"), m_edtPreset2);
    settingsForm->addRow(QStringLiteral("Initial Value:"), m_edtInitialValue);
    settingsForm->addRow(QStringLiteral("Input 1 Factor:"), m_edtInput1Factor);
    settingsForm->addRow(QStringLiteral("Input 2 Factor:"), m_edtInput2Factor);
    settingsForm->addRow(QStringLiteral("Clock Offset"), m_edtClockOffset);

    m_grpPacingTime = new QGroupBox(QStringLiteral("Pacing Time"), m_grpSettings);
    m_grpPacingTime->setObjectName(QStringLiteral("m_grpPacingTime"));
    m_rdoSecondsPerPiece = new QRadioButton(m_grpPacingTime);
    m_rdoSecondsPerPiece->setObjectName(QStringLiteral("m_rdoSecondsPerPiece"));
    m_rdoSecondsPerPiece->setChecked(true);
    m_rdoPiecesPerHours = new QRadioButton(m_grpPacingTime);
    m_rdoPiecesPerHours->setObjectName(QStringLiteral("m_rdoPiecesPerHours"));
    m_edtSecondsPerPiece = SettingEdit(m_grpPacingTime, "m_edtSecondsPerPiece");
    m_cboSecondsPerPiece = new QComboBox(m_grpPacingTime);
    m_cboSecondsPerPiece->setObjectName(QStringLiteral("m_cboSecondsPerPiece"));
    m_cboSecondsPerPiece->addItems({QStringLiteral("Seconds"), QStringLiteral("Minutes")});
    m_edtPiecesPerHours1 = SettingEdit(m_grpPacingTime, "m_edtPiecesPerHours1");
    m_edtPiecesPerHours2 = SettingEdit(m_grpPacingTime, "m_edtPiecesPerHours2");
    auto pacing = new QGridLayout(m_grpPacingTime);
    pacing->addWidget(m_rdoSecondsPerPiece, 0, 0);
    pacing->addWidget(m_edtSecondsPerPiece, 0, 1);
    pacing->addWidget(m_cboSecondsPerPiece, 0, 2);
    pacing->addWidget(new QLabel(QStringLiteral("Per Piece"), m_grpPacingTime), 0, 3);
    pacing->addWidget(m_rdoPiecesPerHours, 1, 0);
    pacing->addWidget(m_edtPiecesPerHours1, 1, 1);
    pacing->addWidget(new QLabel(QStringLiteral("Pieces Per "), m_grpPacingTime), 1, 2);
    pacing->addWidget(m_edtPiecesPerHours2, 1, 3);
    pacing->addWidget(new QLabel(QStringLiteral("Hours"), m_grpPacingTime), 1, 4);

    m_btnReadParameters = Button(m_grpSettings, "m_btnReadParameters", QStringLiteral("Read"));
    m_btnWriteParameters = Button(m_grpSettings, "m_btnWriteParameters", QStringLiteral("Write"));
    auto settingsButtons = new QHBoxLayout;
    settingsButtons->addWidget(m_btnReadParameters);
    settingsButtons->addWidget(m_btnWriteParameters);
    settingsButtons->addStretch();
    auto settingsLayout = new QVBoxLayout(m_grpSettings);
    settingsLayout->addWidget(m_lblTimerType);
    settingsLayout->addLayout(settingsForm);
    settingsLayout->addWidget(m_grpPacingTime);
    settingsLayout->addLayout(settingsButtons);

    auto userValue = new QGroupBox(QStringLiteral("User Defined Value"), page);
    m_edtSerialValue = SettingEdit(userValue, "m_edtSerialValue");
    m_btnWriteVariables = Button(userValue, "m_btnWriteVariables", QStringLiteral("Write"));
    m_chkIncludeValueInExport =
        new QCheckBox(QStringLiteral("Include Value in Data Export"), userValue);
    m_chkIncludeValueInExport->setObjectName(QStringLiteral("m_chkIncludeValueInExport"));
    auto userLayout = new QHBoxLayout(userValue);
    userLayout->addWidget(m_edtSerialValue);
    userLayout->addWidget(m_btnWriteVariables);
    userLayout->addWidget(m_chkIncludeValueInExport);

    m_btnTriggerInput1 = Button(page, "m_btnTriggerInput1", QStringLiteral("Input 1"));
    m_btnTriggerInput2 = Button(page, "m_btnTriggerInput2", QStringLiteral("Input 2"));
    m_btnConstantRead = Button(page, "m_btnConstantRead", QStringLiteral("StartConstantRead"));
    m_btnConstantRead->setVisible(false);
    auto triggers = new QHBoxLayout;
    triggers->addWidget(m_btnTriggerInput1);
    triggers->addWidget(m_btnTriggerInput2);
    triggers->addStretch();
    triggers->addWidget(m_btnConstantRead);

    auto layout = new QVBoxLayout(page);
    layout->addLayout(identity);
    layout->addWidget(m_grpSettings);
    layout->addWidget(userValue);
    layout->addLayout(triggers);
    layout->addStretch();
}

void TfrmPollaraMain::BuildDistributionPage()
{
    m_pcDistDisplays = new QTabWidget(m_tsDataDistribution);
    m_pcDistDisplays->setObjectName(QStringLiteral("m_pcDistDisplays"));
    auto all = new QWidget;
    all->setObjectName(QStringLiteral("m_tsAllDistDisplays"));
    auto one = new QWidget;
    one->setObjectName(QStringLiteral("m_tsOneDistDisplay"));
    m_pcDistDisplays->addTab(all, QStringLiteral("All Displays"));
    m_pcDistDisplays->addTab(one, QString());
    m_cboDistDisplayType = new QComboBox(all);
    m_cboDistDisplayType->setObjectName(QStringLiteral("m_cboDistDisplayType"));
    // Only the W400 is offered; the other distribution type exists in the files alone.
    m_cboDistDisplayType->addItem(DistModelName(0));
    m_cboDistDisplayType->setProperty(
        "hint", QStringLiteral("Choose the type of distribution display to view"));
    m_oDistVCRControls = new TVcrControls(QStringLiteral("m_oDistVCRControls"), all);
    auto bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Display Type:"), all));
    bar->addWidget(m_cboDistDisplayType);
    bar->addStretch();
    bar->addWidget(m_oDistVCRControls);
    auto allLayout = new QVBoxLayout(all);
    allLayout->addLayout(bar);
    allLayout->addStretch();
    auto layout = new QVBoxLayout(m_tsDataDistribution);
    layout->addWidget(m_pcDistDisplays);
    m_distPanels = new TDistributionPanels(*m_workspace, m_pcDistDisplays, all, one,
                                           m_cboDistDisplayType, m_oDistVCRControls, this);
}

void TfrmPollaraMain::BuildExportGroup(QWidget* parent)
{
    m_gbDataExporting = new QGroupBox(QStringLiteral("Data Exporting"), parent);
    m_gbDataExporting->setObjectName(QStringLiteral("m_gbDataExporting"));
    m_rdoExcelSpreadsheet = new QRadioButton(QStringLiteral("Spreadsheet"), m_gbDataExporting);
    m_rdoExcelSpreadsheet->setObjectName(QStringLiteral("m_rdoExcelSpreadsheet"));
    m_rdoExcelSpreadsheet->setChecked(true);
    m_edtFileName = SettingEdit(m_gbDataExporting, "m_edtFileName");
    m_edtFileName->setReadOnly(true);
    m_btnOpenFile = Button(m_gbDataExporting, "m_btnOpenFile", QStringLiteral("Open File"));
    m_btnExportNow = Button(m_gbDataExporting, "m_btnExportNow", QStringLiteral("Export Now"));
    m_btnExportNow->setEnabled(false);
    m_chkExportOnReset = new QCheckBox(QStringLiteral("Export on Reset"), m_gbDataExporting);
    m_chkExportOnReset->setObjectName(QStringLiteral("m_chkExportOnReset"));
    auto layout = new QHBoxLayout(m_gbDataExporting);
    layout->addWidget(m_rdoExcelSpreadsheet);
    layout->addWidget(new QLabel(QStringLiteral("File:"), m_gbDataExporting));
    layout->addWidget(m_edtFileName, 1);
    layout->addWidget(m_btnOpenFile);
    layout->addWidget(m_btnExportNow);
    layout->addWidget(m_chkExportOnReset);
}

void TfrmPollaraMain::BuildStatusBar()
{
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

void TfrmPollaraMain::StartUp()
{
    try {
        // Step 1: the tool images on the File and Edit commands.
        m_mniSave->setIcon(m_toolImages.Icon(0));
        m_mniCut->setIcon(m_toolImages.Icon(1));
        m_mniCopy->setIcon(m_toolImages.Icon(2));
        m_mniPaste->setIcon(m_toolImages.Icon(3));
        // Step 2: both run controls offer Play only.
        m_oAcqVCRControls->SetButtons(true, false, false);
        m_oDistVCRControls->SetButtons(true, false, false);
        // Steps 3 to 9: the workspace holds the locks and lists; read the environment. A
        // failed load has shown its message and start-up goes on with what was read.
        m_workspace->LoadEnvironment();
        ApplyWindowSettings();
        // Step 10: the acquisition workspace on the stored type. A stored index outside the
        // box falls back to the first type rather than leaving an empty grid.
        m_pcTarsaDisplays->setCurrentWidget(m_tsAllDisplays);
        int type = m_workspace->Environment.Window.LastDisplayTypeIndex;
        if (type < 0 || type >= m_cboDisplayType->count())
            type = 0;
        m_cboDisplayType->setCurrentIndex(type);
        m_cboDisplayTypeChange();
        // Step 11: the distribution workspace.
        m_pcDistDisplays->setCurrentIndex(0);
        int distType = m_workspace->Environment.Window.LastDistDisplayTypeIndex;
        if (distType < 0 || distType >= m_cboDistDisplayType->count())
            distType = 0;
        m_cboDistDisplayType->setCurrentIndex(distType);
        m_distPanels->TypeBoxChanged();
        // Step 12: both logs start empty.
        m_workspace->OpenLogs();
        // Steps 13 and 14.
        m_pcMain->setCurrentWidget(m_tsDataAcquisition);
        SetStatusPanel(0, runtext::DAStopped);
        SetStatusPanel(1, runtext::DDStopped);
        SetStatusPanel(2, runtext::DENoFileOpen);
        SetStatusPanel(3, runtext::General);
        // Step 16: the one-shot tutorial timer.
        Timer1.setInterval(500);
        Timer1.setSingleShot(true);
        connect(&Timer1, &QTimer::timeout, this, &TfrmPollaraMain::Timer1Timer);
        Timer1.start();
    } catch (const std::exception& failure) {
        ReportFailure(m_prompts, kStartFailure, failure, true);
        ClearDisplayPage();
        m_tsOneDisplay->setEnabled(false);
    }
}

void TfrmPollaraMain::ApplyWindowSettings()
{
    const TWindowSettings& window = m_workspace->Environment.Window;
    m_mniScreenTips->setChecked(window.ScreenTips);
    SetScreenTips(window.ScreenTips);
    m_mniShowTutorialonStartup->setChecked(window.ShowTutorial);
    m_btnConstantRead->setVisible(window.ConstantReadEnabled);
    // The stored position is replaced by the centred one when the window is first shown.
    resize(qMax(window.MainFormWidth, 799), qMax(window.MainFormHeight, 599));
}

void TfrmPollaraMain::CollectWindowSettings(TEnvironmentData& data)
{
    TWindowSettings& window = data.Window;
    window.LastDisplayTypeIndex = m_cboDisplayType->currentIndex();
    window.LastDistDisplayTypeIndex = m_cboDistDisplayType->currentIndex();
    window.ScreenTips = m_mniScreenTips->isChecked();
    window.ShowTutorial = m_mniShowTutorialonStartup->isChecked();
    const QRect bounds = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    window.MainFormLeft = bounds.left();
    window.MainFormTop = bounds.top();
    window.MainFormWidth = bounds.width();
    window.MainFormHeight = bounds.height();
}

void TfrmPollaraMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    if (QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmPollaraMain::closeEvent(QCloseEvent* event)
{
    if (!m_closed) {
        m_closed = true;
        Hourglass wait;
        m_workspace->Shutdown();
        if (m_helpWindow)
            m_helpWindow->close();
    }
    event->accept();
}

void TfrmPollaraMain::Timer1Timer()
{
    Timer1.stop();
    if (m_mniShowTutorialonStartup->isChecked())
        OpenHelp(40);
}

// ------------------------------------------------------------------------------ small parts

void TfrmPollaraMain::SetStatusPanel(int panel, const QString& text)
{
    m_statusPanels[panel]->setText(text);
}

QString TfrmPollaraMain::StatusPanelText(int panel) const
{
    return (panel >= 0 && panel < 4) ? m_statusPanels[panel]->text() : QString();
}

void TfrmPollaraMain::SetScreenTips(bool on)
{
    for (const char* name : kHintedControls) {
        QWidget* control = findChild<QWidget*>(QString::fromLatin1(name));
        if (control)
            control->setToolTip(on ? control->property("hint").toString() : QString());
    }
}

void TfrmPollaraMain::OpenHelp(int context)
{
    if (!m_helpWindow)
        m_helpWindow = new THelpWindow(m_helpFolder, this);
    m_helpWindow->ShowContext(context);
}

int TfrmPollaraMain::HelpContextForFocus() const
{
    const QWidget* focus = QApplication::focusWidget();
    for (const QWidget* exportControl :
         {static_cast<const QWidget*>(m_edtFileName), static_cast<const QWidget*>(m_chkExportOnReset),
          static_cast<const QWidget*>(m_btnExportNow), static_cast<const QWidget*>(m_btnOpenFile),
          static_cast<const QWidget*>(m_rdoExcelSpreadsheet)})
        if (focus == exportControl)
            return 141;
    if (m_pcMain->currentWidget() == m_tsDataAcquisition)
        return m_pcTarsaDisplays->currentWidget() == m_tsAllDisplays ? 200 : 210;
    if (m_pcMain->currentWidget() == m_tsDataDistribution)
        return m_pcDistDisplays->currentIndex() == 0 ? 220 : 230;
    return 0;
}

void TfrmPollaraMain::OpenWebPage(const QString& address)
{
    if (!QDesktopServices::openUrl(QUrl(address)))
        m_prompts.Warning(QStringLiteral("An error occurred while trying to open your browser and "
                                         "connect to ") +
                          branding::MakerWebAddress + QStringLiteral("."));
}

void TfrmPollaraMain::LoadParameterDefinitions(const TTarsaSeriesDisplayFields& display)
{
    const TParamVersion version{display.MajorVersion, display.MinorRevision,
                                display.RevisionRelease};
    QString message;
    try {
        if (!ParamDefinitions.LoadParameterDefinitions(
                ParamsFilePath(m_workspace->Home(), version), message))
            m_prompts.Warning(kParamFileFailure + message);
    } catch (const std::exception& failure) {
        m_prompts.Warning(kParamFileFailure + QString::fromLocal8Bit(failure.what()));
    }
    ParamDefinitions.LoadedParamsVersion = version;
}

// --------------------------------------------------------------------- acquisition list page

void TfrmPollaraMain::SetUpDisplayGrid(int type)
{
    try {
        CurrentDisplayType = type;
        TAcqDisplayLists& lists = m_workspace->AcqDisplayLists();
        const TAcqDisplayList* list = (type >= 0 && type < kAcqTypeCount) ? &lists[type] : nullptr;
        m_acqGridModel->SetDisplayList(list, type);
        const auto& widths = m_workspace->Environment.Window.AcqColumnWidths;
        const int columns = m_acqGridModel->columnCount();
        for (int column = 1; column <= columns; ++column)
            m_grdTarsaDisplays->setColumnWidth(column - 1, AcqColumnWidth(widths, type, column));
    } catch (const std::exception&) {
        // Failures of the grid's set-up are ignored.
    }
}

void TfrmPollaraMain::ClearDisplayPage()
{
    for (QLineEdit* edit : {m_edtDisplayAddress, m_edtDisplayName, m_edtSerialValue, m_edtPreset1,
                            m_edtPreset2, m_edtInitialValue, m_edtInput1Factor, m_edtInput2Factor,
                            m_edtClockOffset, m_edtSecondsPerPiece, m_edtPiecesPerHours1,
                            m_edtPiecesPerHours2})
        ClearField(edit);
    m_cboSecondsPerPiece->setEnabled(false);
    for (QWidget* control :
         {static_cast<QWidget*>(m_btnWriteParameters), static_cast<QWidget*>(m_btnWriteVariables),
          static_cast<QWidget*>(m_btnReadParameters),
          static_cast<QWidget*>(m_btnScanDisplayForVersionInfo), static_cast<QWidget*>(m_btnApply),
          static_cast<QWidget*>(m_chkIncludeValueInExport), static_cast<QWidget*>(m_grpPacingTime),
          static_cast<QWidget*>(m_rdoSecondsPerPiece), static_cast<QWidget*>(m_rdoPiecesPerHours),
          static_cast<QWidget*>(m_btnTriggerInput1), static_cast<QWidget*>(m_btnTriggerInput2),
          static_cast<QWidget*>(m_btnConstantRead)})
        control->setEnabled(false);
    m_lblTimerType->setVisible(false);
}

void TfrmPollaraMain::RefreshDisplayPage()
{
    Guard(m_prompts, kPageRefreshFailure, true, [this] {
        ClearDisplayPage();
        if (!CurrentDisplay)
            return;
        const TTarsaSeriesDisplayFields display = CurrentDisplay->Snapshot();
        const bool editable = !m_workspace->AcqEditingLocked();
        m_edtDisplayAddress->setText(PadAddress(display.DisplayAddress.trimmed()));
        m_edtDisplayName->setText(display.DisplayName);
        // Address and name stay white and readable while the editing lock only disables them.
        for (QLineEdit* edit : {m_edtDisplayAddress, m_edtDisplayName}) {
            SetFieldEnabled(edit, true);
            edit->setEnabled(editable);
        }
        m_btnApply->setEnabled(editable);
        m_btnScanDisplayForVersionInfo->setEnabled(true);
        m_pcTarsaDisplays->setTabText(1, display.DisplayName);
        if (!display.VersionInfoObtained) {
            m_lblVersion->setText(QStringLiteral("Unknown"));
            return;
        }
        m_lblVersion->setText(QStringLiteral("%1.%2.%3")
                                  .arg(display.MajorVersion)
                                  .arg(display.MinorRevision)
                                  .arg(display.RevisionRelease));
        const TParamVersion version{display.MajorVersion, display.MinorRevision,
                                    display.RevisionRelease};
        if (!(version == ParamDefinitions.LoadedParamsVersion))
            LoadParameterDefinitions(display);
        m_btnReadParameters->setEnabled(true);
        m_btnTriggerInput1->setEnabled(true);
        m_btnTriggerInput2->setEnabled(true);
        if (FirmwareNumber(display) >= 130 && display.HasUserDefinedDisplay) {
            m_btnWriteVariables->setEnabled(true);
            m_chkIncludeValueInExport->setEnabled(true);
            m_chkIncludeValueInExport->setChecked(display.IncludeUserDefinedInExport);
            SetFieldEnabled(m_edtSerialValue, true);
            m_edtSerialValue->setMaxLength(qMax<int>(display.UserDefinedDispSize, 1));
            m_edtSerialValue->setText(display.UserDefinedValue);
        }
        if (m_btnConstantRead->isVisible())
            m_btnConstantRead->setEnabled(true);
    });
}

void TfrmPollaraMain::m_cboDisplayTypeChange()
{
    Guard(m_prompts, kTypeChangeFailure, true, [this] {
        SetUpDisplayGrid(m_cboDisplayType->currentIndex());
        ClearDisplayPage();
        const TAcqDisplayList& list = m_workspace->AcqDisplayLists()[CurrentDisplayType];
        if (list.empty()) {
            m_btnDeleteTarsaDisplay->setEnabled(false);
            m_pcTarsaDisplays->setTabText(1, QString());
            CurrentDisplay = nullptr;
        } else {
            m_btnDeleteTarsaDisplay->setEnabled(!m_workspace->AcqEditingLocked());
            CurrentDisplay = list.front().get();
            // Loaded before the row change refreshes the page, so that a missing file is
            // reported once.
            const TTarsaSeriesDisplayFields first = CurrentDisplay->Snapshot();
            if (first.VersionInfoObtained)
                LoadParameterDefinitions(first);
            m_grdTarsaDisplays->setCurrentIndex(m_acqGridModel->index(0, 0));
            RefreshDisplayPage();
        }
        m_acqGridModel->Refresh();
    });
}

void TfrmPollaraMain::m_grdTarsaDisplaysRowChanged(int row)
{
    Guard(m_prompts, kRowChangeFailure, true, [this, row] {
        const TAcqDisplayList& list = m_workspace->AcqDisplayLists()[CurrentDisplayType];
        if (row >= 0 && row < static_cast<int>(list.size())) {
            CurrentDisplay = list[row].get();
            RefreshDisplayPage();
        } else {
            CurrentDisplay = nullptr;
        }
    });
}

void TfrmPollaraMain::m_btnAddTarsaDisplayClick()
{
    if (m_workspace->AcqEditingLocked())
        return;
    Guard(m_prompts, kAddFailure, true, [this] {
        TTarsaSeriesDisplay* added = AddDisplay(m_workspace->AcqDisplayLists(),
                                                m_cboDisplayType->currentIndex(), m_prompts);
        if (!added)
            return;
        CurrentDisplay = added;
        m_acqGridModel->Reload();
        m_grdTarsaDisplays->setCurrentIndex(
            m_acqGridModel->index(m_acqGridModel->rowCount() - 1, 0));
        m_pcTarsaDisplays->setTabText(1, added->DisplayName);
        m_btnDeleteTarsaDisplay->setEnabled(true);
        m_workspace->MarkEnvironmentChanged();
    });
}

void TfrmPollaraMain::m_btnDeleteTarsaDisplayClick()
{
    if (m_acqGridModel->rowCount() > 0 &&
        !m_workspace->AcqDisplayLists()[CurrentDisplayType].empty())
        DeleteCurrentDisplay();
}

void TfrmPollaraMain::DeleteCurrentDisplay()
{
    if (m_workspace->AcqEditingLocked())
        return;
    Guard(m_prompts, kDeleteFailure, true, [this] {
        TAcqDisplayList& list = m_workspace->AcqDisplayLists()[CurrentDisplayType];
        const int row = m_grdTarsaDisplays->currentIndex().row();
        if (!DeleteDisplay(m_workspace->AcqDisplayLists(), CurrentDisplayType, row, m_prompts))
            return;
        CurrentDisplay = nullptr;
        m_acqGridModel->Reload();
        if (!list.empty()) {
            const int current = qMin(row, static_cast<int>(list.size()) - 1);
            m_grdTarsaDisplays->setCurrentIndex(m_acqGridModel->index(current, 0));
            CurrentDisplay = list[current].get();
            RefreshDisplayPage();
        } else {
            m_btnDeleteTarsaDisplay->setEnabled(false);
            m_pcTarsaDisplays->setTabText(1, QString());
            ClearDisplayPage();
        }
        m_workspace->MarkEnvironmentChanged();
    });
}

void TfrmPollaraMain::m_btnApplyClick()
{
    if (!CurrentDisplay || m_workspace->AcqEditingLocked())
        return;
    Guard(m_prompts, kApplyFailure, true, [this] {
        const ApplyOutcome outcome =
            ApplyAddressAndName(m_workspace->AcqDisplayLists(), *CurrentDisplay,
                                m_edtDisplayAddress->text(), m_edtDisplayName->text(), m_prompts);
        if (outcome == ApplyOutcome::AddressOutOfRange)
            return;
        RefreshDisplayPage();
        m_acqGridModel->Refresh();
        m_workspace->MarkEnvironmentChanged();
    });
}

void TfrmPollaraMain::m_grdTarsaDisplaysLampClick(int row)
{
    Guard(m_prompts, kActiveToggleFailure, false, [this, row] {
        TAcqDisplayList& list = m_workspace->AcqDisplayLists()[CurrentDisplayType];
        if (row < 0 || row >= static_cast<int>(list.size()))
            return;
        {
            std::lock_guard lock(list[row]->FieldLock);
            list[row]->Active = !list[row]->Active;
        }
        m_workspace->MarkEnvironmentChanged();
        m_acqGridModel->Refresh();
    });
}

void TfrmPollaraMain::m_grdTarsaDisplaysCommentEdited(int row, const QString& text)
{
    Guard(m_prompts, kCellEditFailure, true, [this, row, text] {
        if (m_workspace->DataPollRunning()) {
            m_prompts.Information(acqtext::ExportCommentWhilePolling);
            return;
        }
        TAcqDisplayList& list = m_workspace->AcqDisplayLists()[CurrentDisplayType];
        if (row < 0 || row >= static_cast<int>(list.size()))
            return;
        {
            std::lock_guard lock(list[row]->FieldLock);
            list[row]->ExportComment = text;
        }
        m_acqGridModel->Refresh();
    });
}

void TfrmPollaraMain::m_grdTarsaDisplaysColumnResized(int column, int width)
{
    if (m_snappingLampColumn)
        return;
    try {
        const int gridColumn = column + 1;
        if (gridColumn == m_acqGridModel->Layout().LedColumn) {
            if (width != kLampColumnWidth) {
                m_snappingLampColumn = true;
                m_grdTarsaDisplays->setColumnWidth(column, kLampColumnWidth);
                m_snappingLampColumn = false;
            }
            return;
        }
        if (gridColumn >= 1 && gridColumn <= kAcqColumnCount)
            m_workspace->Environment.Window.AcqColumnWidths[CurrentDisplayType][column] = width;
    } catch (const std::exception&) {
        m_snappingLampColumn = false;
        m_prompts.Warning(QStringLiteral("An error occurred while trying to resize the column."));
    }
}

void TfrmPollaraMain::m_grdTarsaDisplaysDeleteKey()
{
    const QModelIndex current = m_grdTarsaDisplays->currentIndex();
    if (!current.isValid() || !m_grdTarsaDisplays->selectionModel()->isRowSelected(current.row()) ||
        m_acqGridModel->rowCount() == 0 || m_workspace->AcqEditingLocked())
        return;
    DeleteCurrentDisplay();
}

void TfrmPollaraMain::m_pcTarsaDisplaysChange(int page)
{
    if (page == m_pcTarsaDisplays->indexOf(m_tsOneDisplay) && m_edtDisplayAddress->isEnabled())
        m_edtDisplayAddress->setFocus();
}

void TfrmPollaraMain::m_mniDefaultColumnWidthsClick()
{
    if (!m_prompts.ConfirmYes(acqtext::DefaultWidthsQuestion))
        return;
    try {
        TWindowSettings& window = m_workspace->Environment.Window;
        window.AcqColumnWidths = DefaultAcqColumnWidths;
        window.DistColumnWidths = DefaultDistColumnWidths;
        const int row = m_grdTarsaDisplays->currentIndex().row();
        SetUpDisplayGrid(CurrentDisplayType);
        if (row >= 0)
            m_grdTarsaDisplays->setCurrentIndex(m_acqGridModel->index(row, 0));
        m_distPanels->DefaultColumnWidths();
    } catch (const std::exception&) {
        m_prompts.Warning(kDefaultWidthsFailure);
    }
}

// ------------------------------------------------------------------------- cut, copy, paste

QWidget* TfrmPollaraMain::FocusedControl() const
{
    return QApplication::focusWidget();
}

void TfrmPollaraMain::m_mniCutClick()
{
    QWidget* focus = FocusedControl();
    if (auto edit = qobject_cast<QLineEdit*>(focus)) {
        edit->cut();
    } else if (focus == m_grdTarsaDisplays) {
        const QModelIndex cell = m_grdTarsaDisplays->currentIndex();
        if (!cell.isValid())
            return;
        QApplication::clipboard()->setText(cell.data().toString());
        if (cell.flags() & Qt::ItemIsEditable)
            m_acqGridModel->setData(cell, QString(), Qt::EditRole);
    }
}

void TfrmPollaraMain::m_mniCopyClick()
{
    QWidget* focus = FocusedControl();
    if (auto edit = qobject_cast<QLineEdit*>(focus)) {
        edit->copy();
    } else if (focus == m_grdTarsaDisplays) {
        const QModelIndex cell = m_grdTarsaDisplays->currentIndex();
        if (cell.isValid())
            QApplication::clipboard()->setText(cell.data().toString());
    }
}

void TfrmPollaraMain::m_mniPasteClick()
{
    QWidget* focus = FocusedControl();
    if (auto edit = qobject_cast<QLineEdit*>(focus)) {
        edit->paste();
    } else if (focus == m_grdTarsaDisplays) {
        const QModelIndex cell = m_grdTarsaDisplays->currentIndex();
        if (cell.isValid() && (cell.flags() & Qt::ItemIsEditable))
            m_acqGridModel->setData(cell, QApplication::clipboard()->text(), Qt::EditRole);
    }
}

// ------------------------------------------------------------------------------ run control

void TfrmPollaraMain::m_oAcqVCRControlsClick(int button)
{
    Hourglass wait;
    switch (button) {
    case 0: m_workspace->AcqPlay(m_cboDisplayType->currentIndex()); break;
    case 1: m_workspace->AcqPause(); break;
    case 2: m_workspace->AcqStop(); break;
    }
}

void TfrmPollaraMain::AcqRunStateChanged()
{
    const TWorkspace::RunStatus status = m_workspace->AcqStatus();
    switch (status) {
    case TWorkspace::RunStatus::Stopped: m_oAcqVCRControls->SetButtons(true, false, false); break;
    case TWorkspace::RunStatus::Running: m_oAcqVCRControls->SetButtons(false, true, true); break;
    case TWorkspace::RunStatus::Paused: m_oAcqVCRControls->SetButtons(true, true, false); break;
    }
    SetStatusPanel(0, m_workspace->AcqPanelText());
    const bool resumed = status == TWorkspace::RunStatus::Running &&
                         m_shownAcqStatus == TWorkspace::RunStatus::Paused;
    m_shownAcqStatus = status;
    const bool stopped = status == TWorkspace::RunStatus::Stopped;
    const bool listEditable = stopped && !m_workspace->ExportFileOpen;
    // A pause keeps the locks; resuming leaves the page alone, so that what the user typed
    // on it while paused is still there.
    if (status != TWorkspace::RunStatus::Paused && !resumed) {
        m_btnAddTarsaDisplay->setEnabled(listEditable);
        m_btnDeleteTarsaDisplay->setEnabled(listEditable);
        m_btnApply->setEnabled(stopped);
        m_mniDataAcquisitionSettings->setEnabled(stopped);
        m_mniDataAcquisitionComPortTest->setEnabled(stopped);
        RefreshDisplayPage();
    }
}

void TfrmPollaraMain::AcqRefresh()
{
    m_acqGridModel->Refresh();
    if (m_workspace->DataPollRunExists())
        SetStatusPanel(3, m_workspace->LastDataPollText());
}

void TfrmPollaraMain::DistRunStateChanged()
{
    SetStatusPanel(1, m_workspace->DistPanelText());
    // The distribution channel's settings and port test wait until no send thread is left.
    const bool free = !m_workspace->MsgSendRunExists();
    m_mniDataDistributionSettings->setEnabled(free);
    m_mniDataDistributionComPortTest->setEnabled(free);
}

} // namespace pollara
