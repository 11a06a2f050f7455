/*
 * Builds the widgets of the two distribution tabs and keeps them in step with a list controller, a
 * message editor and the workspace's send thread. User actions go out through the connections made
 * in Connect; the answers come back as signals that lead to ShowListView, ShowEditorView,
 * ApplyColumnWidths or RunStateChanged, which copy the current state into the widgets. Two flags,
 * m_showingRow and m_settingWidths, mark changes the program makes itself, so that they are not
 * reported back as user input. The widgets must exist before Connect runs, and the first rendering
 * comes after it. The variables menu is filled anew each time it opens, after the editor has been
 * told which line and row it serves.
 */
#include "ui/distribution/DistributionPanels.h"

#include "ui/distribution/DistGridViews.h"
#include "ui/main/UiSupport.h"
#include "ui/main/VcrControls.h"
#include "workspace/DistWorkspaceController.h"
#include "workspace/MessageEditor.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace pollara {

namespace {

// Disabled fields are emptied and greyed; enabled editable fields are white and show `text`.
void SetFieldState(QLineEdit* edit, bool enabled, const QString& text) {
    // The text is written only when it differs, because setText moves the cursor to the end and
    // drops the undo history even if the text is the same.
    SetFieldEnabled(edit, enabled);
    const QString shown = enabled ? text : QString();
    if (edit->text() != shown) edit->setText(shown);
}

// Enabled grids get a white base and disabled ones grey 192,192,192. Only the Base role changes;
// the rest of the palette is kept.
void SetGridState(QWidget* grid, bool enabled) {
    grid->setEnabled(enabled);
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Base, enabled ? Qt::white : QColor(192, 192, 192));
    grid->setPalette(palette);
}

} // namespace

// The order of the calls matters: Connect uses the buttons, grids and selection models that the
// two build steps create. The two Show calls then draw the starting state, since a ViewChanged
// sent before the connections existed would not have been seen.
TDistributionPanels::TDistributionPanels(TDistWorkspaceController& controller, QTabWidget* pages,
                                         QWidget* allPage, QWidget* onePage, QComboBox* typeBox,
                                         TVcrControls* runControls, QObject* parent)
    : QObject(parent), m_pcDistDisplays(pages), m_cboDistDisplayType(typeBox),
      m_oDistVCRControls(runControls), m_workspace(controller.Workspace()),
      m_controller(&controller), m_onePage(onePage) {
    BuildAllDisplaysPage(allPage);
    BuildSingleDisplayPage(onePage);
    Connect();
    ShowListView();
    ShowEditorView();
}

// The controller (with its models) belongs to the window and may be gone already.
TDistributionPanels::~TDistributionPanels() = default;

// Adds the buttons and the grid below whatever the page already holds. An existing vertical layout
// is extended, so the type box and the run controls stay on top; a page without a layout gets a
// new one.
void TDistributionPanels::BuildAllDisplaysPage(QWidget* page) {
    m_btnAddDistDisplay = Button(page, "m_btnAddDistDisplay", QStringLiteral("Add Display"),
                                 disttext::AddDisplayHint);
    m_btnDeleteDistDisplay = Button(page, "m_btnDeleteDistDisplay",
                                    QStringLiteral("Delete Display"), disttext::DeleteDisplayHint);
    m_grdDistDisplays = new TDistGridView(&m_controller->Grid(), page);
    auto buttons = new QHBoxLayout;
    buttons->addWidget(m_btnAddDistDisplay);
    buttons->addWidget(m_btnDeleteDistDisplay);
    buttons->addStretch();
    // Spacers are then removed from the last index down, so taking one out does not shift the
    // items still to be looked at. takeAt only detaches an item, which is why it is deleted here.
    auto layout = qobject_cast<QVBoxLayout*>(page->layout());
    if (!layout) layout = new QVBoxLayout(page);
    // The page's own stretch (below the type box and the run controls) gives way to the grid.
    for (int i = layout->count() - 1; i >= 0; --i)
        if (layout->itemAt(i)->spacerItem()) delete layout->takeAt(i);
    layout->addLayout(buttons);
    layout->addWidget(m_grdDistDisplays, 1);
}

// Lays out the address and name on top, the message list at the left and the selected message at
// the right. The list and both line grids work directly on models owned by the message editor, so
// their cells need no copying in ShowEditorView.
void TDistributionPanels::BuildSingleDisplayPage(QWidget* page) {
    // General Display Info.
    auto general = new QGroupBox(QStringLiteral("General Display Info"), page);
    m_edtDistDisplayAddress = new QLineEdit(general);
    m_edtDistDisplayAddress->setObjectName(QStringLiteral("m_edtDistDisplayAddress"));
    m_edtDistDisplayAddress->setMaxLength(kDistAddressMaxLength);
    // The limit is put into the pattern, so it follows kDistAddressMaxLength. Zero digits are
    // allowed, so the field can be cleared while typing; judging an empty address is left to
    // Apply.
    m_edtDistDisplayAddress->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kDistAddressMaxLength)),
        m_edtDistDisplayAddress));
    m_edtDistDisplayAddress->setMaximumWidth(60);
    m_edtDistDisplayName = new QLineEdit(general);
    m_edtDistDisplayName->setObjectName(QStringLiteral("m_edtDistDisplayName"));
    m_edtDistDisplayName->setMaxLength(kDistNameMaxLength);
    m_btnApplyDist =
        Button(general, "m_btnApplyDist", QStringLiteral("Apply"), disttext::ApplyHint);
    auto generalLayout = new QHBoxLayout(general);
    generalLayout->addWidget(new QLabel(QStringLiteral("Display Address:"), general));
    generalLayout->addWidget(m_edtDistDisplayAddress);
    generalLayout->addWidget(new QLabel(QStringLiteral("Display Name:"), general));
    generalLayout->addWidget(m_edtDistDisplayName, 1);
    generalLayout->addWidget(m_btnApplyDist);

    // Left: the message list.
    TMessageEditor& editor = m_controller->Editor();
    auto left = new QWidget(page);
    m_tblMessageList = new TMessageListView(editor.MessageList(), left);
    // The list is held at the width of its table, so the stretch factor of the body layout gives
    // all extra width to the message panel.
    m_tblMessageList->setFixedWidth(m_tblMessageList->TableWidth());
    m_btnAddMessage =
        Button(left, "m_btnAddMessage", QStringLiteral("Add"), msgtext::AddMessageHint);
    m_btnDeleteMessage =
        Button(left, "m_btnDeleteMessage", QStringLiteral("Delete"), msgtext::DeleteMessageHint);
    auto messageButtons = new QHBoxLayout;
    messageButtons->addWidget(m_btnAddMessage);
    messageButtons->addWidget(m_btnDeleteMessage);
    messageButtons->addStretch();
    auto leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(QStringLiteral("Messages:"), left));
    leftLayout->addWidget(m_tblMessageList, 1);
    leftLayout->addLayout(messageButtons);

    // Right: the selected message.
    m_pnlMessage = new QWidget(page);
    m_pnlMessage->setObjectName(QStringLiteral("m_pnlMessage"));
    m_lblCurrentMessage = new QLabel(m_pnlMessage);
    m_lblCurrentMessage->setObjectName(QStringLiteral("m_lblCurrentMessage"));
    QFont bold = m_lblCurrentMessage->font();
    bold.setBold(true);
    m_lblCurrentMessage->setFont(bold);
    m_edtPlayDuration = new QLineEdit(m_pnlMessage);
    m_edtPlayDuration->setObjectName(QStringLiteral("m_edtPlayDuration"));
    m_edtPlayDuration->setMaxLength(2);
    // Up to two characters, digits or blanks: "5", " 5" and "15" pass, "1a" does not. An empty
    // field passes too.
    m_edtPlayDuration->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9 ]{0,2}")), m_edtPlayDuration));
    m_edtPlayDuration->setMaximumWidth(36);
    auto duration = new QHBoxLayout;
    duration->addWidget(new QLabel(QStringLiteral("Play message for at least "), m_pnlMessage));
    duration->addWidget(m_edtPlayDuration);
    duration->addWidget(new QLabel(QStringLiteral("seconds."), m_pnlMessage));
    duration->addStretch();

    m_grdTopLine = new TLineSectionGrid(editor.LineModel(0), m_pnlMessage);
    m_grdBottomLine = new TLineSectionGrid(editor.LineModel(1), m_pnlMessage);
    m_btnAddTopLineSection = Button(m_pnlMessage, "m_btnAddTopLineSection", QStringLiteral("Add"),
                                    msgtext::AddSectionHint);
    m_btnDeleteTopLineSection = Button(m_pnlMessage, "m_btnDeleteTopLineSection",
                                       QStringLiteral("Delete"), msgtext::DeleteSectionHint);
    m_btnAddBottomLineSection = Button(m_pnlMessage, "m_btnAddBottomLineSection",
                                       QStringLiteral("Add"), msgtext::AddSectionHint);
    m_btnDeleteBottomLineSection = Button(m_pnlMessage, "m_btnDeleteBottomLineSection",
                                          QStringLiteral("Delete"), msgtext::DeleteSectionHint);
    // Makes the same block for either line: the caption over both columns, the grid below it and
    // the buttons beside the grid. The returned layout has no parent until addLayout takes it
    // over, so each result must be added at once.
    auto lineBlock = [this](const QString& caption, TLineSectionGrid* grid, QPushButton* add,
                            QPushButton* remove) {
        auto block = new QGridLayout;
        block->addWidget(new QLabel(caption, m_pnlMessage), 0, 0, 1, 2);
        block->addWidget(grid, 1, 0);
        auto buttons = new QVBoxLayout;
        buttons->addWidget(add);
        buttons->addWidget(remove);
        buttons->addStretch();
        block->addLayout(buttons, 1, 1);
        return block;
    };
    auto right = new QVBoxLayout(m_pnlMessage);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(m_lblCurrentMessage);
    right->addLayout(duration);
    right->addLayout(lineBlock(QStringLiteral("Top Line:"), m_grdTopLine, m_btnAddTopLineSection,
                               m_btnDeleteTopLineSection));
    right->addLayout(lineBlock(QStringLiteral("Bottom Line:"), m_grdBottomLine,
                               m_btnAddBottomLineSection, m_btnDeleteBottomLineSection));

    // The menu is created once, empty, and lives as long as the page. FillVariablesMenu gives it
    // its entries just before it is shown.
    m_pmnuVariables = new QMenu(page);
    m_pmnuVariables->setObjectName(QStringLiteral("m_pmnuVariables"));

    auto body = new QHBoxLayout;
    body->addWidget(left);
    body->addWidget(m_pnlMessage, 1);
    auto layout = new QVBoxLayout(page);
    layout->addWidget(general);
    layout->addLayout(body, 1);
}

// Called once, from the constructor; a second call would double each connection, and one click
// would then act twice. The selection model connections hold for the models the views have now:
// setting another model on a view would give it a new selection model without them.
void TDistributionPanels::Connect() {
    TDistWorkspaceController& list = *m_controller;
    TMessageEditor& editor = list.Editor();

    connect(m_btnAddDistDisplay, &QPushButton::clicked, &list,
            &TDistWorkspaceController::AddDisplay);
    connect(m_btnDeleteDistDisplay, &QPushButton::clicked, &list,
            &TDistWorkspaceController::DeleteDisplayClicked);
    // The fields are read only at the click, both together, so typing in them does not reach the
    // controller before Apply.
    connect(m_btnApplyDist, &QPushButton::clicked, this, [this] {
        m_controller->Apply(m_edtDistDisplayAddress->text(), m_edtDistDisplayName->text());
    });
    connect(&list, &TDistWorkspaceController::ViewChanged, this,
            &TDistributionPanels::ShowListView);
    connect(&list, &TDistWorkspaceController::GridLayoutChanged, this,
            &TDistributionPanels::ApplyColumnWidths);
    // Selecting the row makes the selection model emit currentRowChanged, just as a click does.
    // The flag keeps that echo from going back to the controller as a new RowChanged.
    connect(&list, &TDistWorkspaceController::CurrentRowChanged, this, [this](int row) {
        m_showingRow = true;
        if (row >= 0)
            m_grdDistDisplays->selectRow(row);
        else
            m_grdDistDisplays->clearSelection();
        m_showingRow = false;
    });
    // Passes on only rows the user moved to. An invalid index, as after a reset of the grid, is
    // dropped, so the controller keeps its current row and the modelReset handler can select it
    // again.
    connect(m_grdDistDisplays->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!m_showingRow && current.isValid()) m_controller->RowChanged(current.row());
            });
    connect(&list.Grid(), &QAbstractItemModel::modelReset, this, [this] {
        // A reset forgets the selection: show the controller's current row again.
        if (m_controller->CurrentRow() >= 0) {
            m_showingRow = true;
            m_grdDistDisplays->selectRow(m_controller->CurrentRow());
            m_showingRow = false;
        }
    });
    connect(m_grdDistDisplays, &TDistGridView::LampClicked, &list,
            &TDistWorkspaceController::ToggleActive);
    connect(m_grdDistDisplays, &TDistGridView::DeletePressed, &list,
            &TDistWorkspaceController::DeleteKeyPressed);
    // The controller decides whether the double click opens the display: the tab changes only when
    // DoubleClicked returns true.
    connect(m_grdDistDisplays, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && m_controller->DoubleClicked(index.row()))
            m_pcDistDisplays->setCurrentWidget(m_onePage);
    });
    // Qt emits sectionResized for widths set by code as well as for those dragged by the user, so
    // the flag is tested first. Sections count from 0 and the controller's columns from 1:
    // dragging section 2 reports column 3. Ordinary widths are converted with Stored before they
    // are handed over, while the lamp column is passed in plain pixels.
    connect(m_grdDistDisplays->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int width) {
                if (m_settingWidths) return;
                if (section + 1 == kDistLampColumn) {
                    // The lamp keeps its width.
                    const int kept = m_controller->ColumnResized(section + 1, width);
                    if (kept != width) {
                        // Setting the width back emits sectionResized again from inside this
                        // handler; the flag ends that second call at once.
                        m_settingWidths = true;
                        m_grdDistDisplays->setColumnWidth(section, kept);
                        m_settingWidths = false;
                    }
                    return;
                }
                m_controller->ColumnResized(section + 1,
                                            TColumnWidthScale(*m_grdDistDisplays).Stored(width));
            });
    // Showing the single display page puts the cursor in the address field, unless the field is
    // disabled.
    connect(m_pcDistDisplays, &QTabWidget::currentChanged, this, [this](int) {
        if (m_pcDistDisplays->currentWidget() == m_onePage && m_edtDistDisplayAddress->isEnabled())
            m_edtDistDisplayAddress->setFocus();
    });

    // The message list and the editor.
    connect(&editor, &TMessageEditor::ViewChanged, this, &TDistributionPanels::ShowEditorView);
    connect(m_btnAddMessage, &QPushButton::clicked, &editor, &TMessageEditor::AddMessage);
    connect(m_btnDeleteMessage, &QPushButton::clicked, &editor,
            &TMessageEditor::DeleteActiveMessage);
    connect(m_tblMessageList, &TMessageListView::DeletePressed, &editor,
            &TMessageEditor::DeleteActiveMessage);
    connect(m_tblMessageList, &TMessageListView::RowDragged, &editor,
            &TMessageEditor::MoveMessageRow);
    // No flag is needed here. selectRow leads to SetActiveRow with the same row, and selecting a
    // row that is already current emits no further currentRowChanged, so the exchange ends.
    connect(&editor, &TMessageEditor::ActiveRowChanged, this, [this](int row) {
        if (row >= 0)
            m_tblMessageList->selectRow(row);
        else
            m_tblMessageList->clearSelection();
    });
    connect(m_tblMessageList->selectionModel(), &QItemSelectionModel::currentRowChanged, &editor,
            [&editor](const QModelIndex& current) {
                if (current.isValid()) editor.SetActiveRow(current.row());
            });
    // A model reset clears the view's selection, so the editor's active row is selected again.
    // With no active row (below 0) the list stays without a selection.
    connect(editor.MessageList(), &QAbstractItemModel::modelReset, this, [this] {
        const int row = m_controller->Editor().ActiveRow();
        if (row >= 0) m_tblMessageList->selectRow(row);
    });
    // textEdited fires for typing only, not for setText, so a duration written by ShowEditorView
    // is not sent back as an edit.
    connect(m_edtPlayDuration, &QLineEdit::textEdited, &editor,
            &TMessageEditor::PlayDurationEdited);

    const std::array<TLineSectionGrid*, 2> grids{m_grdTopLine, m_grdBottomLine};
    const std::array<QPushButton*, 2> adds{m_btnAddTopLineSection, m_btnAddBottomLineSection};
    const std::array<QPushButton*, 2> deletes{m_btnDeleteTopLineSection,
                                              m_btnDeleteBottomLineSection};
    // Wires both lines alike. The lambdas capture line by value, so each button keeps its own
    // number after the loop has moved on.
    for (int line = 0; line < 2; ++line) {
        TLineSectionGrid* grid = grids[std::size_t(line)];
        connect(adds[std::size_t(line)], &QPushButton::clicked, &editor,
                [&editor, line] { editor.AddSection(line); });
        connect(deletes[std::size_t(line)], &QPushButton::clicked, &editor,
                [&editor, line] { editor.DeleteCurrentSection(line); });
        connect(grid, &TLineSectionGrid::DeletePressed, &editor,
                [&editor, line] { editor.DeleteCurrentSection(line); });
        // currentChanged also fires when only the column changes. A move from row 2, column 0 to
        // row 2, column 1 reports row 2 again and repaints both grids; a move from row 2 to row 3
        // in one column reports row 3 without the repaint. No current cell is reported as -1. The
        // array of grids is captured by copy, since the local one ends with Connect.
        connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, &editor,
                [&editor, line, grids](const QModelIndex& current, const QModelIndex& previous) {
                    editor.SetCurrentSectionRow(line, current.isValid() ? current.row() : -1);
                    // Both grids reload their cells when the current column changes.
                    if (current.column() != previous.column())
                        for (TLineSectionGrid* each : grids)
                            each->viewport()->update();
                });
        connect(grid, &TLineSectionGrid::ValueButtonClicked, this,
                [this, line](int row) { OpenVariablesMenu(line, row); });
    }
    // The mask keeps the index within the two grids. A row of -1, or one past the end of the
    // model, leaves the current cell alone; a valid row makes its column 0 current.
    connect(&editor, &TMessageEditor::CurrentSectionRowChanged, this, [grids](int line, int row) {
        TLineSectionGrid* grid = grids[std::size_t(line & 1)];
        if (row >= 0 && row < grid->model()->rowCount())
            grid->setCurrentIndex(grid->model()->index(row, 0));
    });

    // Run control of the message send thread.
    connect(m_oDistVCRControls, &TVcrControls::PlayClicked, this,
            [this] { m_workspace.DistPlay(m_controller->CurrentDistDisplayType); });
    // The clicks do not touch the buttons. The bar changes only when the workspace reports its new
    // state through DistStatusChanged, so it shows what the thread does and not what was asked
    // for.
    connect(m_oDistVCRControls, &TVcrControls::PauseClicked, &m_workspace, &TWorkspace::DistPause);
    connect(m_oDistVCRControls, &TVcrControls::StopClicked, &m_workspace, &TWorkspace::DistStop);
    connect(&m_workspace, &TWorkspace::DistStatusChanged, this,
            &TDistributionPanels::RunStateChanged);
    connect(&m_workspace, &TWorkspace::DistRefreshDue, &list,
            &TDistWorkspaceController::RefreshGrid);
}

// Sets no width on the grid itself. The controller resets its tables, and its GridLayoutChanged
// signal is what leads to ApplyColumnWidths.
void TDistributionPanels::DefaultColumnWidths() {
    m_controller->DefaultColumnWidths();
}

// Copies the controller's widths into the grid, the reverse of the sectionResized handler: Shown
// here undoes Stored there, and the lamp column again goes unscaled. Without the flag each
// setColumnWidth would be reported to the controller as a resize by the user. Column 1 of the
// controller is section 0 of the grid.
void TDistributionPanels::ApplyColumnWidths() {
    m_settingWidths = true;
    const TColumnWidthScale scale(*m_grdDistDisplays);
    for (int column = 1; column <= kDistColumnCount; ++column) {
        const int width = m_controller->ColumnWidth(column);
        m_grdDistDisplays->setColumnWidth(column - 1,
                                          column == kDistLampColumn ? width : scale.Shown(width));
    }
    m_settingWidths = false;
}

// The three cases show the order of the arguments: play, stop, pause. Only when stopped does the
// workspace decide about play and stop; a running thread can be stopped or paused, a paused one
// played or stopped. The controller is told last, after the bar is up to date.
void TDistributionPanels::RunStateChanged() {
    switch (m_workspace.DistStatus()) {
    case TWorkspace::RunStatus::Stopped:
        m_oDistVCRControls->SetButtons(m_workspace.DistPlayAllowed(), m_workspace.DistStopAllowed(),
                                       false);
        break;
    case TWorkspace::RunStatus::Running:
        m_oDistVCRControls->SetButtons(false, true, true);
        break;
    case TWorkspace::RunStatus::Paused:
        m_oDistVCRControls->SetButtons(true, true, false);
        break;
    }
    m_controller->RunStateChanged();
}

// Redraws everything that depends on the controller's view, whatever has changed, so it can be
// called at any time after the widgets are built.
void TDistributionPanels::ShowListView() {
    const TDistWorkspaceController::View& view = m_controller->CurrentView();
    m_btnAddDistDisplay->setEnabled(view.AddDisplayEnabled);
    m_btnDeleteDistDisplay->setEnabled(view.DeleteDisplayEnabled);
    // indexOf returns -1 when the page is not in the tab widget; the tab's visibility and caption
    // are then skipped.
    const int one = m_pcDistDisplays->indexOf(m_onePage);
    if (one >= 0) {
        m_pcDistDisplays->setTabVisible(one, view.SinglePageTabVisible);
        m_pcDistDisplays->setTabText(one, view.PageCaption);
    }
    m_btnApplyDist->setEnabled(view.ApplyEnabled);
    SetFieldState(m_edtDistDisplayAddress, view.FieldsEnabled, view.Address);
    SetFieldState(m_edtDistDisplayName, view.FieldsEnabled, view.Name);
}

// Redraws the message side from the editor's view. A duration field being typed in is left alone:
// if the user shortens "15" to "1", a ViewChanged that comes in meanwhile does not overwrite the
// "1". Once the editor is disabled, the field is emptied even if it has the focus.
void TDistributionPanels::ShowEditorView() {
    const TMessageEditor::View& view = m_controller->Editor().CurrentView();
    m_tblMessageList->setEnabled(view.MessageListEnabled);
    m_btnAddMessage->setEnabled(view.AddMessageEnabled);
    m_btnDeleteMessage->setEnabled(view.DeleteMessageEnabled);
    m_lblCurrentMessage->setText(view.CurrentMessageLabel);
    // What the user is typing stays as typed (an empty field or 0 changes nothing).
    if (!m_edtPlayDuration->hasFocus() || !view.EditorEnabled)
        SetFieldState(m_edtPlayDuration, view.EditorEnabled, view.PlayDuration);
    else
        m_edtPlayDuration->setEnabled(true);
    SetGridState(m_grdTopLine, view.EditorEnabled);
    SetGridState(m_grdBottomLine, view.EditorEnabled);
    m_btnAddTopLineSection->setEnabled(view.AddSectionEnabled[0]);
    m_btnDeleteTopLineSection->setEnabled(view.DeleteSectionEnabled[0]);
    m_btnAddBottomLineSection->setEnabled(view.AddSectionEnabled[1]);
    m_btnDeleteBottomLineSection->setEnabled(view.DeleteSectionEnabled[1]);
}

// Rebuilds the menu in three levels: type, display, variable. Only the innermost entries act; the
// two entries for time and date are added after the loops, so they are there even when no type is
// listed.
void TDistributionPanels::FillVariablesMenu(const TVariablesMenu& menu) {
    m_pmnuVariables->clear();
    TMessageEditor& editor = m_controller->Editor();
    for (const TVariableMenuItem& type : menu.Types) {
        QMenu* typeMenu = m_pmnuVariables->addMenu(type.Caption);
        // A type without displays stays visible but greyed.
        typeMenu->setEnabled(!type.Items.empty());
        for (const TVariableMenuItem& display : type.Items) {
            QMenu* displayMenu = typeMenu->addMenu(display.Caption);
            for (const TVariableMenuItem& variable : display.Items) {
                QAction* action = displayMenu->addAction(variable.Caption);
                // The tags are copied because the click comes later, when the menu description
                // passed in need not exist any more.
                const int t = type.Tag;
                const int i = display.Tag;
                const int v = variable.Tag;
                connect(action, &QAction::triggered, &editor,
                        [&editor, t, i, v] { editor.AssignVariable(t, i, v); });
            }
        }
    }
    connect(m_pmnuVariables->addAction(msgtext::CurrentTime), &QAction::triggered, &editor,
            &TMessageEditor::AssignCurrentTime);
    connect(m_pmnuVariables->addAction(msgtext::CurrentDate), &QAction::triggered, &editor,
            &TMessageEditor::AssignCurrentDate);
}

// The editor gets the line and row first: the Assign calls behind the menu entries carry neither,
// so the editor must already know which section is meant.
void TDistributionPanels::OpenVariablesMenu(int line, int row) {
    TMessageEditor& editor = m_controller->Editor();
    editor.SetCurrentSectionRow(line, row);
    FillVariablesMenu(editor.OpenVariablesMenu(line));
    // Beside the right edge of the grid, at the height of the current row.
    TLineSectionGrid* grid = line == 0 ? m_grdTopLine : m_grdBottomLine;
    // visualRect is in viewport coordinates, so the point is mapped from the viewport and not from
    // the grid, whose origin also takes in headers and frame.
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    const QPoint at = grid->viewport()->mapToGlobal(QPoint(grid->viewport()->width(), cell.top()));
    // popup returns at once, without waiting for a choice; the entry picked arrives later through
    // its triggered signal.
    m_pmnuVariables->popup(at);
}

} // namespace pollara
