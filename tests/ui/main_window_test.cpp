// The main window driven as a user would, on the offscreen platform, with scripted answers to
// every prompt.
#include "GuiTestSupport.h"
#include "PageObject.h"

#include "fieldcomm/DataPollThread.h"
#include "history/HistoryStore.h"
#include "sim/SimServer.h"
#include "support/FullListener.h"
#include "support/GuiStallMeter.h"
#include "support/ScriptedPrompts.h"
#include "ui/acquisition/AcqGridModel.h"
#include "ui/acquisition/widgets/AcqGridView.h"
#include "ui/main/Dialogs.h"
#include "ui/main/MainWindow.h"
#include "ui/main/UiSupport.h"
#include "ui/main/VcrControls.h"
#include "ui/main/WindowFrame.h"
#include "ui/trends/TrendsWindow.h"
#include "workspace/AcqDisplayList.h"
#include <qcustomplot.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

using namespace pollara;
using namespace pollara::test;

namespace {

// Runs the real main window over a workspace in a temporary folder, so files, logs and history of
// a test stay its own. A test that needs stored settings writes the ini first, then calls Open,
// works the controls by name and reads the outcome from the widgets, the workspace or the ini
// saved at close. Questions and notices go through the scripted prompts: Answers is filled before
// the action that asks, and Shown keeps the texts. Tests that poll start a simulator on a local
// port and wait with time limits, because workers run on their own threads. The window uses the
// workspace, so it has to be destroyed first.
class MainWindowTest : public ::testing::Test {
  protected:
    // Qt widgets need an application object before the first one is built, hence once per suite
    // and ahead of every fixture.
    static void SetUpTestSuite() { EnsureApplication(); }

    // Works for a test that stopped early or has already reset both pointers: the null check
    // guards close, and resetting an empty pointer does nothing. The window goes before the
    // workspace it was built on.
    void TearDown() override {
        if (window) window->close();
        window.reset();
        workspace.reset();
    }

    // The same path serves for the settings a test plants before Open and for reading back what
    // the window saved.
    QString IniPath() const { return QDir(home.path()).filePath("Pollara.ini"); }
    // The close finishes (the environment written) once both lines are free.
    void CloseWindow() {
        window->close();
        EXPECT_FALSE(window->isVisible()); // at once, before the workers and the writes end
        // A timeout here returns from this helper only; the calling test goes on with its next
        // line.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->ShutdownFinished(); }, 5000));
    }

    // The ini has to be in place before this call. Opening a second time in one test needs window
    // and workspace reset first, window first, because the assignment below would otherwise
    // destroy the old workspace while the old window still refers to it.
    void Open() {
        workspace = std::make_unique<TWorkspace>(home.path(), prompts);
        window = std::make_unique<TfrmPollaraMain>(*workspace,
                                                   QStringLiteral(POLLARA_SOURCE_DIR "/data/help"));
        window->show();
        // Focus, cell rectangles and grabbed pixels are only meaningful once the window is on the
        // screen, so no test starts before that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The window's control `name`.
    template <typename T> T* Control(const char* name) {
        return Find<T>(window.get(), QString::fromLatin1(name));
    }

    // Fetched from the view at each call, so it is the model the view holds at that moment, also
    // after a change of display type.
    TAcqGridModel& Grid() { return *Control<TAcqGridView>("m_grdTarsaDisplays")->GridModel(); }
    // Columns count from 1 here and rows from 0: Cell(0, 1) reads model index (0, 0). Direct calls
    // of Grid().index() count both from 0, so column 6 here is column 5 there.
    QString Cell(int row, int column) { return Grid().index(row, column - 1).data().toString(); }
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user, so the signal is sent by hand to complete the imitation.
    void ChooseType(int type) {
        Control<QComboBox>("m_cboDisplayType")->setCurrentIndex(type);
        emit Control<QComboBox>("m_cboDisplayType")->activated(type);
    }
    // Column counts from 1, as in Cell. The click goes to the viewport because an item view takes
    // its mouse input there and visualRect is given in viewport coordinates.
    void ClickCell(int row, int column) {
        TAcqGridView* view = Control<TAcqGridView>("m_grdTarsaDisplays");
        const QRect cell = view->visualRect(Grid().index(row, column - 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Members are destroyed in reverse order, so the folder and the prompts outlive the workspace
    // and the window that use them.
    QTemporaryDir home;
    TScriptedPrompts prompts;
    std::unique_ptr<TWorkspace> workspace;
    std::unique_ptr<TfrmPollaraMain> window;
};

// Starts with a key and not with a section header, so it has to follow the [General] line or other
// keys of that section. Both displays are of the counting type and have no version information,
// which makes them unscanned.
const QByteArray kTwoCountingDisplays =
    "NumberOf140Displays=2\r\n\r\n"
    "[140Display0]\r\nDisplayAddress=00\r\nDisplayName=Press 1\r\n\r\n"
    "[140Display1]\r\nDisplayAddress=01\r\nDisplayName=Press 2\r\n\r\n";

} // namespace

// Covers a start in an empty folder: the defaults of captions, buttons and status panels, then
// what the first close writes.
TEST_F(MainWindowTest, FirstStartWithoutEnvironmentUsesDefaultsAndWritesItAtClose) {
    Open();
    EXPECT_EQ(window->windowTitle(), "Pollara Pro");
    // The smallest size is the frame's.
    EXPECT_EQ(window->minimumSize().grownBy(FrameMargins(*window)), QSize(799, 599));
    EXPECT_EQ(Control<QTabWidget>("m_pcMain")->tabText(0), "Data Acquisition");
    EXPECT_EQ(Control<QTabWidget>("m_pcMain")->tabText(1), "Data Distribution");
    EXPECT_EQ(Control<QComboBox>("m_cboDisplayType")->currentText(), "140 (Count)");
    EXPECT_EQ(Control<QComboBox>("m_cboDistDisplayType")->currentText(), "W400");
    EXPECT_EQ(Control<QComboBox>("m_cboDistDisplayType")->count(),
              1); // the W400 is the only type offered
    EXPECT_EQ(Control<QPushButton>("m_btnTriggerInput1")->text(), "Input 1");
    EXPECT_EQ(Control<QPushButton>("m_btnTriggerInput2")->text(), "Input 2");
    EXPECT_TRUE(Control<QAction>("m_mniScreenTips")->isChecked());
    EXPECT_FALSE(Control<QAction>("m_mniShowTutorialonStartup")->isChecked());
    EXPECT_FALSE(Control<QAction>("m_mniSave")->isEnabled());
    EXPECT_EQ(Control<QPushButton>("m_btnAddTarsaDisplay")->toolTip(),
              "Add a display to the current display type's list");
    const QStringList panels = {"DA: Stopped", "DD: Stopped", "DE: No File Open", "General: "};
    // The export panel and the two run panels have a text from the start, while the general one
    // holds only its prefix until something is reported.
    for (int panel = 0; panel < 4; ++panel)
        EXPECT_EQ(window->StatusPanelText(panel), panels[panel]);
    EXPECT_TRUE(Control<TVcrControls>("m_oAcqVCRControls")->PlayButton()->isEnabled());
    EXPECT_FALSE(Control<TVcrControls>("m_oAcqVCRControls")->PauseButton()->isEnabled());
    EXPECT_FALSE(Control<TVcrControls>("m_oAcqVCRControls")->StopButton()->isEnabled());
    // With an empty list there is nothing to delete. The version label reads "No Version" for the
    // same reason; an existing display that was not scanned reads "Unknown" instead, as the next
    // test shows.
    EXPECT_FALSE(Control<QPushButton>("m_btnDeleteTarsaDisplay")->isEnabled());
    EXPECT_EQ(Control<QLabel>("m_lblVersion")->text(), "No Version");
    // Both logs are created at start-up, before anything has been reported in them.
    EXPECT_TRUE(QFile::exists(QDir(home.path()).filePath("ErrorLog.txt")));
    EXPECT_TRUE(QFile::exists(QDir(home.path()).filePath("TransactionLog.txt")));

    // The tutorial timer fires once and, with the option off, opens nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Control<QTimer>("Timer1")->isActive(); }, 3000));
    // Checked only after the timer has stopped; any earlier a null pointer would merely mean that
    // the timer had not fired yet.
    EXPECT_EQ(window->HelpWindow(), nullptr);

    // Screen tips off takes the hints away.
    Control<QAction>("m_mniScreenTips")->trigger();
    EXPECT_TRUE(Control<QPushButton>("m_btnAddTarsaDisplay")->toolTip().isEmpty());

    // Neither starting nor switching an option writes the environment; it takes a save or a close.
    EXPECT_FALSE(QFile::exists(IniPath()));
    CloseWindow();
    const QByteArray ini = ReadFile(IniPath());
    EXPECT_TRUE(ini.startsWith("[General]\r\n"));
    EXPECT_TRUE(ini.contains("\r\n[AcqDispColWidths]\r\n"));
    EXPECT_TRUE(ini.contains("\r\n[DistDispColWidths]\r\n"));
    // The value comes from the switch made above: screen tips start checked, so a 0 proves that
    // the close wrote the current state and not the defaults.
    EXPECT_TRUE(ini.contains("ScreenTips=0\r\n"));
    EXPECT_TRUE(ini.contains("MainFormWidth="));
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join('\n').toStdString();
}

// Addresses are unique over all display types, while each type has its own list. The test fills 00
// to 02 in one type, adds to another, then frees an address and sees it given out again.
TEST_F(MainWindowTest, AddedDisplaysTakeTheLowestFreeAddressOverAllTypes) {
    Open();
    for (int i = 0; i < 3; ++i)
        Click(Control<QPushButton>("m_btnAddTarsaDisplay"));
    ASSERT_EQ(Grid().rowCount(), 3);
    EXPECT_EQ(Cell(0, 1), "00");
    EXPECT_EQ(Cell(1, 1), "01");
    EXPECT_EQ(Cell(2, 1), "02");
    EXPECT_EQ(Cell(2, 2), "Display02");
    // The display just added becomes the current row, and the single display page, the second tab,
    // takes over its name and address.
    EXPECT_EQ(Control<TAcqGridView>("m_grdTarsaDisplays")->currentIndex().row(), 2);
    EXPECT_EQ(Control<QTabWidget>("m_pcTarsaDisplays")->tabText(1), "Display02");
    EXPECT_EQ(Control<QLineEdit>("m_edtDisplayAddress")->text(), "02");
    // The list now has a display, but none of its firmware is known.
    EXPECT_EQ(Control<QLabel>("m_lblVersion")->text(), "Unknown");
    EXPECT_TRUE(Control<QPushButton>("m_btnDeleteTarsaDisplay")->isEnabled());
    EXPECT_TRUE(Control<QAction>("m_mniSave")->isEnabled());

    ChooseType(dtRate);
    // The three counting displays remain in their own list; the grid only shows the one of the
    // chosen type, which is empty.
    EXPECT_EQ(Grid().rowCount(), 0);
    EXPECT_EQ(Grid().columnCount(), 9);
    EXPECT_FALSE(Control<QPushButton>("m_btnDeleteTarsaDisplay")->isEnabled());
    EXPECT_TRUE(Control<QTabWidget>("m_pcTarsaDisplays")->tabText(1).isEmpty());
    // With no row to be current, the controller has no display at all, so code that uses the
    // current display must allow for null.
    EXPECT_EQ(window->AcqController().CurrentDisplay(), nullptr);
    EXPECT_FALSE(Control<QPushButton>("m_btnApply")->isEnabled());
    Click(Control<QPushButton>("m_btnAddTarsaDisplay"));
    // 00, 01 and 02 belong to the counting type, so the first rate display gets 03 although its
    // own list was empty.
    EXPECT_EQ(Cell(0, 1), "03");
    EXPECT_EQ(Cell(0, 2), "Display03");

    // Deleting 01 and adding again gives 01.
    ChooseType(dtCounting);
    // Picks the row of address 01, the middle one, so that the deletion leaves a gap between 00
    // and 02.
    Control<TAcqGridView>("m_grdTarsaDisplays")->setCurrentIndex(Grid().index(1, 0));
    prompts.Answers = {PromptAnswer::No};
    Click(Control<QPushButton>("m_btnDeleteTarsaDisplay"));
    // The answer No must leave the list as it was.
    EXPECT_EQ(Grid().rowCount(), 3);
    prompts.Answers = {PromptAnswer::Yes};
    Click(Control<QPushButton>("m_btnDeleteTarsaDisplay"));
    ASSERT_EQ(Grid().rowCount(), 2);
    EXPECT_EQ(prompts.Shown.last(), "Q: Are you sure you want to delete the Display01 display?");
    EXPECT_EQ(Cell(1, 1), "02");
    // The row that moves up into the deleted place becomes the current one, so the controller
    // never keeps pointing at the deleted display.
    EXPECT_EQ(window->AcqController().CurrentDisplay()->DisplayAddress, "02");
    Click(Control<QPushButton>("m_btnAddTarsaDisplay"));
    // The gap is filled by address but not by place: the new display goes to the end, and the rows
    // now read 00, 02, 01.
    EXPECT_EQ(Cell(2, 1), "01");

    // The Delete key asks the same question.
    Control<TAcqGridView>("m_grdTarsaDisplays")->setFocus();
    // The key acts on the selected row, here address 00, which leaves 02 at the top.
    Control<TAcqGridView>("m_grdTarsaDisplays")->selectRow(0);
    prompts.Answers = {PromptAnswer::Yes};
    QTest::keyClick(Control<TAcqGridView>("m_grdTarsaDisplays"), Qt::Key_Delete);
    EXPECT_EQ(Grid().rowCount(), 2);
    EXPECT_EQ(Cell(0, 1), "02");
}

// Follows the order of the checks in Apply. An address out of range, or a name that cannot be
// stored, refuses the whole entry; an address already in use refuses the address alone, and the
// name is still taken.
TEST_F(MainWindowTest, ApplyRefusesBadAddressesButStillTakesTheName) {
    // The second display is of another type and is not in the shown grid, so the clash on address
    // 7 further down can only be found by searching all types.
    WriteFile(IniPath(), "[General]\r\nNumberOf140Displays=1\r\nNumberOf260Displays=1\r\n\r\n"
                         "[140Display0]\r\nDisplayAddress=05\r\nDisplayName=Mine\r\n\r\n"
                         "[260Display0]\r\nDisplayAddress=07\r\nDisplayName=Rate\r\n\r\n");
    Open();
    ASSERT_EQ(Grid().rowCount(), 1);
    QLineEdit* address = Control<QLineEdit>("m_edtDisplayAddress");
    QLineEdit* name = Control<QLineEdit>("m_edtDisplayName");
    EXPECT_TRUE(Control<QPushButton>("m_btnApply")->isEnabled());
    // 256 is one above the highest address, and the empty text is no number at all; both get the
    // same message.
    for (const char* wrong : {"256", ""}) {
        address->setText(wrong);
        name->setText("Changed");
        Click(Control<QPushButton>("m_btnApply"));
        EXPECT_EQ(prompts.TakeShown(),
                  QStringList{"I: You must enter an address between the values of 0 and 255."});
        // The new name is not taken either, as the range check comes before anything is stored.
        EXPECT_EQ(Cell(0, 2), "Mine");
    }
    // Two refused entries have changed nothing, so there is nothing to save.
    EXPECT_FALSE(Control<QAction>("m_mniSave")->isEnabled());

    // Typed without the leading zero, it must still be found equal to the stored "07".
    address->setText("7");
    name->setText("Renamed");
    Click(Control<QPushButton>("m_btnApply"));
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"I: The address you have entered is already used by another display."});
    EXPECT_EQ(Cell(0, 1), "05");
    EXPECT_EQ(Cell(0, 2), "Renamed");
    EXPECT_EQ(Control<QTabWidget>("m_pcTarsaDisplays")->tabText(1), "Renamed");
    // The address was refused, but the new name alone makes the environment changed.
    EXPECT_TRUE(Control<QAction>("m_mniSave")->isEnabled());

    address->setText("9");
    Click(Control<QPushButton>("m_btnApply"));
    EXPECT_TRUE(prompts.TakeShown().isEmpty());
    // A one-digit entry is stored with two digits, and the edit field is rewritten to match: "9"
    // becomes "09".
    EXPECT_EQ(Cell(0, 1), "09");
    EXPECT_EQ(address->text(), "09");

    // A name the environment file would keep as "?ó?w ????? 1" changes nothing.
    address->setText("10");
    // The first letter is the first one outside the code page, so the message names it; the "ó"
    // after it would be allowed. Address 10 is valid and free, so the name alone causes the
    // refusal, and the address must stay 09.
    name->setText(QString::fromUtf8("Żółw линия 1"));
    Click(Control<QPushButton>("m_btnApply"));
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{QString::fromUtf8(
                  "I: The display name cannot hold the character \"Ż\": the environment file "
                  "and the displays keep only the characters of the Windows-1252 code page.")});
    EXPECT_EQ(Cell(0, 1), "09");
    EXPECT_EQ(Cell(0, 2), "Renamed");
}

// Two kinds of change are kept apart: the lamp switches a display on or off and enables Save,
// while column widths are remembered at once but do not count as a change to the environment.
TEST_F(MainWindowTest, LampToggleMarksTheEnvironmentChangedAndColumnResizeDoesNot) {
    WriteFile(IniPath(), "[General]\r\n" + kTwoCountingDisplays);
    Open();
    ASSERT_EQ(Grid().rowCount(), 2);
    // The stored widths are shown in the grid's font and stored back unscaled.
    TAcqGridView* grid = Control<TAcqGridView>("m_grdTarsaDisplays");
    // Stored widths do not depend on the font; Shown turns one into the pixels for this grid.
    // Comparing through it keeps the test independent of the font of the machine.
    const TColumnWidthScale scale(*grid);
    QHeaderView* header = grid->horizontalHeader();
    EXPECT_EQ(header->sectionSize(2), scale.Shown(80));
    // The lamp column has a fixed width in pixels and is not scaled.
    EXPECT_EQ(header->sectionSize(7), 20);

    header->resizeSection(2, scale.Shown(150));
    // The resized width is turned back before it is stored, so 150 comes out as 150. The indexes
    // are the type and the column, both from 0.
    EXPECT_EQ(window->Workspace().Environment.Window.AcqColumnWidths[0][2], 150);
    header->resizeSection(7, 45); // the lamp column snaps back
    EXPECT_EQ(header->sectionSize(7), 20);
    EXPECT_FALSE(Control<QAction>("m_mniSave")->isEnabled());

    // Model column 7 is the lamp, the same column that ClickCell calls 8.
    EXPECT_TRUE(Grid().index(1, 7).data(TAcqGridModel::LampRole).toBool());
    ClickCell(1, 8);
    // The click reaches the display object itself and not only the picture in the grid.
    EXPECT_FALSE(window->Workspace().AcqDisplayLists()[0][1]->Active);
    EXPECT_FALSE(Grid().index(1, 7).data(TAcqGridModel::LampRole).toBool());
    EXPECT_TRUE(Control<QAction>("m_mniSave")->isEnabled());
    ClickCell(1, 3); // another cell of the row changes nothing
    EXPECT_FALSE(window->Workspace().AcqDisplayLists()[0][1]->Active);

    // "&Default Column Widths" asks first and puts the built-in widths back.
    prompts.Answers = {PromptAnswer::No, PromptAnswer::Yes};
    // The two answers are used up in order: this first request gets No and keeps 150, the second
    // gets Yes and returns to 80.
    Control<QAction>("m_mniDefaultColumnWidths")->trigger();
    EXPECT_EQ(header->sectionSize(2), scale.Shown(150));
    Control<QAction>("m_mniDefaultColumnWidths")->trigger();
    EXPECT_EQ(header->sectionSize(2), scale.Shown(80));
    EXPECT_EQ(prompts.Shown.last(),
              "Q: Are you sure you want to set all of your columns to their default widths?");

    // Saving writes the width and the lamp; Save is disabled again.
    header->resizeSection(3, scale.Shown(99));
    // Save is usable here because of the lamp click further up; the width change alone would not
    // have enabled it.
    Control<QAction>("m_mniSave")->trigger();
    EXPECT_FALSE(Control<QAction>("m_mniSave")->isEnabled());
    const QByteArray ini = ReadFile(IniPath());
    // Types and columns count from 1 in the file: type 0, section 3 is written as Type1Col4.
    EXPECT_TRUE(ini.contains("Type1Col4=99\r\n"));
    EXPECT_TRUE(ini.contains("[140Display1]"));
    // The search starts at the header of the second display, so an Active line of the first one
    // cannot satisfy it.
    EXPECT_TRUE(ini.mid(ini.indexOf("[140Display1]")).contains("Active=0\r\n"));
}

// The help page is found from the focused control and the page it is on: the grid gives 200, the
// single display page 210, the file name field 141 and the distribution page 220.
TEST_F(MainWindowTest, HelpContextFollowsTheFocusAndTheVisiblePage) {
    WriteFile(IniPath(), "[General]\r\nShowTutorial=1\r\n" + kTwoCountingDisplays);
    Open();
    // The tutorial opens once, from the start-up timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->HelpWindow() != nullptr; }, 3000));
    // The start-up tutorial is an ordinary help page, shown through the same window as F1 and the
    // menu use later.
    EXPECT_EQ(window->HelpWindow()->ShownContext(), 40);
    EXPECT_EQ(window->HelpWindow()->Browser()->documentTitle(), "Tutorial: your first poll");

    // The help window has just opened and may have taken the activation; the main window needs it
    // back for its controls to hold the focus.
    window->activateWindow();
    Control<TAcqGridView>("m_grdTarsaDisplays")->setFocus();
    EXPECT_EQ(window->HelpContextForFocus(), 200);
    const QPoint nameCell =
        Control<TAcqGridView>("m_grdTarsaDisplays")->visualRect(Grid().index(0, 1)).center();
    QTest::mouseClick(Control<TAcqGridView>("m_grdTarsaDisplays")->viewport(), Qt::LeftButton, {},
                      nameCell);
    // A double click on a row opens the single display page for it. The click before it makes the
    // row current, as a user's first press would.
    QTest::mouseDClick(Control<TAcqGridView>("m_grdTarsaDisplays")->viewport(), Qt::LeftButton, {},
                       nameCell);
    EXPECT_EQ(Control<QTabWidget>("m_pcTarsaDisplays")->currentWidget(),
              Control<QWidget>("m_tsOneDisplay"));
    EXPECT_EQ(Control<QTabWidget>("m_pcTarsaDisplays")->tabText(1), "Press 1");
    EXPECT_EQ(window->HelpContextForFocus(), 210);
    Control<QLineEdit>("m_edtFileName")->setFocus();
    // A control with a help page of its own wins over the page of the tab it stands near.
    EXPECT_EQ(window->HelpContextForFocus(), 141);
    Control<QTabWidget>("m_pcMain")->setCurrentWidget(Control<QWidget>("m_tsDataDistribution"));
    Control<QComboBox>("m_cboDistDisplayType")->setFocus();
    EXPECT_EQ(window->HelpContextForFocus(), 220);

    QTest::keyClick(Control<QComboBox>("m_cboDistDisplayType"), Qt::Key_F1);
    // F1 reuses the open help window and takes it to the page for the focused control.
    EXPECT_EQ(window->HelpWindow()->ShownContext(), 220);
    Control<QAction>("m_mniContents")->trigger();
    EXPECT_EQ(window->HelpWindow()->ShownContext(), 0);
    EXPECT_EQ(window->HelpWindow()->Browser()->documentTitle(), "Pollara help: contents");
}

// Copy, Paste and Cut work on the current cell of the grid when the grid has the focus, and
// editing keeps to the rules of the cell.
TEST_F(MainWindowTest, CopyAndPasteActOnTheFocusedGridCell) {
    WriteFile(IniPath(), "[General]\r\n" + kTwoCountingDisplays);
    Open();
    TAcqGridView* grid = Control<TAcqGridView>("m_grdTarsaDisplays");
    grid->setFocus();
    // Index column 1 is the display name and column 5 the export comment, since direct indexes
    // count from 0.
    grid->setCurrentIndex(Grid().index(1, 1));
    Control<QAction>("m_mniCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "Press 2");
    grid->setCurrentIndex(Grid().index(0, 5)); // export comment
    Control<QAction>("m_mniPaste")->trigger();
    EXPECT_EQ(Cell(0, 6), "Press 2");
    // A paste goes through the model into the display, so it is stored and not merely drawn.
    EXPECT_EQ(window->Workspace().AcqDisplayLists()[0][0]->ExportComment, "Press 2");
    // A cell that cannot be edited is only copied by Cut.
    grid->setCurrentIndex(Grid().index(0, 1));
    // The name cannot be edited in the grid, so Cut fills the clipboard and leaves the cell alone.
    Control<QAction>("m_mniCut")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "Press 1");
    EXPECT_EQ(Cell(0, 2), "Press 1");
}

// Only displays of the type now shown count for Play; the two counting displays do not help once
// the timer type is chosen. The refusal comes before a run is created.
TEST_F(MainWindowTest, PlayWithoutDisplaysOfTheShownTypeIsRefused) {
    WriteFile(IniPath(), "[General]\r\n" + kTwoCountingDisplays);
    Open();
    ChooseType(dtTimer);
    Click(Control<TVcrControls>("m_oAcqVCRControls")->PlayButton());
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"I: There are no Tarsa Series displays of the current type defined.  You "
                          "cannot run the data poll task unless you switch to a type where you "
                          "have displays defined."});
    EXPECT_EQ(window->StatusPanelText(0), "DA: Stopped");
    EXPECT_FALSE(window->Workspace().DataPollRunExists());
}

// Takes one polling run through its whole life, with the lock on the page checked in each state.
// Pausing frees the channel but keeps the run, while Stop ends the run.
TEST_F(MainWindowTest, PlayPausePlayStopAgainstTheSimulator) {
    sim::SimConfig config;
    sim::SimDisplay counter;
    counter.Type = 0;
    counter.Address = "00";
    counter.Firmware = "1.3.3";
    // Fixed values change only when the test sets them, so each number expected in the grid is
    // known beforehand.
    counter.Motion = sim::Motion::Fixed;
    counter.Values[0] = "4711";
    // Value 2 is what grid column 3 shows, and value 3 appears in column 4 as "12 (RPS)". Setting
    // value 2 to 4712 later on therefore changes column 3.
    counter.Values[2] = "4711";
    counter.Values[3] = "12";
    config.Displays.push_back(counter);
    sim::SimServer server(config);
    QString error;
    // Port 0 lets the system choose a free one, so parallel runs do not collide; the settings
    // below ask the server which port it got.
    ASSERT_TRUE(server.StartTcp(0, &error)) << error.toStdString();
    // The first display carries version 1.3.3 and can be polled; the second has no version
    // information, which brings up the question at Play and keeps it out of the scan.
    WriteFile(IniPath(),
              TcpEnvironment(server.TcpPort(),
                             "NumberOf140Displays=2\r\n\r\n"
                             "[140Display0]\r\nDisplayAddress=00\r\nDisplayName=Line 1\r\n"
                             "VersionInfoObtained=YES\r\nMajorVersion=1\r\n"
                             "MinorRevision=3\r\nRevisionRelease=3\r\n"
                             "HasUserDefinedDisplay=1\r\nUserDefinedDispSize=6\r\n"
                             "UserDefinedValue=AB\r\n\r\n"
                             "[140Display1]\r\nDisplayAddress=01\r\n"
                             "DisplayName=New\r\n\r\n"));
    Open();
    TVcrControls* vcr = Control<TVcrControls>("m_oAcqVCRControls");
    // The shown display's definition file is missing: one warning, and start-up goes on.
    QStringList shown = prompts.TakeShown();
    // Taking the shown prompts also empties the list, so each later check sees only what came
    // after it.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("W: Unable to initialize the parameter file definitions: "
                                    "Parameter File \""));
    // The file name is formed from the version digits: 1.3.3 gives params.133.
    EXPECT_TRUE(shown[0].endsWith("params.133\" not found.")) << shown[0].toStdString();
    EXPECT_EQ(Control<QLabel>("m_lblVersion")->text(), "1.3.3");

    // One display is not scanned yet: No leaves everything stopped.
    prompts.Answers = {PromptAnswer::No};
    Click(vcr->PlayButton());
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"Q: One or more of your displays has not yet been scanned for firmware "
                          "version information.  Those displays will not be scanned for data.  "
                          "Do you still want to start polling the displays for data?"});
    EXPECT_FALSE(window->Workspace().DataPollRunExists());

    prompts.Answers = {PromptAnswer::Yes};
    Click(vcr->PlayButton());
    EXPECT_EQ(prompts.TakeShown().size(), 1);
    // Locked from the moment Play is pressed, while the worker still opens its line.
    EXPECT_FALSE(Control<QPushButton>("m_btnAddTarsaDisplay")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("m_btnDeleteTarsaDisplay")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("m_btnApply")->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>("m_edtDisplayAddress")->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>("m_edtDisplayName")->isEnabled());
    // The worker opens its channel on its own thread; the page follows when it has.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->StatusPanelText(0) == "DA: Running"; }, 10000));
    EXPECT_FALSE(vcr->PlayButton()->isEnabled());
    EXPECT_TRUE(vcr->PauseButton()->isEnabled());
    EXPECT_TRUE(vcr->StopButton()->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("m_btnAddTarsaDisplay")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("m_btnDeleteTarsaDisplay")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("m_btnApply")->isEnabled());
    // Locked, the shown display's address and name stay white and filled.
    for (QLineEdit* edit :
         {Control<QLineEdit>("m_edtDisplayAddress"), Control<QLineEdit>("m_edtDisplayName")}) {
        EXPECT_FALSE(edit->isEnabled());
        // A disabled field would normally take the grey of the disabled palette; here the base
        // colour is kept on purpose so the shown display stays readable.
        EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::white));
    }
    EXPECT_EQ(Control<QLineEdit>("m_edtDisplayAddress")->text(), "00");
    EXPECT_EQ(Control<QLineEdit>("m_edtDisplayName")->text(), "Line 1");
    EXPECT_FALSE(Control<QAction>("m_mniDataAcquisitionSettings")->isEnabled());

    // The grid shows the simulator's values through the refresh timer.
    // (The thread stores one answer at a time, so a refresh may fall between the two.)
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Cell(0, 3) == "4711" && Cell(0, 4) == "12 (RPS)"; }, 10000));
    // The status returns to "Waiting" between two polls, which shows that a poll of this display
    // has been completed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 5) == "Waiting"; }, 10000));
    // The unscanned display is passed over by the worker and says why in its status column.
    EXPECT_EQ(Cell(1, 5), "No Version Info");
    EXPECT_TRUE(window->StatusPanelText(3).startsWith("Last Data Poll: "));
    // Longer than the bare prefix, so a time really follows it.
    EXPECT_GT(window->StatusPanelText(3).size(), QString("Last Data Poll: ").size());

    // An export comment is refused while polling runs.
    Grid().setData(Grid().index(0, 5), "note", Qt::EditRole);
    // The refusal is made in the model, so it holds for every way of entering a comment and not
    // only for the cell editor.
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"I: You must pause the data poll thread in order to enter an export "
                          "comment."});

    Click(vcr->PauseButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->StatusPanelText(0) == "DA: Paused"; }, 10000));
    EXPECT_TRUE(vcr->PlayButton()->isEnabled());
    EXPECT_FALSE(vcr->PauseButton()->isEnabled());
    EXPECT_TRUE(vcr->StopButton()->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("m_btnAddTarsaDisplay")->isEnabled());
    // Pausing gives the channel back although the run still exists, and the list of displays stays
    // locked for the same run.
    EXPECT_FALSE(window->Workspace().AcqChannelOpen());
    const TTarsaSeriesDisplayFields paused =
        window->Workspace().AcqDisplayLists()[0][0]->Snapshot();
    // Pausing clears the time of the last poll. The fields are read from a snapshot and not one by
    // one from the display the worker shares.
    EXPECT_EQ(paused.LastPollTime, 0);
    // While paused the comment is taken.
    Grid().setData(Grid().index(0, 5), "note", Qt::EditRole);
    EXPECT_EQ(Cell(0, 6), "note");

    // Play again resumes the same worker, which reopens its channel itself; the page keeps
    // what was typed on it while paused.
    ASSERT_TRUE(Control<QLineEdit>("m_edtSerialValue")->isEnabled());
    Control<QLineEdit>("m_edtSerialValue")->setText("TYPED");
    // Changed while nothing is polled, so a 4712 in the grid can only come from a poll made after
    // the resume.
    server.SetValue("00", 2, "4712");
    Click(vcr->PlayButton());
    // Resuming reports "Running" at once, unlike the first start, which has to wait for the worker
    // to open its channel.
    EXPECT_EQ(window->StatusPanelText(0), "DA: Running");
    EXPECT_TRUE(window->Workspace().DataPollRunning()); // the same run goes on
    // A resume that loaded the page again from the display would overwrite the typed text.
    EXPECT_EQ(Control<QLineEdit>("m_edtSerialValue")->text(), "TYPED");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, 3) == "4712"; }, 10000));

    Click(vcr->StopButton());
    // The page shows the stop at once and does not wait for the worker; only the unlocking of the
    // list waits.
    EXPECT_EQ(window->StatusPanelText(0), "DA: Stopped");
    EXPECT_FALSE(window->Workspace().DataPollRunExists());
    EXPECT_TRUE(vcr->PlayButton()->isEnabled());
    EXPECT_FALSE(vcr->StopButton()->isEnabled());
    EXPECT_TRUE(Control<QAction>("m_mniDataAcquisitionSettings")->isEnabled());
    // The list unlocks once the stopped worker has ended on its line.
    EXPECT_FALSE(Control<QPushButton>("m_btnAddTarsaDisplay")->isEnabled());
    // Adding or deleting while the old worker is still finishing would change the list under it,
    // hence the delay between Stop and unlocking.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Control<QPushButton>("m_btnAddTarsaDisplay")->isEnabled(); }, 5000));
    EXPECT_TRUE(Control<QPushButton>("m_btnApply")->isEnabled());
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join('\n').toStdString();
}

#ifndef _WIN32
// Measures how long the event loop of the window is held up when Stop or close meets a worker that
// cannot answer. Each case is driven twice into the stuck state, once for Stop and once for close.
TEST_F(MainWindowTest, StopAndCloseNeverStallTheWindowWhileThePollIsStuck) {
    // The limit is for a single stall of the window's thread, not for the whole stop or close,
    // which may take up to the 5 seconds waited for below.
    constexpr double kStallBoundMs = 50;
    // Both displays have version information, so the worker polls both and is bound to reach the
    // silent 07.
    const QByteArray oneDisplay = "NumberOf140Displays=2\r\n\r\n"
                                  "[140Display0]\r\nDisplayAddress=00\r\nDisplayName=Line 1\r\n"
                                  "VersionInfoObtained=YES\r\nMajorVersion=1\r\n"
                                  "MinorRevision=3\r\nRevisionRelease=3\r\n\r\n"
                                  "[140Display1]\r\nDisplayAddress=07\r\nDisplayName=Silent\r\n"
                                  "VersionInfoObtained=YES\r\nMajorVersion=1\r\n"
                                  "MinorRevision=3\r\nRevisionRelease=3\r\n\r\n";
    sim::SimConfig config;
    sim::SimDisplay counter;
    counter.Address = "00"; // "07" is not in the network: it never answers
    config.Displays.push_back(counter);
    sim::SimServer server(config);
    QString error;
    ASSERT_TRUE(server.StartTcp(0, &error)) << error.toStdString();
    test::FullListener hung;
    ASSERT_NE(hung.Port, 0);

    struct Case {
        const char* name;
        quint16 port;
    };
    // The two cases catch the worker at different points: one never gets its connection, the other
    // is connected and waits for an answer that does not come.
    for (const Case& c : {Case{"a hung TCP connect", hung.Port},
                          Case{"a silent display's wait", server.TcpPort()}}) {
        SCOPED_TRACE(c.name);
        WriteFile(IniPath(), TcpEnvironment(c.port, oneDisplay));
        Open();
        // Hides the fixture member of the same name, which is why the end of the loop has to write
        // this->workspace.
        TWorkspace& workspace = window->Workspace();
        // Returns true when the worker is where the case wants it. For the hung connect that means
        // still starting after 200 ms; for the silent display, the second display having reached
        // the Polling status within 10 seconds.
        const auto stuck = [&] {
            if (c.port == hung.Port) {
                QTest::qWait(200); // the connect is under way
                return workspace.AcqStarting();
            }
            return QTest::qWaitFor(
                [&] {
                    return workspace.AcqDisplayLists()[0][1]->Snapshot().CommStatus ==
                           status::Polling;
                },
                10000);
        };
        test::GuiStallMeter meter;
        QElapsedTimer clock;

        Click(Control<TVcrControls>("m_oAcqVCRControls")->PlayButton());
        ASSERT_TRUE(stuck());
        // Reset after the stuck state is reached, so that stalls from opening the window and
        // starting the run do not count towards Stop.
        meter.Reset();
        clock.start();
        // Calls the workspace directly and then waits for the line to be free, so the time covers
        // the worker's own end.
        workspace.AcqStop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.AcqLine().Busy(); }, 5000));
        const qint64 stopMs = clock.elapsed();
        // Read before the next Play, which would otherwise add its own stalls to the figure.
        const double stopStall = meter.LongestMs();

        // The run has been stopped, so closing needs a new one that gets stuck in the same way.
        Click(Control<TVcrControls>("m_oAcqVCRControls")->PlayButton());
        ASSERT_TRUE(stuck());
        meter.Reset();
        clock.restart();
        window->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->ShutdownFinished(); }, 5000));
        const qint64 closeMs = clock.elapsed();
        const double closeStall = meter.LongestMs();

        // Prints the measured times for passing runs too, so that a slow drift towards the limit
        // can be seen.
        std::printf("During %s: Stop frees the line in %lld ms, the window closes in %lld ms; "
                    "longest GUI stall %.1f ms (Stop), %.1f ms (close); bound %.0f ms\n",
                    c.name, static_cast<long long>(stopMs), static_cast<long long>(closeMs),
                    stopStall, closeStall, kStallBoundMs);
        EXPECT_LT(stopStall, kStallBoundMs);
        EXPECT_LT(closeStall, kStallBoundMs);
        EXPECT_TRUE(ReadFile(IniPath()).contains("[140Display1]\r\n")); // saved on the way out
        // The next turn opens a new pair, so the old window has to go before its workspace. The
        // local reference to the workspace is not used after this.
        window.reset();
        this->workspace.reset();
    }
}
#endif

// Follows recorded polls both ways: live into the trends plot while the window is open, and from
// the history store after everything has been closed.
TEST_F(MainWindowTest, PollsAreRecordedAndTheTrendsButtonAndMenuShowThem) {
    sim::SimConfig config;
    sim::SimDisplay counter;
    counter.Address = "00";
    counter.Motion = sim::Motion::CountUp;
    config.Displays.push_back(counter);
    sim::SimServer server(config);
    QString error;
    ASSERT_TRUE(server.StartTcp(0, &error)) << error.toStdString();
    WriteFile(IniPath(),
              TcpEnvironment(server.TcpPort(),
                             "NumberOf140Displays=1\r\n\r\n"
                             "[140Display0]\r\nDisplayAddress=00\r\nDisplayName=Line 1\r\n"
                             "VersionInfoObtained=YES\r\nMajorVersion=1\r\n"
                             "MinorRevision=3\r\nRevisionRelease=3\r\n\r\n"));
    Open();
    Click(Control<TVcrControls>("m_oAcqVCRControls")->PlayButton());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->StatusPanelText(0) == "DA: Running"; }, 10000));

    Click(Control<QPushButton>("m_btnTrends"));
    // The trends window is a child of the main window, so it can be found there and is destroyed
    // with it.
    auto* trends = window->findChild<TfrmTrends*>();
    ASSERT_NE(trends, nullptr);
    EXPECT_TRUE(trends->isVisible());
    // Live: the plot fills as the writer commits the passes.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // One display gives one graph, and a second point can only come from a later pass,
            // which proves that the plot keeps growing.
            return trends->Plot()->graphCount() == 1 && trends->Plot()->graph(0)->dataCount() >= 2;
        },
        15000));
    // The graph is named by the address and the name of the display.
    EXPECT_EQ(trends->Plot()->graph(0)->name(), "00 Line 1");
    Control<QAction>("m_mniTrends")->trigger(); // the same window, not a second one
    EXPECT_EQ(window->findChildren<TfrmTrends*>().size(), 1);

    window->close();
    window.reset();
    // The workspace is destroyed before the history is opened again, so the store below reads what
    // was left on disk and not what a live object holds.
    workspace.reset();
    THistoryStore store;
    ASSERT_TRUE(store.Open(home.path()));
    int polls = 0;
    // The first list selects the address, the other filters are left empty. The callback returns
    // true each time to go on reading, since the count is above zero once it has been raised.
    ASSERT_TRUE(store.Read({{"00"}, {}, {}}, [&](const THistoryPoll& poll) {
        EXPECT_EQ(poll.Display.Status, "Waiting");
        return ++polls > 0;
    }));
    EXPECT_GE(polls, 2);
}

// Closing with a run in progress has to end the run and then save the environment, in that order,
// without a question.
TEST_F(MainWindowTest, ClosingWhilePollingStopsTheWorkerBeforeSaving) {
    sim::SimConfig config;
    sim::SimDisplay counter;
    counter.Address = "00";
    config.Displays.push_back(counter);
    sim::SimServer server(config);
    QString error;
    ASSERT_TRUE(server.StartTcp(0, &error)) << error.toStdString();
    WriteFile(IniPath(),
              TcpEnvironment(server.TcpPort(),
                             "NumberOf140Displays=1\r\n\r\n"
                             "[140Display0]\r\nDisplayAddress=00\r\nDisplayName=Line 1\r\n"
                             "VersionInfoObtained=YES\r\nMajorVersion=1\r\n"
                             "MinorRevision=3\r\nRevisionRelease=3\r\n\r\n"));
    Open();
    Click(Control<TVcrControls>("m_oAcqVCRControls")->PlayButton());
    // Waits for the Running state so that the close meets a live worker and not one still opening
    // its line.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->Workspace().AcqStatus() == TWorkspace::RunStatus::Running; }, 10000));
    ASSERT_TRUE(window->Workspace().DataPollRunExists());
    Control<QAction>("m_mniExit")->trigger();
    // The window closes once the worker has ended on the line's thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ShutdownFinished(); }, 5000));
    EXPECT_FALSE(window->Workspace().DataPollRunExists());
    const QByteArray ini = ReadFile(IniPath());
    // The planted settings had no DisplayType line, so its presence shows that the section was
    // written anew at close.
    EXPECT_TRUE(ini.contains("[140Display0]\r\nDisplayType=140\r\nDisplayAddress=00\r\n"));
    EXPECT_TRUE(ini.contains("DataAcquisitionComPort=0\r\n"));
}

TEST_F(MainWindowTest, AScannedDisplayEnablesItsCommandsByThePageRules) {
    WriteFile(IniPath(), "[General]\r\nNumberOf140Displays=1\r\n\r\n"
                         "[140Display0]\r\nDisplayAddress=00\r\nDisplayName=Line 1\r\n"
                         "VersionInfoObtained=YES\r\nMajorVersion=1\r\n"
                         "MinorRevision=3\r\nRevisionRelease=3\r\n\r\n");
    Open();
    // Takes the expected warning out of the list, so the final check that nothing else was shown
    // can hold.
    prompts.TakeShown(); // the missing definition file
    // Scanned, its settings not read from the unit: Scan and Read are on, Write waits for a
    // read.
    EXPECT_TRUE(Control<QPushButton>("m_btnScanDisplayForVersionInfo")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("m_btnReadParameters")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("m_btnWriteParameters")->isEnabled());
    for (const char* name :
         {"m_btnScanDisplayForVersionInfo", "m_btnReadParameters", "m_btnWriteParameters"})
        EXPECT_NE(Control<QPushButton>(name)->toolTip(), "Not available yet") << name;
    // The label is put together from the three version fields of the ini.
    EXPECT_EQ(Control<QLabel>("m_lblVersion")->text(), "1.3.3");
    EXPECT_TRUE(Control<QPushButton>("m_btnApply")->isEnabled());

    // The device commands are built: the trigger buttons of a scanned display are enabled.
    for (const char* name : {"m_btnTriggerInput1", "m_btnTriggerInput2"})
        EXPECT_TRUE(Control<QPushButton>(name)->isEnabled()) << name;

    // Both of the grid's buttons are connected now.
    TAcqGridView* grid = Control<TAcqGridView>("m_grdTarsaDisplays");
    // The layout counts its columns from 1 and the model index from 0, hence the minus one.
    EXPECT_TRUE(grid->CellButtonAvailable(Grid().index(0, Grid().Layout().ResetColumn - 1)));
    EXPECT_TRUE(
        grid->CellButtonAvailable(Grid().index(0, Grid().Layout().ExportCommentColumn - 1)));
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join('\n').toStdString();
}

// Captions must be exactly the given text. Qt can add the application's display name to window
// titles on some platforms, so the test checks that none was set and then looks at the title that
// reaches the platform window.
TEST_F(MainWindowTest, CaptionsAreExactWithoutTheApplicationName) {
    // The application name belongs to the whole process, so it is kept here and put back before
    // the window opens, for the sake of the tests that follow.
    const QString name = QCoreApplication::applicationName();
    SetApplicationIdentity(QStringLiteral("9.9.9"));
    EXPECT_EQ(QCoreApplication::applicationName(), "Pollara");
    EXPECT_EQ(QCoreApplication::applicationVersion(), "9.9.9");
    // No display name was set: it follows the application name, and the platform appends
    // nothing to the captions.
    QCoreApplication::setApplicationName(QStringLiteral("Other"));
    // Qt gives the application name when no display name was set. Following the change to "Other"
    // is the proof; a display name set earlier would have stayed the same.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Other");
    QCoreApplication::setApplicationName(name);
    Open();
    EXPECT_EQ(window->windowTitle(), "Pollara Pro");
    // The title held by the platform window, beside the widget's own text checked above.
    EXPECT_EQ(window->windowHandle()->title(), "Pollara Pro");
    TfrmTechnicalSupport support(window.get());
    EXPECT_EQ(support.windowTitle(), "Technical Support");
}

// The ConstantRead switch alone decides whether the button is there; the tab on top has no
// influence.
TEST_F(MainWindowTest, StartConstantReadFollowsTheSwitchNotTheVisibleTab) {
    const QByteArray scanned = "NumberOf140Displays=1\r\n\r\n"
                               "[140Display0]\r\nDisplayAddress=00\r\nDisplayName=Line 1\r\n"
                               "VersionInfoObtained=YES\r\nMajorVersion=1\r\n"
                               "MinorRevision=3\r\nRevisionRelease=3\r\n\r\n";
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        WriteFile(IniPath(), "[General]\r\nConstantRead=" + QByteArray(enabled ? "1" : "0") +
                                 "\r\n" + scanned);
        Open();
        // "All Displays" is on top: the single display page is not visible.
        EXPECT_EQ(Control<QTabWidget>("m_pcTarsaDisplays")->currentWidget(),
                  Control<QWidget>("m_tsAllDisplays"));
        QPushButton* button = Control<QPushButton>("m_btnConstantRead");
        EXPECT_EQ(button->text(), "StartConstantRead");
        // isHidden tells whether the button itself was hidden. isVisible would be false in both
        // turns, because the page holding it is not on top.
        EXPECT_EQ(button->isHidden(), !enabled);
        EXPECT_EQ(button->isEnabled(), enabled);
        CloseWindow();
        // Both are reset before the next turn writes the other setting and opens again.
        window.reset();
        workspace.reset();
    }
}

// A failure early in start-up is reported once as a warning, and the window still opens, with its
// display pages disabled.
TEST_F(MainWindowTest, LogFilesThatCannotBeCreatedGiveTheStartUpFailureReport) {
    // A folder where the error log should be cannot be replaced by the log file.
    ASSERT_TRUE(QDir(home.path()).mkdir("ErrorLog.txt"));
    Open();
    const QStringList shown = prompts.TakeShown();
    // One report only: the steps after the failed one are not tried and so cannot add messages.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("W: An error occurred while starting this application: "))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains("ErrorLog.txt")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith(": " + ErrorAdvice));
    // Start-up stopped at that step: the single display page is cleared and disabled.
    EXPECT_FALSE(Control<QWidget>("m_tsOneDisplay")->isEnabled());
    EXPECT_FALSE(Control<QWidget>("m_tsOneDistDisplay")->isEnabled());
    EXPECT_TRUE(Control<QLineEdit>("m_edtDistDisplayAddress")->text().isEmpty());
    // The panel is still empty, not "DA: Stopped", since start-up ended before the status texts
    // were set.
    EXPECT_TRUE(window->StatusPanelText(0).isEmpty());
}

// The ini holds the outer frame, while Qt sizes a window by its client area. The margins convert
// between the two, and mixing them up would make the window shift or grow at each save and reload.
TEST_F(MainWindowTest, TheStoredBoundsAreTheFrameAndSurviveASaveAndReload) {
    const QMargins margins(8, 31, 8, 8);
    const QRect frame(100, 50, 900, 700);
    // Worked through: left 100 + 8 = 108, top 50 + 31 = 81, width 900 - 16 = 884, height 700 - 39
    // = 661.
    EXPECT_EQ(ClientFromFrame(frame, margins), QRect(108, 81, 884, 661));
    EXPECT_EQ(FrameFromClient(ClientFromFrame(frame, margins), margins), frame);

    WriteFile(IniPath(), "[General]\r\nMainFormLeft=3\r\nMainFormTop=4\r\n"
                         "MainFormWidth=900\r\nMainFormHeight=700\r\n");
    Open();
    const QRect shown = window->frameGeometry();
    // Only the size is compared with the file. The position is taken as shown, because the
    // platform may place the window elsewhere, and the saved values are then checked against it.
    EXPECT_EQ(shown.size(), QSize(900, 700));
    CloseWindow();
    QByteArray ini = ReadFile(IniPath());
    EXPECT_TRUE(ini.contains("MainFormWidth=900\r\n"));
    EXPECT_TRUE(ini.contains("MainFormHeight=700\r\n"));
    EXPECT_TRUE(ini.contains("MainFormLeft=" + QByteArray::number(shown.left()) + "\r\n"));
    EXPECT_TRUE(ini.contains("MainFormTop=" + QByteArray::number(shown.top()) + "\r\n"));
    window.reset();
    workspace.reset();

    // Reloaded, the window comes back the same; a frame below the smallest grows to it.
    Open();
    EXPECT_EQ(window->frameGeometry(), shown);
    CloseWindow();
    window.reset();
    workspace.reset();
    WriteFile(IniPath(), "[General]\r\nMainFormWidth=500\r\nMainFormHeight=400\r\n");
    Open();
    // The smallest size also applies to the frame, so 500 by 400 is raised to 799 by 599 in both
    // directions.
    EXPECT_EQ(window->frameGeometry().size(), QSize(799, 599));
}

// Checks drawn pixels and not model data, because the highlight of a selected row could cover the
// lamp or tint it.
TEST_F(MainWindowTest, TheLampOfTheSelectedRowIsDrawnAndFollowsAClick) {
    WriteFile(IniPath(), "[General]\r\n" + kTwoCountingDisplays);
    Open();
    TAcqGridView* grid = Control<TAcqGridView>("m_grdTarsaDisplays");
    const int lamp = Grid().Layout().LedColumn;
    auto lampColour = [&](int row) {
        // LedColumn counts from 1, so the index needs one less. The rectangle is in viewport
        // coordinates, the same as in the grabbed picture below.
        const QRect cell = grid->visualRect(Grid().index(row, lamp - 1));
        // Right of and below the three highlight squares, inside the ball.
        return grid->viewport()->grab().toImage().pixelColor(cell.left() + 12, cell.top() + 12);
    };
    grid->selectRow(0);
    ASSERT_TRUE(grid->selectionModel()->isRowSelected(0));
    EXPECT_EQ(lampColour(0), QColor(0, 255, 0));
    // The click switches the lamp of a row that is already selected; it must turn from green to
    // red and leave both the selection and the lamp of the other row alone.
    ClickCell(0, lamp);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(0));
    EXPECT_EQ(lampColour(0), QColor(255, 0, 0));
    EXPECT_EQ(lampColour(1), QColor(0, 255, 0));
}

// Takes one workbook from opening to the window's close, and checks in each state which buttons
// work and that the list of displays is locked while a file is open.
TEST_F(MainWindowTest, TheExportGroupOpensExportsAndClosesAWorkbookAndLocksTheList) {
    WriteFile(IniPath(), "[General]\r\n" + kTwoCountingDisplays);
    Open();
    auto button = [&](const char* name) { return Control<QPushButton>(name); };
    EXPECT_EQ(window->StatusPanelText(2), "DE: No File Open");
    EXPECT_EQ(button("m_btnOpenFile")->text(), "Open File for Export");
    EXPECT_TRUE(button("m_btnOpenFile")->isEnabled());
    // Without an open file there is nothing to export to, so only opening is possible.
    EXPECT_FALSE(button("m_btnExportNow")->isEnabled());
    EXPECT_FALSE(button("m_btnExportStartStop")->isEnabled());
    EXPECT_FALSE(Control<QComboBox>("m_cboExportEvery")->isEnabled());
    EXPECT_TRUE(button("m_btnAddTarsaDisplay")->isEnabled());

    // Characters a file name cannot hold are not taken.
    QLineEdit* name = Control<QLineEdit>("m_edtFileName");
    name->setFocus();
    QTest::keyClicks(name, "Line/A.b");
    // The slash and the dot are dropped and the rest is kept. The dot is refused too, as the
    // extension is added by the program.
    EXPECT_EQ(name->text(), "LineAb");
    name->clear();
    QTest::keyClicks(name, "Line A");
    // The workbook is opened on the saver's thread: the click returns at once.
    button("m_btnOpenFile")->click();
    // Checked straight after the click with no event processed between, so the list is locked even
    // before the file exists.
    EXPECT_EQ(window->StatusPanelText(2), "DE: Opening File");
    EXPECT_FALSE(button("m_btnOpenFile")->isEnabled());
    EXPECT_FALSE(button("m_btnAddTarsaDisplay")->isEnabled());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return button("m_btnOpenFile")->text() == "Close File"; }, 10000));
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join('\n').toStdString();
    const QString path = QDir(home.path()).filePath("Excel Export Files/Line A.xlsx");
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(button("m_btnOpenFile")->text(), "Close File");
    EXPECT_EQ(window->StatusPanelText(2), "DE: Waiting");
    EXPECT_TRUE(button("m_btnExportNow")->isEnabled());
    // Timed exports start with the opening of the file, so the button offers Stop, and the
    // interval cannot be changed until it has been pressed.
    EXPECT_EQ(button("m_btnExportStartStop")->text(), "Stop");
    EXPECT_FALSE(Control<QComboBox>("m_cboExportEvery")->isEnabled());
    // A file open: displays cannot be added, deleted or re-addressed.
    EXPECT_FALSE(button("m_btnAddTarsaDisplay")->isEnabled());
    EXPECT_FALSE(button("m_btnDeleteTarsaDisplay")->isEnabled());
    // Pictures of the window with a file open, when asked for (run under a real display).
    if (const QString pictures = qEnvironmentVariable("POLLARA_SCREENSHOT_DIR");
        !pictures.isEmpty()) {
        window->grab().save(QDir(pictures).filePath("main-window-export-open.png"));
        Control<QWidget>("m_gbDataExporting")
            ->grab()
            .save(QDir(pictures).filePath("export-group-open.png"));
    }

    // The grid's export button writes a row without saving; "Export All Displays Now" saves.
    // While either writes, the status reads "DE: Exporting" and "&Reset All Displays" is off;
    // the grid's button also locks the window, as a reset does.
    QStringList whileExporting;
    QAction* resetAll = Control<QAction>("m_mniResetAllDisplays");
    // Each change of state is noted as it is signalled, because "Exporting" may be over before the
    // test could look.
    QObject::connect(
        &window->ExportController(), &TExportController::StateChanged, window.get(), [&] {
            // Packs three facts into one text: the status, then " reset" if that command is
            // enabled, then " page" if the page is. A bare "DE: Exporting" therefore means that
            // both are off.
            whileExporting << window->StatusPanelText(2) + (resetAll->isEnabled() ? " reset" : "") +
                                  (Control<QWidget>("m_pcMain")->isEnabled() ? " page" : "");
        });
    TAcqGridView* grid = Control<TAcqGridView>("m_grdTarsaDisplays");
    const QModelIndex exportCell = Grid().index(0, Grid().Layout().ExportCommentColumn - 1);
    EXPECT_TRUE(grid->CellButtonAvailable(exportCell));
    // The button fills only part of the cell, so the click is aimed at the button's own rectangle.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      TAcqGridDelegate::ButtonRect(grid->visualRect(exportCell)).center());
    // The row is in the journal's workbook as soon as the click returns. It is row 8, column 3,
    // and the next manual export goes to row 9.
    EXPECT_EQ(CellText(window->ExportController().JournalWorkbook().Sheets.at(0), 8, 3), "Manual");
    ASSERT_FALSE(whileExporting.isEmpty());
    EXPECT_EQ(whileExporting.first(), "DE: Exporting");
    // The row is kept on the journal's thread: its end may come after the page is unlocked.
    EXPECT_TRUE(whileExporting.last().startsWith("DE: Waiting reset"))
        << whileExporting.last().toStdString();
    EXPECT_TRUE(Control<QWidget>("m_pcMain")->isEnabled());
    whileExporting.clear();
    button("m_btnExportNow")->click();
    ASSERT_FALSE(whileExporting.isEmpty());
    // Here the page stays usable and only the reset command is off, unlike an export from the
    // grid's button.
    EXPECT_EQ(whileExporting.first(), "DE: Exporting page");
    window->ExportController().WaitForSaves();
    // Finished saves are reported through the event loop, so the status needs a wait of its own
    // after WaitForSaves.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->StatusPanelText(2) == "DE: Waiting"; }, 10000));
    EXPECT_EQ(CellText(window->ExportController().JournalWorkbook().Sheets.at(0), 9, 3), "Manual");
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join('\n').toStdString();

    button("m_btnExportStartStop")->click();
    EXPECT_EQ(button("m_btnExportStartStop")->text(), "Start");
    // With the timed exports stopped, the interval can be chosen again.
    EXPECT_TRUE(Control<QComboBox>("m_cboExportEvery")->isEnabled());

    // Closing asks; No keeps the file open.
    prompts.Answers = {PromptAnswer::No};
    button("m_btnOpenFile")->click();
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{"Q: Are you sure you want to close the export file?"});
    EXPECT_EQ(button("m_btnOpenFile")->text(), "Close File");

    // The window's close saves the workbook without asking, before the environment.
    CloseWindow();
    // No prompt at all: the question about closing the file belongs to the button and is left out
    // when the window closes.
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join('\n').toStdString();
    QProcess unzip;
    // An xlsx file is a zip archive, so the sheet can be read without a spreadsheet program. The
    // test needs the unzip command on the search path.
    unzip.start("unzip", {"-p", path, "xl/worksheets/sheet1.xml"});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    const QByteArray sheet = unzip.readAllStandardOutput();
    // C9 is row 9, column 3, the "Manual" cell of the second export, so that row has reached the
    // file on disk.
    EXPECT_TRUE(sheet.contains("<c r=\"C9\"")) << sheet.toStdString();
}
