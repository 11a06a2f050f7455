#pragma once
// The acquisition workspace without its widgets: which type's list is shown and which display
// of it is current, the parameter definitions of the current display's firmware, the list
// editing rules and the editing lock that follows the run state. The "All Displays" page and
// the single display page are views over it; pollara-cli can drive the same rules.
#include "programming/Lbk2Com.h"
#include "workspace/AcqDisplayList.h"
#include "workspace/Workspace.h"

#include <QObject>

namespace pollara {

class TAcqWorkspaceController : public QObject {
    Q_OBJECT
  public:
    explicit TAcqWorkspaceController(TWorkspace& workspace, QObject* parent = nullptr);

    TWorkspace& Workspace() const { return m_workspace; }
    int CurrentDisplayType() const { return m_type; }
    TTarsaSeriesDisplay* CurrentDisplay() const { return m_current; }
    // The list of the shown type (the first type's when the type is outside 0..6).
    const TAcqDisplayList& CurrentList() const;
    // Index of the current display in the shown list, -1 without one.
    int CurrentRow() const;
    // The parameter definitions of the current display's firmware version: those of the
    // program's one programming session, which Read works with.
    const TParamDefinitions& ParamDefinitions() const { return m_session.Definitions; }
    // The program's one programming session. Used by one parameter operation at a time, on the
    // operation's worker thread while the window is locked.
    TLbk2Com& Session() { return m_session; }

    // Adding, deleting, re-addressing and renaming are refused while a run exists or a
    // workbook is open.
    bool EditingLocked() const { return m_workspace.AcqEditingLocked(); }
    // The hidden "StartConstantRead" button is shown only when the environment asks for it.
    bool ConstantReadEnabled() const { return m_workspace.Environment.Window.ConstantReadEnabled; }

    // Shows the list of `type`; its first display becomes current (the definitions of its
    // version are loaded, a missing file is reported once). False for a type outside 0..6.
    bool SelectType(int type);
    // Makes entry `row` of the shown list current; nullptr outside the list.
    TTarsaSeriesDisplay* SelectRow(int row);

    // Adds a display to the shown list with the next free address and makes it current.
    // nullptr when editing is locked or the add was refused (the refusal has been shown).
    TTarsaSeriesDisplay* AddDisplay();
    // Asks and deletes entry `row`; the display at the same place (or the new last) becomes
    // current. False when locked, refused or answered No.
    bool DeleteRow(int row);
    // Applies the address and name texts to the current display. False when nothing changed
    // (locked, no display, or the address was out of range).
    bool ApplyAddressAndName(const QString& addressText, const QString& nameText);
    // Switches the Active flag of entry `row`.
    bool ToggleActive(int row);
    // A workbook was opened or closed: the list's editing lock follows it and the pages apply
    // the lock again.
    void SetExportFileOpen(bool open);
    // Stores an export comment; refused with its notice while polling runs.
    bool SetExportComment(int row, const QString& text);

    // Loads the definition file of the display's version unless that version is loaded
    // already. A failure is shown as a warning, once for a version until another loads.
    void EnsureParamDefinitions(const TTarsaSeriesDisplayFields& display);

    // Column widths of the acquisition grid, as the environment keeps them.
    void StoreColumnWidth(int column, int width);
    void RestoreDefaultColumnWidths();

  signals:
    // The run changed state. `relock` is false for a pause and for the resume after it, which
    // keep the page as it is (what the user typed while paused stays).
    void RunStateChanged(TWorkspace::RunStatus status, bool relock);

  private:
    void OnAcqStatusChanged();

    TWorkspace& m_workspace;
    TPrompts& m_prompts;
    int m_type = 0;
    TTarsaSeriesDisplay* m_current = nullptr;
    TLbk2Com m_session;
    std::optional<TParamVersion> m_failedParamsVersion;
    TWorkspace::RunStatus m_shownStatus = TWorkspace::RunStatus::Stopped;
};

} // namespace pollara
