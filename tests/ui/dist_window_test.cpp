// The distribution workspace under the main window, driven as a user would on the offscreen
// platform: the message list dragged with the mouse, and both workers against pollara-sim's
// engine with a message that shows a simulated display's count.
#include "GuiTestSupport.h"
#include "PageObject.h"

#include "sim/SimServer.h"
#include "support/ScriptedPrompts.h"
#include "ui/distribution/DistGridViews.h"
#include "ui/distribution/DistributionPage.h"
#include "ui/distribution/DistributionPanels.h"
#include "ui/main/MainWindow.h"
#include "ui/main/UiSupport.h"
#include "ui/main/VcrControls.h"
#include "workspace/DistWorkspaceController.h"
#include "workspace/MessageModels.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pollara;
using namespace pollara::test;

namespace {

// Drives the distribution page inside a real main window with synthesized mouse and key events,
// over a workspace kept in a temporary folder. A test first writes Pollara.ini if it needs one,
// then calls Open(), and reads the results back from the grids, the buttons and the display
// objects behind them. Tests that send messages start a simulator before that, because the ini
// must name the ports it listens on. The workers run on threads of their own, so their effects are
// awaited with qWaitFor, which keeps the event loop turning for up to kWaitMs.
constexpr int kWaitMs = 15000;

class DistWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    // The window was built on a reference to the workspace, so it is closed and destroyed first.
    // The null check covers a test that failed before Open() had made a window.
    void TearDown() override {
        if (window) window->close();
        window.reset();
        workspace.reset();
    }

    // Anything the workspace should find in Pollara.ini must be on disk before this call. The
    // function returns void because the ASSERT macros need that.
    void Open() {
        workspace = std::make_unique<TWorkspace>(home.path(), prompts);
        window = std::make_unique<TfrmPollaraMain>(*workspace,
                                                   QStringLiteral(POLLARA_SOURCE_DIR "/data/help"));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The page is brought to the front so that its widgets are visible and have real positions
        // for the mouse events.
        Control<QTabWidget>("m_pcMain")->setCurrentWidget(&window->DistributionPage());
    }
    template <typename T> T* Control(const char* name) {
        return Find<T>(window.get(), QString::fromLatin1(name));
    }
    TDistributionPanels& Panels() { return window->DistributionPage().Panels(); }
    QTabWidget* DistPages() { return Control<QTabWidget>("m_pcDistDisplays"); }
    TDistWorkspaceController& List() { return Panels().Controller(); }
    TMessageEditor& Editor() { return List().Editor(); }
    void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    QString MessageCell(int row, int column) {
        return Editor().MessageList()->index(row, column).data().toString();
    }
    QString IniPath() const { return QDir(home.path()).filePath("Pollara.ini"); }

    // Members are destroyed from the last to the first, so the folder and the prompts, both handed
    // to the workspace, outlive it.
    QTemporaryDir home;
    TScriptedPrompts prompts;
    std::unique_ptr<TWorkspace> workspace;
    std::unique_ptr<TfrmPollaraMain> window;
};

} // namespace

TEST_F(DistWindowTest, DraggingMessage1OntoRow3WithTheMouse) {
    Open();
    Click(Panels().m_btnAddDistDisplay);
    EXPECT_EQ(List().Grid().index(0, 0).data().toString(), "01");
    // The first display's page has tab index 1, not 0; the double click below is checked against
    // the same index.
    EXPECT_EQ(DistPages()->tabText(1), "Display1");

    // A click on the lamp switches the display off; a double click opens its page.
    TDistGridView* grid = Panels().m_grdDistDisplays;
    EXPECT_EQ(grid->columnWidth(5), 20);
    // The stored width is shown in the grid's font.
    EXPECT_EQ(grid->columnWidth(1), TColumnWidthScale(*grid).Shown(120));
    // visualRect() answers in viewport coordinates, so the clicks go to the viewport and not to
    // the grid itself.
    const QRect lamp = grid->visualRect(List().Grid().index(0, 5));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, lamp.center());
    EXPECT_FALSE(window->Workspace().Environment.DistDisplays[0][0]->Active);
    const QRect name = grid->visualRect(List().Grid().index(0, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, name.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, name.center());
    EXPECT_EQ(DistPages()->currentIndex(), 1);
    EXPECT_EQ(Panels().m_edtDistDisplayAddress->text(), "01");
    // The new display has no message yet, so there is nothing to delete and no section to edit.
    // Both controls depend on a message being there; the top line's grid is checked again once
    // three have been added.
    EXPECT_FALSE(Panels().m_btnDeleteMessage->isEnabled());
    EXPECT_FALSE(Panels().m_grdTopLine->isEnabled());
    for (int i = 0; i < 3; ++i)
        Click(Panels().m_btnAddMessage);
    TDistributionDisplay& display = *window->Workspace().Environment.DistDisplays[0][0];
    ASSERT_EQ(display.Messages.size(), 3u);
    // The messages are remembered by pointer, so the checks after the drag show that the objects
    // themselves changed places and not just their texts. The display goes on owning them.
    std::vector<TDistributionMessage*> original;
    for (int i = 0; i < 3; ++i) {
        original.push_back(display.Messages[std::size_t(i)].get());
        original.back()->Lines[0]->Sections[0]->TextValue = QString("M%1").arg(i + 1);
    }
    // The texts were written straight into the message objects, past the editor's models, so the
    // list has to be told to draw them.
    Editor().MessageList()->Repaint();
    EXPECT_TRUE(Panels().m_grdTopLine->isEnabled());
    EXPECT_EQ(Panels().m_lblCurrentMessage->text(), "Message 1");

    TMessageListView* table = Panels().m_tblMessageList;
    QWidget* viewport = table->viewport();
    const QPoint from = table->visualRect(table->model()->index(0, 1)).center();
    const QPoint to = table->visualRect(table->model()->index(2, 1)).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // A move changes no button, hence NoButton, but it reports the left one as held. That is what
    // tells a drag from a mere hover between the press and the release.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), viewport->mapToGlobal(QPointF(to)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);

    // The dragged row is taken out and put in at the target, and the rows between move up: M1 M2
    // M3 becomes M2 M3 M1. Swapping the two rows would have given M3 M2 M1.
    EXPECT_EQ(display.Messages[0].get(), original[1]);
    EXPECT_EQ(display.Messages[1].get(), original[2]);
    EXPECT_EQ(display.Messages[2].get(), original[0]);
    EXPECT_TRUE(MessageCell(0, 1).startsWith("M2"));
    EXPECT_TRUE(MessageCell(2, 1).startsWith("M1"));
    // The selection travels with the dragged message. Rows count from 0 and the label from 1, so
    // row 2 reads "Message 3".
    EXPECT_EQ(table->currentIndex().row(), 2);
    EXPECT_EQ(Panels().m_lblCurrentMessage->text(), "Message 3");
    EXPECT_TRUE(Control<QAction>("m_mniSave")->isEnabled());

    // A click on another row selects its message for the editor.
    QTest::mouseClick(viewport, Qt::LeftButton, {},
                      table->visualRect(table->model()->index(1, 1)).center());
    // Row 1 now holds what was the third message, so the editor must follow the new order and not
    // the one before the drag.
    EXPECT_EQ(Editor().SelectedMessage(), original[2]);
    EXPECT_EQ(Panels().m_lblCurrentMessage->text(), "Message 2");
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join('\n').toStdString();
}

TEST_F(DistWindowTest, ACountShownOnTheSimulatedW400FollowsTheCounterAndEditsReachIt) {
    // The counter starts at 100 and counts up, so any shown value above 100 proves that a live
    // reading has come through, not just the starting one.
    sim::SimDisplay counter;
    counter.Type = 0;
    counter.Address = "07";
    counter.Firmware = "1.3.3";
    counter.Motion = sim::Motion::CountUp;
    counter.Rate = 20;
    counter.Values[0] = "100";
    sim::SimConfig config;
    config.Displays = {counter};
    config.MessageDisplays = {"1"};
    sim::SimServer server(config);
    QString error;
    // Port 0 lets the system pick a free port. Both servers must therefore be listening before the
    // ini is written, since the port numbers are read back from them.
    ASSERT_TRUE(server.StartTcp(0, &error)) << error.toStdString();
    ASSERT_TRUE(server.StartDistributionTcp(0, &error)) << error.toStdString();
    // The address matches the simulated counter, and the stored version matches its firmware
    // 1.3.3. The name "Press 7" turns up again in the variables menu.
    WriteFile(
        IniPath(),
        TcpEnvironment(server.TcpPort(),
                       "DataDistributionComPort=0\r\nDataDistributionHostAddress=127.0.0.1\r\n"
                       "DataDistributionHostPort=" +
                           QByteArray::number(server.DistributionTcpPort()) +
                           "\r\nNumberOf140Displays=1\r\n\r\n"
                           "[140Display0]\r\nDisplayAddress=07\r\nDisplayName=Press 7\r\n"
                           "VersionInfoObtained=YES\r\nMajorVersion=1\r\n"
                           "MinorRevision=3\r\nRevisionRelease=3\r\n\r\n"));
    Open();
    // Taking the prompts also empties the list, so the check at the end of the test sees only what
    // was shown later.
    prompts.TakeShown(); // the definition file of 1.3.3 is not there: not this test's matter

    // A message "Count" + the count of display 07, built with the editor's controls.
    Click(Panels().m_btnAddDistDisplay);
    Click(Panels().m_btnAddMessage);
    TLineSectionModel& top = *Editor().LineModel(0);
    // Narrowing the first section to 5 characters frees the rest of the line. The section added
    // next takes what is left: 20 - 5 = 15.
    ASSERT_TRUE(top.setData(top.index(0, TLineSectionModel::CharsColumn), "5", Qt::EditRole));
    ASSERT_TRUE(top.setData(top.index(0, TLineSectionModel::ValueColumn), "Count", Qt::EditRole));
    Click(Panels().m_btnAddTopLineSection);
    ASSERT_TRUE(top.setData(top.index(1, TLineSectionModel::TypeColumn), "Variable", Qt::EditRole));
    EXPECT_EQ(top.index(1, 2).data().toString(), "15");
    // The "Value" button opens the variables menu; "Display Value" of Press 7 is chosen.
    TLineSectionGrid* grid = Panels().m_grdTopLine;
    // The button is painted by the delegate and is no widget of its own, so its place is worked
    // out from the cell's rectangle and clicked through the viewport.
    const QRect cell = grid->visualRect(top.index(1, TLineSectionModel::ValueColumn));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      TLineSectionDelegate::ButtonRect(cell).center());
    QMenu* menu = Panels().m_pmnuVariables;
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, kWaitMs));
    const QList<QAction*> types = menu->actions();
    ASSERT_EQ(types.size(), 9);
    EXPECT_EQ(types[0]->text(), "140 (Count)");
    EXPECT_EQ(types[7]->text(), "Current Time");
    EXPECT_EQ(types[8]->text(), "Current Date");
    // The menu is three levels deep: the display type, then the display by address and name, then
    // the variable.
    QMenu* displays = types[0]->menu();
    ASSERT_NE(displays, nullptr);
    ASSERT_EQ(displays->actions().size(), 1);
    EXPECT_EQ(displays->actions()[0]->text(), "07 - Press 7");
    const QList<QAction*> variables = displays->actions()[0]->menu()->actions();
    ASSERT_EQ(variables.size(), 5);
    EXPECT_EQ(variables[4]->text(), "Display Value");
    variables[4]->trigger();
    // Triggering an action from code does not close the popup as a mouse click on it would, so the
    // menu is hidden by hand.
    menu->hide();
    EXPECT_EQ(top.index(1, TLineSectionModel::ValueColumn).data().toString(), "07 - Display Value");
    // The list has no count to show here, so it marks each column of the variable with "^": 5
    // letters, 15 marks and one blank make the 21 characters compared.
    EXPECT_EQ(MessageCell(0, 1).left(21), "Count" + QString(15, u'^') + " ");

    // Both workers run.
    Click(Control<TVcrControls>("m_oAcqVCRControls")->PlayButton());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->StatusPanelText(0) == "DA: Running"; }, kWaitMs));
    TVcrControls* vcr = Control<TVcrControls>("m_oDistVCRControls");
    Click(vcr->PlayButton());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->StatusPanelText(1) == "DD: Running"; }, kWaitMs));
    // A running send thread locks adding and deleting displays as well as the line's settings,
    // while Apply stays open for edits to a display.
    EXPECT_FALSE(vcr->PlayButton()->isEnabled());
    EXPECT_TRUE(vcr->PauseButton()->isEnabled());
    EXPECT_FALSE(Panels().m_btnAddDistDisplay->isEnabled());
    EXPECT_FALSE(Panels().m_btnDeleteDistDisplay->isEnabled());
    EXPECT_TRUE(Panels().m_btnApplyDist->isEnabled());
    EXPECT_FALSE(Control<QAction>("m_mniDataDistributionSettings")->isEnabled());

    // The window keeps serving its events while both threads run: a 20 ms timer ticks on.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);

    // Gives the number after "Count" on the display's top line, or -1 when there is no line yet,
    // the line starts otherwise or the rest is no number. "Count" followed by blanks and 123 gives
    // 123.
    auto shownCount = [&] {
        const QString line = server.ShownLines("1").value(0);
        bool ok = false;
        const long long count =
            line.startsWith("Count") ? line.mid(5).trimmed().toLongLong(&ok) : -1;
        return ok ? count : -1;
    };
    long long first = -1;
    // The value that ends the wait is kept in first, as the base for the next check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (first = shownCount()) > 100; }, kWaitMs))
        << server.ShownLines("1").join('|').toStdString();
    // A further rise of at least 2 shows that the message is sent again with fresh counts, not
    // just once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownCount() >= first + 2; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return List().Grid().index(0, 4).data().toString() == "Waiting"; }, kWaitMs));

    // Edits of the message being sent reach the next frame.
    ASSERT_TRUE(top.setData(top.index(0, TLineSectionModel::ValueColumn), "Cnt", Qt::EditRole));
    // The section is still 5 wide, so the shorter text is filled up with two blanks, which also
    // wipe the last letters of "Count".
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.ShownLines("1").value(0).startsWith("Cnt  "); },
                                kWaitMs))
        << server.ShownLines("1").join('|').toStdString();
    // A text the display would show as "?" is refused where it is typed.
    EXPECT_FALSE(top.setData(top.index(0, TLineSectionModel::ValueColumn), QString::fromUtf8("Żół"),
                             Qt::EditRole));
    EXPECT_EQ(prompts.TakeShown(),
              QStringList{QString::fromUtf8(
                  "I: The section text cannot hold the character \"Ż\": the environment file "
                  "and the displays keep only the characters of the Windows-1252 code page.")});
    Click(Panels().m_btnAddBottomLineSection); // the bottom line is full: a 0-wide section
    // The first argument picks the line, 1 being the bottom one, and the second the section.
    // Selection goes back to section 0, which holds the line's whole width.
    Editor().SetCurrentSectionRow(1, 0);
    TLineSectionModel& bottom = *Editor().LineModel(1);
    ASSERT_TRUE(
        bottom.setData(bottom.index(0, TLineSectionModel::ValueColumn), "Line 3", Qt::EditRole));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.ShownLines("1").value(1).startsWith("Line 3"); }, kWaitMs));
    // More than 5 ticks of 20 ms means that the event loop was served for at least about 120 ms in
    // the meantime.
    EXPECT_GT(ticks, 5);

    Click(vcr->PauseButton());
    EXPECT_EQ(window->StatusPanelText(1), "DD: Paused");
    Click(vcr->StopButton());
    // The panel changes with the click itself, but the thread needs a moment to end. The locked
    // controls are therefore awaited below and not read at once.
    EXPECT_EQ(window->StatusPanelText(1), "DD: Stopped");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Panels().m_btnAddDistDisplay->isEnabled(); }, kWaitMs));
    EXPECT_TRUE(vcr->PlayButton()->isEnabled());
    EXPECT_TRUE(Control<QAction>("m_mniDataDistributionSettings")->isEnabled());
    // The simulator checks each frame it gets, so this also covers the frames sent while the
    // message was being edited.
    EXPECT_EQ(server.MalformedFrames(), 0);

    // Closing with the poll thread still running stops it and saves the message.
    Click(vcr->PlayButton());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->StatusPanelText(1) == "DD: Running"; }, kWaitMs));
    window->close();
    // The window closes once the workers have ended on their lines' threads.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ShutdownFinished(); }, kWaitMs));
    // The ini is read only after the shutdown has finished, because close() returns while the
    // workers may still be running.
    const QByteArray ini = ReadFile(IniPath());
    EXPECT_TRUE(ini.contains("TextValue=Cnt\r\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("NumberOfW400Displays=1\r\n"));
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join('\n').toStdString();
}

// A W400 at "001": the page shows the address whole, and Apply of a new name leaves it as it
// is.
TEST_F(DistWindowTest, ApplyingANameKeepsAThreeDigitAddress) {
    WriteFile(IniPath(), "[General]\r\nNumberOfW400Displays=1\r\n\r\n"
                         "[W400Display0]\r\nDisplayAddress=001\r\nDisplayName=Line 1\r\n"
                         "MessageCount=0\r\n\r\n");
    Open();
    // The one display in the ini is the current one right after opening, before its page has been
    // shown.
    ASSERT_EQ(List().CurrentDistDisplay->DisplayAddress, "001");
    DistPages()->setCurrentIndex(1);
    QLineEdit* address = Control<QLineEdit>("m_edtDistDisplayAddress");
    QLineEdit* name = Control<QLineEdit>("m_edtDistDisplayName");
    EXPECT_EQ(address->text(), "001");
    // With all of the old name selected, the typed text replaces it instead of being added to it.
    name->selectAll();
    QTest::keyClicks(name, "Packing");
    Click(Panels().m_btnApplyDist);
    // Read as a number and written back with two digits, "001" would become "01". Apply must leave
    // the address alone when its field was not edited.
    EXPECT_EQ(List().CurrentDistDisplay->DisplayAddress, "001");
    EXPECT_EQ(List().CurrentDistDisplay->DisplayName, "Packing");
    EXPECT_EQ(address->text(), "001");
    EXPECT_EQ(List().Grid().index(0, 0).data().toString(), "001");

    // A changed field does change the address.
    address->selectAll();
    QTest::keyClicks(address, "12");
    Click(Panels().m_btnApplyDist);
    EXPECT_EQ(List().CurrentDistDisplay->DisplayAddress, "12");
}

// Stop is there while the send thread still opens its line, and ends the run.
TEST_F(DistWindowTest, StopWhileTheLineOpens) {
    sim::SimConfig config;
    config.MessageDisplays = {"1"};
    sim::SimServer server(config);
    QString error;
    ASSERT_TRUE(server.StartDistributionTcp(0, &error)) << error.toStdString();
    // Only the distribution line is set up, and its display has no messages, so the run consists
    // of little more than opening the line.
    WriteFile(IniPath(), "[General]\r\nDataDistributionComPort=0\r\n"
                         "DataDistributionHostAddress=127.0.0.1\r\nDataDistributionHostPort=" +
                             QByteArray::number(server.DistributionTcpPort()) +
                             "\r\nNumberOfW400Displays=1\r\n\r\n[W400Display0]\r\n"
                             "DisplayAddress=1\r\nDisplayName=Line 1\r\nMessageCount=0\r\n\r\n");
    Open();
    TVcrControls* vcr = Control<TVcrControls>("m_oDistVCRControls");
    Click(vcr->PlayButton());
    // The thread opens its line; nothing has been reported back yet.
    EXPECT_EQ(window->StatusPanelText(1), "DD: Stopped");
    EXPECT_FALSE(vcr->PlayButton()->isEnabled());
    ASSERT_TRUE(vcr->StopButton()->isEnabled());
    Click(vcr->StopButton());
    // Play comes back only when the run is over, so the checks that follow need no wait of their
    // own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vcr->PlayButton()->isEnabled(); }, kWaitMs));
    EXPECT_FALSE(vcr->StopButton()->isEnabled());
    EXPECT_FALSE(workspace->MsgSendRunExists());
    // qWait() keeps handling events, so a report still in the queue would be delivered within this
    // time.
    QTest::qWait(200); // a late report of the opened line must not start the run again
    EXPECT_EQ(window->StatusPanelText(1), "DD: Stopped");
    EXPECT_TRUE(Panels().m_btnAddDistDisplay->isEnabled());
    EXPECT_TRUE(prompts.Shown.isEmpty()) << prompts.Shown.join('\n').toStdString();
}
