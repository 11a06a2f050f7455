#pragma once
// The message display list of the "Data Distribution" tab without a window: the type box, the
// grid, Add/Apply/Delete with the text-compared address check, the Active lamp, the column
// widths, the editing lock that follows the send thread and the single display page (its
// address and name fields, and the message editor). The window renders CurrentView() and
// the models, and hands every user action to one operation here.
#include "workspace/DistGridModel.h"
#include "workspace/MessageEditor.h"

#include <QObject>

namespace pollara {

class TWorkspace;

class TDistWorkspaceController : public QObject {
    Q_OBJECT
  public:
    struct View {
        bool AddDisplayEnabled = false;
        bool DeleteDisplayEnabled = false;
        bool SinglePageTabVisible = true;
        QString PageCaption;
        // "General Display Info" of the single page.
        bool ApplyEnabled = false;
        bool FieldsEnabled = false;
        QString Address;
        QString Name;
    };

    explicit TDistWorkspaceController(TWorkspace& workspace, QObject* parent = nullptr);

    TWorkspace& Workspace() const { return m_workspace; }
    int CurrentDisplayType() const { return CurrentDistDisplayType; }
    // The stored type to start with; a type outside the offered ones gives the first.
    int StartType(int offeredTypes) const;
    // The type box shows `type` (the user's choice, or start-up).
    void SelectType(int type) { TypeChanged(type); }

    const View& CurrentView() const { return m_view; }
    TDistGridModel& Grid() { return m_grid; }
    TMessageEditor& Editor() { return m_editor; }

    int CurrentDistDisplayType = 0;
    TDistDisplayList* CurrentDistList() const;
    TDistributionDisplay* CurrentDistDisplay = nullptr;
    // The grid's current row (0-based), -1 with none.
    int CurrentRow() const { return m_currentRow; }

    // The grid's layout for `type` (widths from the width table).
    void SetUpDistGrid(int type);
    int ColumnWidth(int column) const;

    // User actions.
    void TypeChanged(int index);
    void AddDisplay();
    // The address changes only when `addressText` differs from the address the page shows.
    void Apply(const QString& addressText, const QString& nameText);
    // The "Delete Display" button.
    void DeleteDisplayClicked();
    // The Delete key in the grid.
    void DeleteKeyPressed();
    void RowChanged(int row);
    void ToggleActive(int row);
    // A double click on a grid cell: true when the single page should be shown.
    bool DoubleClicked(int row);
    // A column of the grid was resized; returns the width the column keeps.
    int ColumnResized(int column, int width);
    // The "Default Column Widths" command reset the width tables.
    void DefaultColumnWidths();
    // The send thread started, paused or ended: the list's editing lock follows it.
    void RunStateChanged();
    // The ten-a-second refresh while messages are sent.
    void RefreshGrid();

    void ClearDistDisplayPage();
    void RefreshDistDisplayPage();
    void DeleteCurrentDistDisplay();

  signals:
    void ViewChanged();
    // The window should make 0-based `row` current (-1: none) and redo its column widths.
    void CurrentRowChanged(int row);
    void GridLayoutChanged();

  private:
    bool EditingLocked() const;
    void Guard(const QString& prefix, bool withAdvice, const std::function<void()>& step);
    void SetCurrentRow(int row);

    TWorkspace& m_workspace;
    TDistGridModel m_grid;
    TMessageEditor m_editor;
    View m_view;
    int m_currentRow = -1;
};

} // namespace pollara
