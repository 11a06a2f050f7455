/*
 * Runs the page that lists the displays of one type, with its type box, buttons, run controls and
 * grid. User actions go to the controller, which holds the current type and row; the page then
 * reloads or refreshes the grid model and signals the change to its surroundings. On a type change
 * the controller must switch before the grid is filled. After rows are added or removed the order
 * is Reload, then SelectRow, since the model reset drops the grid's current row. Run controls call
 * the workspace, and the resulting state comes back through ApplyRunState.
 */
#include "ui/acquisition/AcqListPage.h"

#include "ui/acquisition/AcqGridModel.h"
#include "ui/acquisition/widgets/AcqGridView.h"
#include "ui/acquisition/widgets/DeviceCommandRunner.h"
#include "ui/main/UiSupport.h"
#include "ui/main/VcrControls.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>
#include <string>

namespace pollara {

namespace {
const QString kTypeChangeFailure =
    QStringLiteral("An error occurred while trying to change the display type viewed: ");
const QString kAddFailure =
    QStringLiteral("An error occurred while trying to Add an Tarsa display to the current list: ");
const QString kRowChangeFailure =
    QStringLiteral("An error occurred while changing rows in the Tarsa displays grid: ");
const QString kDeleteFailure = QStringLiteral(
    "An error occurred while trying to delete the display from the current display list: ");
const QString kCellEditFailure =
    QStringLiteral("An error occurred while trying to edit a cell in the Tarsa displays grid: ");
const QString kActiveToggleFailure = QStringLiteral(
    "An error occurred while trying to change the Active state of the Tarsa series display: ");
// Shown as it stands, without the exception's text, so it ends in a full stop and not in a colon.
const QString kDefaultWidthsFailure = QStringLiteral(
    "An error occurred while trying to set the columns back to their default widths.");
const QString kSwitchFailure =
    QStringLiteral("An error occurred while trying to switch to the single display page: ");
} // namespace

// Builds the widgets and their connections but loads no list; the grid stays empty until StartUp.
TAcqListPage::TAcqListPage(TAcqWorkspaceController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_prompts(controller.Workspace().Prompts()) {
    setObjectName(QStringLiteral("m_tsAllDisplays"));
    m_cboDisplayType = new QComboBox(this);
    m_cboDisplayType->setObjectName(QStringLiteral("m_cboDisplayType"));
    for (int type = 0; type < kAcqTypeCount; ++type)
        m_cboDisplayType->addItem(AcqTypeBoxLabel(type));
    m_cboDisplayType->setProperty(
        "hint", QStringLiteral("Choose the type of Tarsa Series display to view"));
    m_btnAddTarsaDisplay =
        Button(this, "m_btnAddTarsaDisplay", QStringLiteral("Add Display"),
               QStringLiteral("Add a display to the current display type's list"));
    m_btnDeleteTarsaDisplay = Button(
        this, "m_btnDeleteTarsaDisplay", QStringLiteral("Delete Display"),
        QStringLiteral("Delete the currently selected display from the current display type list"));
    m_btnTrends = Button(this, "m_btnTrends", QStringLiteral("Trends"),
                         QStringLiteral("Plot the displays' values over time"));
    m_oAcqVCRControls = new TVcrControls(QStringLiteral("m_oAcqVCRControls"), this);
    m_oAcqVCRControls->SetButtons(true, false, false);
    m_acqGridModel = new TAcqGridModel(this);
    // The model keeps this pointer and reads the statistics when a tool tip is asked for.
    m_acqGridModel->SetLinkStatistics(&m_controller.Workspace().LinkInsight.Statistics);
    m_grdTarsaDisplays = new TAcqGridView(m_acqGridModel, this);
    // The export comment's button waits for the spreadsheet export; "Reset" comes with a runner.
    m_grdTarsaDisplays->SetCellButtonAvailable(AcqColumnKind::Reset, false);

    auto bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Display Type:"), this));
    bar->addWidget(m_cboDisplayType);
    bar->addSpacing(12);
    bar->addWidget(m_btnAddTarsaDisplay);
    bar->addWidget(m_btnDeleteTarsaDisplay);
    bar->addWidget(m_btnTrends);
    bar->addStretch();
    bar->addWidget(m_oAcqVCRControls);
    auto layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_grdTarsaDisplays);

    connect(m_cboDisplayType, &QComboBox::activated, this, &TAcqListPage::TypeChanged);
    connect(m_btnAddTarsaDisplay, &QPushButton::clicked, this, &TAcqListPage::AddClicked);
    connect(m_btnDeleteTarsaDisplay, &QPushButton::clicked, this, &TAcqListPage::DeleteClicked);
    connect(m_btnTrends, &QPushButton::clicked, this, &TAcqListPage::TrendsRequested);
    connect(m_grdTarsaDisplays, &TAcqGridView::LampClicked, this, &TAcqListPage::LampClicked);
    connect(m_grdTarsaDisplays, &TAcqGridView::CellButtonClicked, this,
            &TAcqListPage::CellButtonClicked);
    connect(m_grdTarsaDisplays, &TAcqGridView::DeletePressed, this, &TAcqListPage::DeleteKey);
    connect(m_grdTarsaDisplays, &TAcqGridView::TabOutForward, this, &TAcqListPage::TabOutForward);
    connect(m_grdTarsaDisplays, &TAcqGridView::TabOutBackward, this,
            [this] { m_btnDeleteTarsaDisplay->setFocus(Qt::BacktabFocusReason); });
    connect(m_grdTarsaDisplays, &QAbstractItemView::doubleClicked, this, [this] {
        Guard(m_prompts, kSwitchFailure, false, [this] { emit SingleDisplayRequested(); });
    });
    // Bound to the selection model the view has now. Giving the view another model would create a
    // new selection model, and row changes would no longer arrive here.
    connect(m_grdTarsaDisplays->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { RowChanged(current.row()); });
    connect(m_acqGridModel, &TAcqGridModel::CommentEdited, this, &TAcqListPage::CommentEdited);
    // A second receiver of the same signal: the CellButtonClicked method acts on the reset column,
    // this one on the export comment column.
    connect(m_grdTarsaDisplays, &TAcqGridView::CellButtonClicked, this,
            [this](int row, int column) {
                if (column == m_acqGridModel->Layout().ExportCommentColumn)
                    emit ExportButtonClicked(row);
            });
    // The header also sends this for widths set by code, so those from SetUpDisplayGrid pass
    // through ColumnResized as well.
    connect(m_grdTarsaDisplays->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { ColumnResized(column, width); });
    // The numbers are the cases of RunControlClicked: 0 play, 1 pause, 2 stop.
    connect(m_oAcqVCRControls, &TVcrControls::PlayClicked, this, [this] { RunControlClicked(0); });
    connect(m_oAcqVCRControls, &TVcrControls::PauseClicked, this, [this] { RunControlClicked(1); });
    connect(m_oAcqVCRControls, &TVcrControls::StopClicked, this, [this] { RunControlClicked(2); });
    connect(&m_controller, &TAcqWorkspaceController::RunStateChanged, this,
            &TAcqListPage::ApplyRunState);
}

// The child widgets and the model are destroyed after this body, by the base class, so the model
// is emptied first and answers as a grid without rows until then.
TAcqListPage::~TAcqListPage() {
    // The grid model reads the lists the workspace owns.
    m_acqGridModel->SetDisplayList(nullptr, 0);
}

void TAcqListPage::StartUp(int storedType) {
    const int type = (storedType >= 0 && storedType < m_cboDisplayType->count()) ? storedType : 0;
    // Setting the index from code does not emit activated, which is sent for a user's choice, so
    // TypeChanged is called by hand. A stored type outside the box has become 0 by now.
    m_cboDisplayType->setCurrentIndex(type);
    TypeChanged();
}

int TAcqListPage::DisplayTypeIndex() const {
    return m_cboDisplayType->currentIndex();
}

void TAcqListPage::RefreshGrid() {
    m_acqGridModel->Refresh();
}

// Fills the grid for a type and applies its column widths. The model reset loses the current row,
// so callers select one afterwards. A type out of range gives an empty grid.
void TAcqListPage::SetUpDisplayGrid(int type) {
    try {
        const TAcqDisplayLists& lists = m_controller.Workspace().AcqDisplayLists();
        const TAcqDisplayList* list = (type >= 0 && type < kAcqTypeCount) ? &lists[type] : nullptr;
        m_acqGridModel->SetDisplayList(list, type);
        const auto& widths = m_controller.Workspace().Environment.Window.AcqColumnWidths;
        const int columns = m_acqGridModel->columnCount();
        // Stored widths are converted by the scale to what this view shows; the lamp column takes
        // its width unconverted. Columns count from 1 in the layout and from 0 in the view.
        const TColumnWidthScale scale(*m_grdTarsaDisplays);
        const int lamp = m_acqGridModel->Layout().LedColumn;
        for (int column = 1; column <= columns; ++column) {
            const int width = AcqColumnWidth(widths, type, column);
            // A width that changes here comes back through ColumnResized, which stores it without
            // naming a type, so the controller must already be on this type.
            m_grdTarsaDisplays->setColumnWidth(column - 1,
                                               column == lamp ? width : scale.Shown(width));
        }
    } catch (const std::exception&) {
        // Failures of the grid's set-up are ignored.
    }
}

// Moving to another row triggers currentRowChanged and so RowChanged, which tells the controller.
// Selecting the row that is already current triggers nothing.
void TAcqListPage::SelectRow(int row) {
    m_grdTarsaDisplays->setCurrentIndex(m_acqGridModel->index(row, 0));
}

// Switches the controller first, then the grid, then the selection, and announces the new display
// at the end.
void TAcqListPage::TypeChanged() {
    Guard(m_prompts, kTypeChangeFailure, true, [this] {
        const int type = m_cboDisplayType->currentIndex();
        // The first display's definitions are loaded before the row change shows it, so that
        // a missing file is reported once.
        if (!m_controller.SelectType(type))
            throw std::out_of_range("display type " + std::to_string(type));
        SetUpDisplayGrid(type);
        // An empty list has no row to select, so no row change will follow; the title is cleared
        // and the change announced here.
        if (m_controller.CurrentList().empty()) {
            m_btnDeleteTarsaDisplay->setEnabled(false);
            emit DisplayTitleChanged(QString());
            emit CurrentDisplayChanged();
        } else {
            m_btnDeleteTarsaDisplay->setEnabled(!m_controller.EditingLocked());
            SelectRow(0);
            // RowChanged signals only when the controller's SelectRow returns true, so the new
            // display is announced here whatever the answer was.
            emit CurrentDisplayChanged();
        }
        // The cache was filled before the row was selected; this picks up texts that have changed
        // in between.
        m_acqGridModel->Refresh();
    });
}

// The row is -1 when the grid has lost its current cell; it goes to the controller like any other,
// and a false answer means no signal.
void TAcqListPage::RowChanged(int row) {
    Guard(m_prompts, kRowChangeFailure, true, [this, row] {
        if (m_controller.SelectRow(row)) emit CurrentDisplayChanged();
    });
}

void TAcqListPage::AddClicked() {
    if (m_controller.EditingLocked()) return;
    Guard(m_prompts, kAddFailure, true, [this] {
        TTarsaSeriesDisplay* added = m_controller.AddDisplay();
        // No display was added, so the grid and the buttons stay as they are.
        if (!added) return;
        // The model must know the new row before it can be selected. The new display is expected
        // at the end of the list, hence rowCount() - 1.
        m_acqGridModel->Reload();
        SelectRow(m_acqGridModel->rowCount() - 1);
        emit DisplayTitleChanged(added->DisplayName);
        // The button is off while the list is empty, so the first display added has to turn it on.
        m_btnDeleteTarsaDisplay->setEnabled(true);
    });
}

void TAcqListPage::DeleteClicked() {
    // Both counts are checked, since the model's cache and the controller's list are separate and
    // may differ until the next reload.
    if (m_acqGridModel->rowCount() > 0 && !m_controller.CurrentList().empty())
        DeleteCurrentDisplay();
}

// Shared by the button and the Delete key. The edit lock is checked here again, so neither path
// can remove a row while it is on.
void TAcqListPage::DeleteCurrentDisplay() {
    if (m_controller.EditingLocked()) return;
    Guard(m_prompts, kDeleteFailure, true, [this] {
        // Read before Reload, whose model reset would leave no current row.
        const int row = m_grdTarsaDisplays->currentIndex().row();
        if (!m_controller.DeleteRow(row)) return;
        // The controller names the row to show next, or a negative number when there is none.
        const int nextRow = m_controller.CurrentRow();
        m_acqGridModel->Reload();
        if (nextRow >= 0) {
            SelectRow(nextRow);
            // Called directly as well, so that the controller stands on nextRow without relying on
            // the grid's row change signal.
            m_controller.SelectRow(nextRow);
            emit CurrentDisplayChanged();
        } else {
            m_btnDeleteTarsaDisplay->setEnabled(false);
            emit DisplayTitleChanged(QString());
            emit CurrentDisplayChanged();
        }
    });
}

// The "Reset" buttons are available just as long as there is a runner; nullptr takes them away
// again. The runner is used through this pointer on later clicks and must stay alive until it is
// replaced.
void TAcqListPage::SetCommandRunner(TDeviceCommandRunner* runner) {
    m_commandRunner = runner;
    m_grdTarsaDisplays->SetCellButtonAvailable(AcqColumnKind::Reset, runner != nullptr);
}

void TAcqListPage::CellButtonClicked(int row, int column) {
    const TAcqDisplayList& list = m_controller.CurrentList();
    // The row is checked against the controller's list and not the model's row count, because that
    // list is the one indexed below.
    if (!m_commandRunner || row < 0 || row >= int(list.size())) return;
    if (column == m_acqGridModel->Layout().ResetColumn)
        m_commandRunner->ResetRow(*list[size_t(row)]);
}

void TAcqListPage::LampClicked(int row) {
    Guard(m_prompts, kActiveToggleFailure, false, [this, row] {
        // The grid paints the lamp from the model's cache, so a successful toggle needs a Refresh
        // to show at once.
        if (m_controller.ToggleActive(row)) m_acqGridModel->Refresh();
    });
}

// Completes an edit begun in the model's setData: the controller stores the text and Refresh
// fetches it. When the controller returns false the cell keeps its old text, since the model
// stored nothing.
void TAcqListPage::CommentEdited(int row, const QString& text) {
    Guard(m_prompts, kCellEditFailure, true, [this, row, text] {
        if (m_controller.SetExportComment(row, text)) m_acqGridModel->Refresh();
    });
}

// Keeps the lamp column at kLampColumnWidth and stores the width of other columns, converted back
// from the shown size. The column counts from 0 here.
void TAcqListPage::ColumnResized(int column, int width) {
    if (m_snappingLampColumn) return;
    try {
        if (column + 1 == m_acqGridModel->Layout().LedColumn) {
            if (width != kLampColumnWidth) {
                // setColumnWidth sends sectionResized again before it returns; the flag makes that
                // inner call leave at once.
                m_snappingLampColumn = true;
                m_grdTarsaDisplays->setColumnWidth(column, kLampColumnWidth);
                m_snappingLampColumn = false;
            }
            return;
        }
        m_controller.StoreColumnWidth(column, TColumnWidthScale(*m_grdTarsaDisplays).Stored(width));
    } catch (const std::exception&) {
        // An exception during the snap would leave the flag set, and later resizes would then be
        // ignored.
        m_snappingLampColumn = false;
        m_prompts.Warning(QStringLiteral("An error occurred while trying to resize the column."));
    }
}

void TAcqListPage::DeleteKey() {
    const QModelIndex current = m_grdTarsaDisplays->currentIndex();
    // The whole row must be selected: with just a single cell selected, the key removes nothing.
    if (!current.isValid() || !m_grdTarsaDisplays->selectionModel()->isRowSelected(current.row()) ||
        m_acqGridModel->rowCount() == 0 || m_controller.EditingLocked())
        return;
    DeleteCurrentDisplay();
}

void TAcqListPage::RestoreDefaultColumnWidths() {
    if (!m_prompts.ConfirmYes(acqtext::DefaultWidthsQuestion)) return;
    try {
        m_controller.RestoreDefaultColumnWidths();
        // Remembered before SetUpDisplayGrid resets the model, so that the user stays on the same
        // row.
        const int row = m_grdTarsaDisplays->currentIndex().row();
        SetUpDisplayGrid(m_controller.CurrentDisplayType());
        if (row >= 0) SelectRow(row);
    } catch (const std::exception&) {
        m_prompts.Warning(kDefaultWidthsFailure);
    }
}

// False means the grid doesn't have the focus, so the command isn't for it; an open cell editor
// has the focus itself and also gives false. True means the command was taken, even when there was
// no cell to act on.
bool TAcqListPage::EditCurrentCell(EditCommand command) {
    if (QApplication::focusWidget() != m_grdTarsaDisplays) return false;
    const QModelIndex cell = m_grdTarsaDisplays->currentIndex();
    if (!cell.isValid()) return true;
    const bool editable = cell.flags() & Qt::ItemIsEditable;
    switch (command) {
    // Cut copies from any cell but clears only an editable one. The empty text takes the same way
    // as typed text: setData, CommentEdited, controller.
    case EditCommand::Cut:
        QApplication::clipboard()->setText(cell.data().toString());
        if (editable) m_acqGridModel->setData(cell, QString(), Qt::EditRole);
        break;
    case EditCommand::Copy:
        QApplication::clipboard()->setText(cell.data().toString());
        break;
    case EditCommand::Paste:
        if (editable)
            m_acqGridModel->setData(cell, QApplication::clipboard()->text(), Qt::EditRole);
        break;
    }
    return true;
}

// Passes the click to the workspace and leaves the buttons alone; they follow when RunStateChanged
// reaches ApplyRunState. The Hourglass object lives to the end of the method and so spans the
// call.
void TAcqListPage::RunControlClicked(int button) {
    Hourglass wait;
    TWorkspace& workspace = m_controller.Workspace();
    switch (button) {
    case 0:
        workspace.AcqPlay(m_cboDisplayType->currentIndex());
        break;
    case 1:
        workspace.AcqPause();
        break;
    case 2:
        workspace.AcqStop();
        break;
    }
}

// Sets the run controls for the status and, when relock is true, the Add and Delete buttons from
// the edit lock. With relock false those two keep their state.
void TAcqListPage::ApplyRunState(TWorkspace::RunStatus status, bool relock) {
    const TWorkspace& workspace = m_controller.Workspace();
    switch (status) {
    case TWorkspace::RunStatus::Stopped:
        // While Play opens the channel the run exists: it may be stopped, not played again.
        m_oAcqVCRControls->SetButtons(!workspace.DataPollRunExists(), workspace.DataPollRunExists(),
                                      false);
        break;
    case TWorkspace::RunStatus::Running:
        m_oAcqVCRControls->SetButtons(false, true, true);
        break;
    case TWorkspace::RunStatus::Paused:
        m_oAcqVCRControls->SetButtons(true, true, false);
        break;
    }
    if (!relock) return;
    // Locked from the moment Play is pressed (the run exists before its line is open).
    const bool listEditable = !m_controller.EditingLocked();
    m_btnAddTarsaDisplay->setEnabled(listEditable);
    // Deleting also needs a display to delete, so an unlocked but empty list leaves this button
    // off.
    m_btnDeleteTarsaDisplay->setEnabled(listEditable && !m_controller.CurrentList().empty());
}

QList<QWidget*> TAcqListPage::ScreenTipControls() const {
    return {m_btnAddTarsaDisplay, m_btnDeleteTarsaDisplay, m_cboDisplayType, m_oAcqVCRControls};
}

} // namespace pollara
