/*
 * Shows the displays and their settings in a grid, and saves, loads, compares and writes those
 * settings in runs of steps. Each action hands its steps to Begin with a function for the end. The
 * steps go to the acquisition line through SubmitAcqJob and leave their results in shared objects;
 * the Finished handler then calls that function, which reads them and updates the window. The runs
 * share m_run, m_done and one hold on the display lists, so they follow one another. FillGrid
 * redraws from the lists, m_snapshot, m_now and m_outcomes, so an action changes those first.
 */
#include "ui/fleet/FleetSettingsWindow.h"

#include "fleet/FleetReport.h"
#include "fleet/SnapshotDiff.h"
#include "fleet/SnapshotFolder.h"
#include "workspace/WorkspaceCore.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pollara {

namespace {

// The field columns start here: with 10 fields they are columns 4 to 13 and Outcome is 14. The
// number must agree with the leading headings in the constructor and with the fixed cells in
// FillGrid.
constexpr int kFixedColumns = 4; // address, name, type, firmware
const QColor kDifferent(255, 214, 102);
// Grey marks a display the snapshot could not read, and also a field that was saved as not
// editable.
const QColor kNotRead(230, 230, 230);

QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

// m_workspace is declared before m_run, so it is already bound when the submitting lambda captures
// it; the lambda refers to the workspace and not to this window.
TfrmFleetSettings::TfrmFleetSettings(TWorkspaceCore& core, QWidget* parent)
    : QWidget(parent, Qt::Window), m_core(core), m_workspace(core.Workspace()),
      m_run([&workspace =
                 m_workspace](TLineJob job) { return workspace.SubmitAcqJob(std::move(job)); },
            core.Acquisition().Session(), this) {
    setObjectName(QStringLiteral("frmFleetSettings"));
    setWindowTitle(QStringLiteral("Fleet Settings"));
    resize(980, 560);

    m_btnTakeSnapshot = Button("m_btnTakeSnapshot", QStringLiteral("Take Snapshot"), this);
    m_btnCompare = Button("m_btnCompare", QStringLiteral("Compare"), this);
    m_btnRestoreSelected = Button("m_btnRestoreSelected", QStringLiteral("Restore Selected"), this);
    m_cboApplyField = new QComboBox(this);
    m_cboApplyField->setObjectName(QStringLiteral("m_cboApplyField"));
    // The item shows the label but carries the field's name, which ApplyToSelected passes to
    // FindPageField.
    for (const TPageFieldName& field : PageFieldNames())
        m_cboApplyField->addItem(*field.Label, QLatin1String(field.Name));
    m_edtApplyText = new QLineEdit(this);
    m_edtApplyText->setObjectName(QStringLiteral("m_edtApplyText"));
    m_edtApplyText->setPlaceholderText(QStringLiteral("text"));
    m_btnApplyToSelected =
        Button("m_btnApplyToSelected", QStringLiteral("Apply to Selected"), this);
    auto* buttons = new QHBoxLayout;
    // The casts give the braced list one element type; with differing pointer types the loop would
    // not compile.
    for (QWidget* widget :
         {static_cast<QWidget*>(m_btnTakeSnapshot), static_cast<QWidget*>(m_btnCompare),
          static_cast<QWidget*>(m_btnRestoreSelected)})
        buttons->addWidget(widget);
    buttons->addSpacing(24);
    buttons->addWidget(m_cboApplyField);
    buttons->addWidget(m_edtApplyText);
    buttons->addWidget(m_btnApplyToSelected);
    buttons->addStretch();

    m_lstSnapshots = new QListWidget(this);
    m_lstSnapshots->setObjectName(QStringLiteral("m_lstSnapshots"));
    auto* folder = new QWidget(this);
    auto* folderLayout = new QVBoxLayout(folder);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->addWidget(new QLabel(kSnapshotFolderName, folder));
    folderLayout->addWidget(m_lstSnapshots);

    m_grdFleet = new QTableWidget(this);
    m_grdFleet->setObjectName(QStringLiteral("m_grdFleet"));
    // SelectedAddresses depends on whole-row selection: selectedRows() leaves out a row of which
    // only some cells are selected.
    m_grdFleet->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grdFleet->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grdFleet->verticalHeader()->hide();
    // The order of the headings is the order in which FillGrid sets its cells: the fixed columns,
    // one column for each page field, then the outcome.
    QStringList headings = {QStringLiteral("Address"), QStringLiteral("Name"),
                            QStringLiteral("Type"), QStringLiteral("Firmware")};
    for (const TPageFieldName& field : PageFieldNames())
        headings << *field.Label;
    headings << QStringLiteral("Outcome");
    m_grdFleet->setColumnCount(int(headings.size()));
    m_grdFleet->setHorizontalHeaderLabels(headings);
    m_grdFleet->horizontalHeader()->setStretchLastSection(true);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(folder);
    splitter->addWidget(m_grdFleet);
    splitter->setStretchFactor(1, 4);

    m_memReport = new QPlainTextEdit(this);
    m_memReport->setObjectName(QStringLiteral("m_memReport"));
    m_memReport->setReadOnly(true);
    m_memReport->setMaximumHeight(90);

    m_pbProgress = new QProgressBar(this);
    m_pbProgress->setObjectName(QStringLiteral("m_pbProgress"));
    m_lblProgress = new QLabel(this);
    m_lblProgress->setObjectName(QStringLiteral("m_lblProgress"));
    m_btnCancel = Button("m_btnCancel", QStringLiteral("Cancel"), this);
    auto* progress = new QHBoxLayout;
    progress->addWidget(m_lblProgress, 2);
    progress->addWidget(m_pbProgress, 3);
    progress->addWidget(m_btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(splitter, 1);
    layout->addWidget(m_memReport);
    layout->addLayout(progress);

    connect(m_btnTakeSnapshot, &QPushButton::clicked, this, &TfrmFleetSettings::TakeSnapshot);
    connect(m_btnCompare, &QPushButton::clicked, this, &TfrmFleetSettings::Compare);
    connect(m_btnRestoreSelected, &QPushButton::clicked, this, &TfrmFleetSettings::RestoreSelected);
    connect(m_btnApplyToSelected, &QPushButton::clicked, this, &TfrmFleetSettings::ApplyToSelected);
    // The click only asks the run to stop. The buttons change back when Finished arrives, after
    // the step in hand.
    connect(m_btnCancel, &QPushButton::clicked, this, [this] {
        m_run.Cancel();
        m_lblProgress->setText(m_lblProgress->text() + QStringLiteral(" (stopping after it)"));
    });
    // The path comes from the item's data, because the visible text is usually just the date.
    connect(m_lstSnapshots, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { LoadSnapshot(item->data(Qt::UserRole).toString()); });
    // The index counts from 0 and the caption from 1: index 2 of 5 puts the bar at 2 and shows "3
    // of 5", and StepDone then moves the bar to 3.
    connect(&m_run, &TFleetRun::StepStarted, this,
            [this](int index, int count, const QString& title) {
                m_pbProgress->setRange(0, count);
                m_pbProgress->setValue(index);
                m_lblProgress->setText(
                    QStringLiteral("%1 (%2 of %3)").arg(title).arg(index + 1).arg(count));
            });
    connect(&m_run, &TFleetRun::StepDone, this, [this](int, bool ok, const QString& failure) {
        m_pbProgress->setValue(m_pbProgress->value() + 1);
        if (!ok) Report(failure);
    });
    // The order matters here: the hold is given back and m_done emptied before the end function
    // runs, because that function may call Begin, which takes the hold and fills m_done again.
    connect(&m_run, &TFleetRun::Finished, this, [this](bool cancelled, bool changed) {
        Hold(false);
        // This does not depend on cancelled: displays written before a cancel stay changed.
        if (changed) m_core.Workspace().MarkEnvironmentChanged();
        m_lblProgress->setText(cancelled ? QStringLiteral("Cancelled") : QStringLiteral("Done"));
        // Moved to a local first, so that a Begin inside the function does not replace the
        // function while it is executing.
        const auto done = std::move(m_done);
        m_done = nullptr;
        if (done) done(cancelled);
        // Comes after the end function so that the buttons reflect a run it may have begun.
        // RunEnded follows each run, so a confirmed Apply gives two, one for the checks and one
        // for the writes.
        EnableButtons();
        emit RunEnded();
    });
    // The grid is filled from the display lists at once. RefreshFolder comes last because it
    // starts a run, which needs the connections above to finish; the action buttons stay disabled
    // until the folder has been read.
    FillGrid();
    EnableButtons();
    RefreshFolder();
}

// Gives back the hold when the window is deleted during a run; otherwise the workspace's count
// could stay raised.
TfrmFleetSettings::~TfrmFleetSettings() {
    Hold(false);
}

// The steps hold pointers to the displays: none is deleted or re-addressed meanwhile.
void TfrmFleetSettings::Hold(bool hold) {
    // Keeps this window's share of the count at 0 or 1: a second Hold(true) adds nothing, and the
    // destructor's Hold(false) after a finished run takes nothing away.
    if (hold == m_holding) return;
    m_holding = hold;
    m_workspace.AcqListHolds += hold ? 1 : -1; // the workspace outlives the window
}

// Starts a run; done is called once it has finished or been cancelled. Call it only when no run is
// going, as m_done has room for one function and a second call would replace the first. The
// buttons and the snapshot list are disabled during a run for that reason, but the public methods
// do not check.
void TfrmFleetSettings::Begin(std::vector<TFleetStep> steps,
                              std::function<void(bool cancelled)> done) {
    TWorkspace& workspace = m_core.Workspace();
    Hold(true);
    // Channel and directory are taken afresh for each run, so a change in the environment since
    // the last one is followed.
    m_run.Channel = workspace.Environment.Acquisition;
    m_run.ProgramDirectory = workspace.Home();
    m_done = std::move(done);
    m_run.Start(std::move(steps));
    EnableButtons();
}

// Must be called whenever a run starts or ends or m_snapshot changes. Compare and Restore Selected
// also need a snapshot, while Cancel is the reverse of the rest.
void TfrmFleetSettings::EnableButtons() {
    const bool idle = !m_run.Running();
    m_btnTakeSnapshot->setEnabled(idle);
    m_btnCompare->setEnabled(idle && m_snapshot.has_value());
    m_btnRestoreSelected->setEnabled(idle && m_snapshot.has_value());
    m_btnApplyToSelected->setEnabled(idle);
    m_lstSnapshots->setEnabled(idle);
    m_btnCancel->setEnabled(!idle);
}

void TfrmFleetSettings::Report(const QString& line) {
    m_memReport->appendPlainText(line);
}

// Gives null when the address is not in the lists, as for a row that only the snapshot has; the
// callers test for it.
TTarsaSeriesDisplay* TfrmFleetSettings::Display(const QString& address) const {
    return FindAcqDisplay(m_core.Workspace().AcqDisplayLists(), address).Display;
}

// Reads the addresses back from the text of column 0, so that column must hold the bare address.
QStringList TfrmFleetSettings::SelectedAddresses() const {
    QStringList addresses;
    for (const QModelIndex& index : m_grdFleet->selectionModel()->selectedRows())
        addresses << m_grdFleet->item(index.row(), 0)->text();
    return addresses;
}

// Lists the folder in a step of its own and rebuilds the list widget at the end. The step gets a
// copy of the home path and a shared list, and so touches no widget.
void TfrmFleetSettings::RefreshFolder() {
    const QString home = m_core.Workspace().Home();
    auto files = std::make_shared<QStringList>();
    Begin({{QStringLiteral("Reading the snapshots folder"),
            [home, files](TParamOperations&, TProgrammingSession&) {
                *files = SnapshotFiles(home);
            }}},
          [this, files](bool) {
              m_lstSnapshots->clear();
              for (const QString& path : *files) {
                  // A file whose time cannot be told is listed by its file name instead of a date.
                  const QDateTime taken = SnapshotFileTime(path);
                  auto* item = new QListWidgetItem(
                      taken.isValid() ? taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                      : QFileInfo(path).fileName(),
                      m_lstSnapshots);
                  item->setData(Qt::UserRole, path);
                  item->setToolTip(path);
              }
          });
}

// Reads a snapshot file in a run and shows it. When reading fails, the warning is given and the
// snapshot shown before stays.
void TfrmFleetSettings::LoadSnapshot(const QString& path) {
    struct Loaded {
        TSettingsSnapshot Snapshot;
        QString Error;
        bool Ok = false;
    };
    // Shared by the step that fills it and the end function that reads it, since this method has
    // returned before either runs.
    auto loaded = std::make_shared<Loaded>();
    Begin({{QFileInfo(path).fileName(),
            [path, loaded](TParamOperations&, TProgrammingSession&) {
                loaded->Ok = ReadSnapshotFile(path, loaded->Snapshot, loaded->Error);
            }}},
          [this, path, loaded](bool) {
              if (!loaded->Ok) {
                  m_core.Workspace().Prompts().Warning(loaded->Error);
                  return;
              }
              m_snapshot = loaded->Snapshot;
              m_snapshotPath = path;
              // The compared texts and outcomes belong to the snapshot shown before; kept, they
              // would be drawn against the new one.
              m_now.clear();
              m_outcomes.clear();
              FillGrid();
          });
}

// Runs one step for each chosen display and a last one that writes the file, so 3 displays give 4
// steps. The new snapshot replaces the one shown only after the file has been written.
void TfrmFleetSettings::TakeSnapshot() {
    TWorkspace& workspace = m_core.Workspace();
    std::vector<TTarsaSeriesDisplay*> chosen;
    QString error;
    ChooseDisplays(workspace.AcqDisplayLists(), {}, chosen, error);
    if (chosen.empty()) {
        workspace.Prompts().Information(QStringLiteral("There are no active displays to read."));
        return;
    }
    // The steps append to this one object in turn. A display that could not be read is kept in it
    // too, with Read false and a reason.
    auto taken = std::make_shared<TSettingsSnapshot>();
    taken->Taken = QDateTime::currentDateTimeUtc();
    std::vector<TFleetStep> steps;
    for (TTarsaSeriesDisplay* display : chosen)
        steps.push_back(
            {display->Snapshot().DisplayAddress,
             [display, taken](TParamOperations& operations, TProgrammingSession& session) {
                 taken->Displays.push_back(ReadDisplaySnapshot(operations, session, *display));
             }});
    // The file is written on the line's thread too, once every display has been read.
    const QString path = NewSnapshotPath(workspace.Home(), taken->Taken);
    // Carries the error text of the write: empty at the end means the file was saved.
    auto written = std::make_shared<QString>();
    steps.push_back({QStringLiteral("Saving ") + QFileInfo(path).fileName(),
                     [path, taken, written](TParamOperations&, TProgrammingSession&) {
                         // Creates the folder when it is missing; mkpath also succeeds when it
                         // already exists.
                         QDir().mkpath(QFileInfo(path).absolutePath());
                         if (!WriteSnapshotFile(path, *taken, *written)) return;
                         written->clear();
                     }});
    m_memReport->clear();
    Begin(std::move(steps), [this, taken, path, written](bool cancelled) {
        // A cancelled run drops what was read so far, and m_snapshot stays as it was.
        if (cancelled) {
            Report(QStringLiteral("Cancelled: no snapshot was saved."));
            return;
        }
        if (!written->isEmpty()) {
            m_core.Workspace().Prompts().Warning(*written);
            return;
        }
        for (const TDisplaySnapshot& display : taken->Displays)
            if (!display.Read)
                Report(display.Address + QStringLiteral(" not read: ") + display.Reason);
        Report(QStringLiteral("Saved ") + QDir::toNativeSeparators(path));
        // The grid shows the snapshot just read without loading the file again.
        m_snapshot = *taken;
        m_snapshotPath = path;
        m_now.clear();
        m_outcomes.clear();
        FillGrid();
        // Begins a second run from within the end function of the first, so that the new file
        // appears in the list. It comes last, after the window's own state is set.
        RefreshFolder();
    });
}

// Reads the snapshot's displays again and keeps the results in m_now, from which FillGrid marks
// the differences. A saved display that is no longer in the lists is skipped and keeps showing its
// saved texts.
void TfrmFleetSettings::Compare() {
    if (!m_snapshot) return;
    auto now = std::make_shared<std::map<QString, TDisplaySnapshot>>();
    std::vector<TFleetStep> steps;
    for (const TDisplaySnapshot& saved : m_snapshot->Displays) {
        TTarsaSeriesDisplay* display = Display(saved.Address);
        if (!display) continue;
        steps.push_back({saved.Address, [display, now](TParamOperations& operations,
                                                       TProgrammingSession& session) {
                             TDisplaySnapshot read =
                                 ReadDisplaySnapshot(operations, session, *display);
                             (*now)[read.Address] = std::move(read);
                         }});
    }
    m_memReport->clear();
    // The cancelled flag is not used: the displays read before a cancel are still compared. With 5
    // saved and 3 read, the report says 3 display(s) compared.
    Begin(std::move(steps), [this, now](bool) {
        m_now = *now;
        m_outcomes.clear();
        TSettingsSnapshot live;
        for (const auto& [address, display] : m_now)
            live.Displays.push_back(display);
        // Only the addresses read in this run are passed on, so the report counts just these.
        QStringList compared;
        for (const auto& [address, display] : m_now)
            compared << address;
        const auto differences = CompareSnapshots(*m_snapshot, live, compared);
        Report(QStringLiteral("%1 difference(s) in %2 display(s) compared.")
                   .arg(differences.size())
                   .arg(compared.size()));
        FillGrid();
    });
}

// Keeps the outcome for the grid's last column and adds a line to the report. The grid does not
// change until the caller runs FillGrid.
void TfrmFleetSettings::ShowOutcome(const TFleetOutcome& outcome) {
    m_outcomes[outcome.Address] = FleetResultText(outcome.Result) +
                                  (outcome.Reason.isEmpty() ? QString() : ": " + outcome.Reason);
    Report(OutcomeLine(outcome));
}

// Writes the saved settings back to the selected displays, one step for each, after a question.
// Selected displays that cannot be restored are given an outcome at once and no step.
void TfrmFleetSettings::RestoreSelected() {
    if (!m_snapshot) return;
    std::vector<TFleetStep> steps;
    auto outcomes = std::make_shared<std::vector<TFleetOutcome>>();
    // Cleared before the loop, because refusals are reported inside it.
    m_memReport->clear();
    for (const QString& address : SelectedAddresses()) {
        const TDisplaySnapshot* saved = m_snapshot->FindDisplay(address);
        TTarsaSeriesDisplay* display = Display(address);
        // Refuses a display that is missing from the snapshot, was not read when it was taken, or
        // is not in the lists now.
        if (!saved || !saved->Read || !display) {
            ShowOutcome({address,
                         TFleetResult::Refused,
                         QStringLiteral("the snapshot holds no settings of it"),
                         {}});
            continue;
        }
        // The step takes its own copy of the saved settings, since saved points into m_snapshot.
        steps.push_back(
            {address, [display, saved = *saved, outcomes](TParamOperations& operations,
                                                          TProgrammingSession& session) {
                 outcomes->push_back(RestoreDisplay(operations, session, *display, saved));
             }});
    }
    // With no steps the question is not asked. Either way out redraws the grid, so that the
    // refusals from the loop are seen.
    if (steps.empty() ||
        !m_core.Workspace().Prompts().ConfirmYes(fleettext::RestoreQuestion.arg(steps.size()))) {
        FillGrid();
        return;
    }
    Begin(std::move(steps), [this, outcomes](bool cancelled) {
        // Holds outcomes only of steps that ran, so after a cancel the remaining displays keep the
        // outcome text they had.
        for (const TFleetOutcome& outcome : *outcomes)
            ShowOutcome(outcome);
        if (cancelled) Report(QStringLiteral("Cancelled: the other displays were not written."));
        FillGrid();
    });
}

// Works in two runs: the first reads and checks, and its end function asks the question and begins
// the second, which writes. Both use the texts captured here, so typing in the edit meanwhile has
// no effect.
void TfrmFleetSettings::ApplyToSelected() {
    const TPageFieldName* field = FindPageField(m_cboApplyField->currentData().toString());
    const std::vector<TFieldText> texts = {{field, m_edtApplyText->text()}};
    std::vector<TTarsaSeriesDisplay*> displays;
    for (const QString& address : SelectedAddresses())
        if (TTarsaSeriesDisplay* display = Display(address)) displays.push_back(display);
    // The field may be null up to here; it is only stored in texts and not used before this test.
    if (!field || displays.empty()) return;
    // First every display is read and every text checked; nothing is written when one refuses.
    auto refusals = std::make_shared<QStringList>();
    std::vector<TFleetStep> checks;
    for (TTarsaSeriesDisplay* display : displays)
        checks.push_back({display->Snapshot().DisplayAddress,
                          [display, texts, refusals](TParamOperations& operations,
                                                     TProgrammingSession& session) {
                              const TDisplaySnapshot now =
                                  ReadDisplaySnapshot(operations, session, *display);
                              // A display that cannot be read counts as a refusal. With 3 selected
                              // and one silent, the other two are not written either.
                              const QStringList own =
                                  now.Read ? CheckFieldTexts(display->Snapshot(), texts)
                                           : QStringList{QStringLiteral("not read: ") + now.Reason};
                              for (const QString& refusal : own)
                                  *refusals << now.Address + QStringLiteral(": ") + refusal;
                          }});
    m_memReport->clear();
    Begin(std::move(checks), [this, texts, displays, refusals](bool cancelled) {
        if (cancelled) return;
        TPrompts& prompts = m_core.Workspace().Prompts();
        if (!refusals->isEmpty()) {
            prompts.Information(refusals->join(u'\n') + QStringLiteral("\n\nNothing was written."));
            return;
        }
        if (!prompts.ConfirmYes(
                fleettext::ApplyQuestion.arg(FieldTextsText(texts)).arg(displays.size())))
            return;
        auto outcomes = std::make_shared<std::vector<TFleetOutcome>>();
        std::vector<TFleetStep> writes;
        for (TTarsaSeriesDisplay* display : displays)
            writes.push_back({display->Snapshot().DisplayAddress,
                              [display, texts, outcomes](TParamOperations& operations,
                                                         TProgrammingSession& session) {
                                  outcomes->push_back(
                                      ApplyToDisplay(operations, session, *display, texts));
                              }});
        // Allowed inside an end function because the Finished handler has already emptied m_done
        // and released the hold.
        Begin(std::move(writes), [this, outcomes](bool cancelled) {
            for (const TFleetOutcome& outcome : *outcomes)
                ShowOutcome(outcome);
            if (cancelled)
                Report(QStringLiteral("Cancelled: the other displays were not written."));
            FillGrid();
        });
    });
}

// Rebuilds every cell from the current state. Saved texts come first, and the texts read by
// Compare are added where they differ.
void TfrmFleetSettings::FillGrid() {
    // Rows: the displays of the list, then those only the snapshot has.
    struct Row {
        QString Address, Name;
        int Type = 0;
    };
    std::vector<Row> rows;
    for (const TAcqDisplayList& list : m_core.Workspace().AcqDisplayLists())
        for (const auto& display : list) {
            const TTarsaSeriesDisplayFields fields = display->Snapshot();
            rows.push_back({fields.DisplayAddress, fields.DisplayName, fields.DisplayType});
        }
    // Only displays missing from the lists are added, so one that is both listed and saved gets a
    // single row.
    if (m_snapshot)
        for (const TDisplaySnapshot& display : m_snapshot->Displays)
            if (!Display(display.Address))
                rows.push_back({display.Address, display.Name, display.Type});
    m_grdFleet->setRowCount(int(rows.size()));
    const auto& names = PageFieldNames();
    for (int row = 0; row < int(rows.size()); ++row) {
        const QString& address = rows[size_t(row)].Address;
        const TDisplaySnapshot* saved = m_snapshot ? m_snapshot->FindDisplay(address) : nullptr;
        const auto live = m_now.find(address);
        const TDisplaySnapshot* now = live == m_now.end() ? nullptr : &live->second;
        // The saved type is preferred, then the one read by Compare, then the type in the row
        // itself.
        const TDisplaySnapshot* any = saved ? saved : now;
        // Without a colour the QColor is invalid and the background is left alone. setItem gives
        // the item to the table, which deletes the one it replaces.
        const auto set = [&](int column, const QString& text, const QColor& colour = {}) {
            auto* item = new QTableWidgetItem(text);
            if (colour.isValid()) item->setBackground(colour);
            m_grdFleet->setItem(row, column, item);
        };
        set(0, address);
        set(1, rows[size_t(row)].Name);
        set(2, DisplayTypeKey(any ? any->Type : rows[size_t(row)].Type));
        QString firmware =
            saved ? (saved->Read ? saved->Firmware : QStringLiteral("not read")) : QString();
        QColor firmwareColour = saved && !saved->Read ? kNotRead : QColor();
        // A saved 2.10 and a present 2.12 give "2.10 → 2.12" in the difference colour, which
        // replaces the grey of a display not read.
        if (now && saved && now->Firmware != saved->Firmware) {
            firmware +=
                QStringLiteral(" → ") + (now->Read ? now->Firmware : QStringLiteral("not read"));
            firmwareColour = kDifferent;
        }
        set(3, firmware, firmwareColour);
        for (size_t i = 0; i < names.size(); ++i) {
            const QString key = QLatin1String(names[i].Name);
            // Either may be null: was when the snapshot lacks the display or the field, is when
            // Compare has not read it. The cell then shows the one text there is, or nothing.
            const TSnapshotField* was = saved ? saved->FindField(key) : nullptr;
            const TSnapshotField* is = now && now->Read ? now->FindField(key) : nullptr;
            QString text = was ? was->Text : is ? is->Text : QString();
            QColor colour;
            if (was && is) {
                // The pacing field is compared by Value and the others by Text, so pacing whose
                // text alone differs is not marked.
                const bool same = key == QLatin1String("pacing") ? was->Value == is->Value
                                                                 : was->Text == is->Text;
                if (!same) {
                    text = was->Text + QStringLiteral(" → ") + is->Text;
                    colour = kDifferent;
                }
            }
            // Grey is used only while no colour is set, so a difference in a field that is not
            // editable still shows as a difference.
            if (was && !was->Editable && colour == QColor()) colour = kNotRead;
            set(kFixedColumns + int(i), text, colour);
        }
        const auto outcome = m_outcomes.find(address);
        set(kFixedColumns + int(names.size()),
            outcome == m_outcomes.end() ? QString() : outcome->second);
    }
    m_grdFleet->resizeColumnsToContents();
    // The path is set together with m_snapshot, so the title names the file of the snapshot in the
    // grid.
    setWindowTitle(m_snapshot
                       ? QStringLiteral("Fleet Settings - ") + QFileInfo(m_snapshotPath).fileName()
                       : QStringLiteral("Fleet Settings"));
}

} // namespace pollara
