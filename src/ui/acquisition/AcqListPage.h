#pragma once
// The "All Displays" page of data acquisition: the type box, "Add Display", "Delete Display",
// the run controls and the grid. A view over TAcqWorkspaceController.
#include "workspace/AcqWorkspaceController.h"

#include <QWidget>

class QComboBox;
class QPushButton;

namespace pollara {

class TAcqGridModel;
class TDeviceCommandRunner;
class TAcqGridView;
class TVcrControls;

class TAcqListPage : public QWidget {
    Q_OBJECT
  public:
    // The page's help page (F1).
    static constexpr int kHelpContext = 200;

    TAcqListPage(TAcqWorkspaceController& controller, QWidget* parent = nullptr);
    ~TAcqListPage() override;

    // The controls whose hints the Screen Tips command switches.
    QList<QWidget*> ScreenTipControls() const;

    // Start-up: shows the stored type (a type outside the box gives the first).
    void StartUp(int storedType);
    int DisplayTypeIndex() const;
    // Redraws the grid from the records (ten times a second while polling runs).
    void RefreshGrid();
    // Asks, then puts the built-in column widths back.
    void RestoreDefaultColumnWidths();
    // The Edit menu's commands when the grid has the focus; false when it has not.
    enum class EditCommand { Cut, Copy, Paste };
    bool EditCurrentCell(EditCommand command);
    // The runner of the grid's "Reset" buttons.
    void SetCommandRunner(TDeviceCommandRunner* runner);

  signals:
    // Another display (or none) became current: the single display page shows it.
    void CurrentDisplayChanged();
    // The single display page's tab caption.
    void DisplayTitleChanged(const QString& title);
    void SingleDisplayRequested();
    // The Trends button beside the grid.
    void TrendsRequested();
    void TabOutForward();
    // The export button of the grid row `row` (0-based list index) was clicked.
    void ExportButtonClicked(int row);

  private:
    void SetUpDisplayGrid(int type);
    void TypeChanged();
    void RowChanged(int row);
    void AddClicked();
    void DeleteClicked();
    void DeleteCurrentDisplay();
    void LampClicked(int row);
    void CellButtonClicked(int row, int column);
    void CommentEdited(int row, const QString& text);
    void ColumnResized(int column, int width);
    void DeleteKey();
    void RunControlClicked(int button);
    void ApplyRunState(TWorkspace::RunStatus status, bool relock);
    void SelectRow(int row);

    TAcqWorkspaceController& m_controller;
    TPrompts& m_prompts;
    QComboBox* m_cboDisplayType = nullptr;
    QPushButton* m_btnAddTarsaDisplay = nullptr;
    QPushButton* m_btnDeleteTarsaDisplay = nullptr;
    QPushButton* m_btnTrends = nullptr;
    TVcrControls* m_oAcqVCRControls = nullptr;
    TAcqGridModel* m_acqGridModel = nullptr;
    TAcqGridView* m_grdTarsaDisplays = nullptr;
    bool m_snappingLampColumn = false;
    TDeviceCommandRunner* m_commandRunner = nullptr;
};

} // namespace pollara
