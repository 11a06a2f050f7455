// The window's controls through the acquisition run's states and the export file's: one walk
// from state to state, and at each a row of the table below (Play, Pause, Stop; Add, Delete,
// Apply; the Data Acquisition settings and port test menus).
#include "GuiTestSupport.h"
#include "PageObject.h"
#include "sim/SimServer.h"
#include "support/ScriptedPrompts.h"
#include "ui/main/MainWindow.h"
#include "ui/main/VcrControls.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace pollara;
using namespace pollara::test;

namespace {

// Which controls may be used, in the order of the table's columns.
struct Row {
    // The key by which Expect finds the row; it also labels the failure message.
    const char* State;
    bool Play, Pause, Stop, Add, Delete, Apply, Settings, PortTest;
};

// Rows are named by the step that leads to them, so several hold equal flags: "running" and
// "pausing" differ only in name, as do "stopped" and "export file just closed". In "stopping",
// Play is already enabled although the worker has not ended.
const Row kRows[] = {
    // state                  Play   Pause  Stop   Add    Delete Apply  Sett.  Test
    {"stopped", true, false, false, true, true, true, true, true},
    {"starting", false, false, true, false, false, false, false, false},
    {"stopping", true, false, false, false, false, false, true, true},
    {"running", false, true, true, false, false, false, false, false},
    {"pausing", false, true, true, false, false, false, false, false},
    {"paused", true, false, true, false, false, false, false, false},
    {"export file open", true, false, false, false, false, false, true, true},
    {"export file just closed", true, false, false, true, true, true, true, true},
    {"export file failed to open", true, false, false, true, true, true, true, true},
    {"closed on an empty list", true, false, false, true, false, false, true, true},
};

// A channel whose opening does not return (nor heed an interrupt) until the test lets it.
struct Latch {
    // Guards both flags, which the worker and the test's thread each read or write.
    std::mutex Lock;
    std::condition_variable Changed;
    bool Entered = false;
    bool Released = false;
    // Sets the flag under the lock so that a waiter cannot miss it between its check and its
    // sleep. Nothing resets it, so any later Open on the same latch returns at once.
    void Release() {
        {
            std::lock_guard lock(Lock);
            Released = true;
        }
        Changed.notify_all();
    }
};
// Only Open matters here. The other calls are inert: no data ever arrives, writes count as done
// and the channel never reports itself broken.
class BlockingBackend : public ChannelBackend {
  public:
    // The latch is shared by the test, the channel factory and the backend, so it lives until the
    // last of them lets go.
    explicit BlockingBackend(std::shared_ptr<Latch> latch) : m_latch(std::move(latch)) {}
    // Announces that the worker has arrived, then sleeps until Release. The wait gives up the
    // mutex meanwhile, which lets the test read Entered, and the predicate sends the worker back
    // to sleep on its own notification or a spurious wake.
    bool Open(QString&) override {
        std::unique_lock lock(m_latch->Lock);
        m_latch->Entered = true;
        m_latch->Changed.notify_all();
        m_latch->Changed.wait(lock, [&] { return m_latch->Released; });
        return true;
    }
    void Close() override {}
    QByteArray ReadAvailable() override { return {}; }
    bool WaitForReadyRead(int) override { return false; }
    bool Write(const QByteArray&) override { return true; }
    qint64 BytesToWrite() override { return 0; }
    bool WaitForBytesWritten(int) override { return true; }
    void DiscardDeviceInput() override {}
    void DiscardDeviceOutput() override {}
    bool IsBroken() const override { return false; }
    QString ErrorString() const override { return {}; }

  private:
    std::shared_ptr<Latch> m_latch;
};

class WindowStates : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    // The window goes before the workspace because it was built on a reference to it. The null
    // check covers a test that failed before the window existed.
    void TearDown() override {
        if (window) window->close();
        window.reset();
        workspace.reset();
    }
    template <typename T> T* Control(const char* name) {
        return Find<T>(window.get(), QString::fromLatin1(name));
    }
    // The controls as they are against the row of `state`.
    void Expect(const char* state) {
        const Row* row = nullptr;
        for (const Row& candidate : kRows)
            if (QLatin1String(candidate.State) == QLatin1String(state)) row = &candidate;
        // An unknown name ends only this function; the test itself carries on, marked as failed.
        ASSERT_NE(row, nullptr) << state;
        auto* vcr = Control<TVcrControls>("m_oAcqVCRControls");
        // Filled in the order of the struct's fields, so a new column must go in at the same place
        // here, in the table and in the text below.
        const Row shown{state,
                        vcr->PlayButton()->isEnabled(),
                        vcr->PauseButton()->isEnabled(),
                        vcr->StopButton()->isEnabled(),
                        Control<QPushButton>("m_btnAddTarsaDisplay")->isEnabled(),
                        Control<QPushButton>("m_btnDeleteTarsaDisplay")->isEnabled(),
                        Control<QPushButton>("m_btnApply")->isEnabled(),
                        Control<QAction>("m_mniDataAcquisitionSettings")->isEnabled(),
                        Control<QAction>("m_mniDataAcquisitionComPortTest")->isEnabled()};
        // Both rows become one line of ones and zeros, so a single failure shows all eight
        // controls. "paused" reads "Play 1 Pause 0 Stop 1 | Add 0 Delete 0 Apply 0 | Settings 0
        // Test 0".
        const auto text = [](const Row& r) {
            return QStringLiteral("Play %1 Pause %2 Stop %3 | Add %4 Delete %5 Apply %6 | "
                                  "Settings %7 Test %8")
                .arg(r.Play)
                .arg(r.Pause)
                .arg(r.Stop)
                .arg(r.Add)
                .arg(r.Delete)
                .arg(r.Apply)
                .arg(r.Settings)
                .arg(r.PortTest);
        };
        EXPECT_EQ(text(shown), text(*row)) << state;
    }
    void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    TVcrControls* Vcr() { return Control<TVcrControls>("m_oAcqVCRControls"); }
    // Keeps the event loop running while it waits, and gives false if the status is not reached in
    // ten seconds.
    bool WaitFor(TWorkspace::RunStatus status) {
        return QTest::qWaitFor([&] { return workspace->AcqStatus() == status; }, 10000);
    }

    // Declared first so that it is destroyed last, after the window and workspace that use the
    // folder.
    QTemporaryDir home;
    TScriptedPrompts prompts;
    std::unique_ptr<TWorkspace> workspace;
    std::unique_ptr<TfrmPollaraMain> window;
};

} // namespace

TEST_F(WindowStates, PlayPauseStopAndTheExportFileSetTheControlsByTheTable) {
    sim::SimConfig config;
    sim::SimDisplay counter;
    counter.Address = "00"; // "07" is not in the network: the poll waits for it
    config.Displays.push_back(counter);
    sim::SimServer server(config);
    QString error;
    ASSERT_TRUE(server.StartTcp(0, &error)) << error.toStdString();
    // Written after the server has started, because the settings need its port, and before the
    // workspace is built on the folder.
    WriteFile(QDir(home.path()).filePath("Pollara.ini"),
              TcpEnvironment(server.TcpPort(),
                             "NumberOf140Displays=2\r\n\r\n"
                             "[140Display0]\r\nDisplayAddress=00\r\nDisplayName=Line 1\r\n"
                             "VersionInfoObtained=YES\r\nMajorVersion=1\r\n"
                             "MinorRevision=3\r\nRevisionRelease=3\r\n\r\n"
                             "[140Display1]\r\nDisplayAddress=07\r\nDisplayName=Silent\r\n"
                             "VersionInfoObtained=YES\r\nMajorVersion=1\r\n"
                             "MinorRevision=3\r\nRevisionRelease=3\r\n\r\n"));
    workspace = std::make_unique<TWorkspace>(home.path(), prompts);
    window = std::make_unique<TfrmPollaraMain>(*workspace,
                                               QStringLiteral(POLLARA_SOURCE_DIR "/data/help"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    prompts.TakeShown(); // the missing definition file
    Expect("stopped");

    // Play while the channel opens (and does not), then Stop while the worker is still in
    // the open: it ends only when the open returns.
    auto latch = std::make_shared<Latch>();
    // Each channel made from here on blocks on the one latch, until the factory is emptied again
    // below.
    workspace->AcqChannelFactory = [latch](const ChannelSettings&) {
        return std::make_unique<BlockingBackend>(latch);
    };
    Click(Vcr()->PlayButton());
    {
        // Waits on the latch itself, without handling window events, until the worker is known to
        // be inside Open. Clicking Stop earlier could catch it before the open.
        std::unique_lock lock(latch->Lock);
        ASSERT_TRUE(latch->Changed.wait_for(lock, std::chrono::seconds(10),
                                            [&] { return latch->Entered; }));
    }
    Expect("starting");
    Click(Vcr()->StopButton());
    // Stop cannot break the wait in Open, so the line stays busy and "stopping" lasts until the
    // release.
    ASSERT_TRUE(workspace->AcqLine().Busy());
    Expect("stopping");
    latch->Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->AcqLine().Busy(); }, 10000));
    // The line can be idle before the window has heard of it; these events bring the controls up
    // to date.
    QTest::qWait(50); // the worker's end is reported
    Expect("stopped");

    // With no factory set, the next run opens its real channel to the simulated server.
    workspace->AcqChannelFactory = {};
    Click(Vcr()->PlayButton());
    ASSERT_TRUE(WaitFor(TWorkspace::RunStatus::Running));
    Expect("running");
    // The worker is most of the time in the silent display's wait: the pause waits for it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Index 1 is the silent display, 07. Pausing while it is being polled leaves the pause
            // pending long enough for "pausing" to be seen.
            return workspace->AcqDisplayLists()[0][1]->Snapshot().CommStatus == status::Polling;
        },
        10000));
    Click(Vcr()->PauseButton());
    ASSERT_TRUE(workspace->AcqPausing());
    Expect("pausing");
    ASSERT_TRUE(WaitFor(TWorkspace::RunStatus::Paused));
    Expect("paused");
    Click(Vcr()->StopButton());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !workspace->AcqLine().Busy() && !workspace->DataPollRunExists(); }, 10000));
    QTest::qWait(50);
    Expect("stopped");

    auto* open = Control<QPushButton>("m_btnOpenFile");
    Control<QLineEdit>("m_edtFileName")->setText("States");
    Click(open);
    ASSERT_TRUE(QTest::qWaitFor([&] { return open->text() == "Close File"; }, 10000));
    Expect("export file open");
    // The answer must be in place before the click, since closing the file asks for confirmation.
    prompts.Answers = {PromptAnswer::Yes};
    Click(open);
    ASSERT_TRUE(QTest::qWaitFor([&] { return open->text() != "Close File"; }, 10000));
    // Emptied here also because the failed open below is recognised by a message appearing.
    prompts.TakeShown();
    Expect("export file just closed");

    // A folder where the workbook would go: the open fails.
    ASSERT_TRUE(QDir(home.path()).mkpath("Excel Export Files/Fails.xlsx"));
    Control<QLineEdit>("m_edtFileName")->setText("Fails");
    Click(open);
    // Both conditions are needed: the message shows that the open failed, and the enabled button
    // that the window has finished with it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !prompts.Shown.isEmpty() && open->isEnabled(); }, 10000));
    prompts.TakeShown();
    Expect("export file failed to open");

    // A type without displays: nothing to delete or apply after the file's close.
    Control<QComboBox>("m_cboDisplayType")->setCurrentIndex(1);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is sent
    // by hand.
    emit Control<QComboBox>("m_cboDisplayType")->activated(1);
    Control<QLineEdit>("m_edtFileName")->setText("Empty");
    Click(open);
    ASSERT_TRUE(QTest::qWaitFor([&] { return open->text() == "Close File"; }, 10000));
    prompts.Answers = {PromptAnswer::Yes};
    Click(open);
    ASSERT_TRUE(QTest::qWaitFor([&] { return open->text() != "Close File"; }, 10000));
    prompts.TakeShown();
    // Add comes back, but Delete and Apply stay off, unlike after the close with displays in the
    // list.
    Expect("closed on an empty list");

    window->close();
    // Shutdown goes on after close returns, so its end is awaited before TearDown destroys the
    // window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ShutdownFinished(); }, 10000));
}
