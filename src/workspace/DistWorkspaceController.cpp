/*
 * Runs the list of message displays and the page of the chosen one: user actions come in as calls,
 * and m_view and the signals carry the result out. CurrentDistDisplayType picks a list, and
 * m_currentRow and CurrentDistDisplay pick a display in it; they have to agree before
 * RefreshDistDisplayPage fills the page and hands the display to the message editor. Record edits
 * go through helpers that are given the workspace's DisplayLock, and the environment is marked
 * changed after them. A standard exception inside Guard becomes a report, so the code after the
 * guarded step still runs.
 */
#include "workspace/DistWorkspaceController.h"

#include "model/Cp1252.h"
#include "model/RecordEdits.h"
#include "storage/Prompts.h"
#include "workspace/AcqDisplayList.h"
#include "workspace/Workspace.h"

#include <exception>

namespace pollara {

TDistWorkspaceController::TDistWorkspaceController(TWorkspace& workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_grid(workspace.DisplayLock), m_editor(workspace) {
    // The grid's message count follows the editor's adds and deletes at once.
    connect(&m_editor, &TMessageEditor::ViewChanged, &m_grid, &TDistGridModel::Refresh);
}

// The step has finished when this returns, so callers may capture their locals by reference. An
// exception not derived from std::exception passes through.
void TDistWorkspaceController::Guard(const QString& prefix, bool withAdvice,
                                     const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& failure) {
        ReportFailure(m_workspace.Prompts(), prefix, failure, withAdvice);
    }
}

// The stored index may not fit the offered types: with 3 offered, a stored 2 is kept, while 3 or
// -1 gives 0.
int TDistWorkspaceController::StartType(int offeredTypes) const {
    const int type = m_workspace.Environment.Window.LastDistDisplayTypeIndex;
    return (type >= 0 && type < offeredTypes) ? type : 0;
}

// Asked afresh on every call, so there is no stored flag that could lag behind the send run.
bool TDistWorkspaceController::EditingLocked() const {
    return m_workspace.MsgSendRunExists();
}

// Null for a type outside the table. The pointer goes into the workspace's own array, so edits
// made through it change the environment directly.
TDistDisplayList* TDistWorkspaceController::CurrentDistList() const {
    if (CurrentDistDisplayType < 0 || CurrentDistDisplayType >= kDistTypeCount) return nullptr;
    return &m_workspace.Environment.DistDisplays[std::size_t(CurrentDistDisplayType)];
}

void TDistWorkspaceController::SetCurrentRow(int row) {
    m_currentRow = row;
    emit CurrentRowChanged(row);
}

// The clamp guarantees that CurrentDistList() is not null afterwards, which TypeChanged relies on
// when it dereferences the result.
void TDistWorkspaceController::SetUpDistGrid(int type) {
    CurrentDistDisplayType = qBound(0, type, kDistTypeCount - 1);
    m_grid.SetDisplayList(CurrentDistList());
    emit GridLayoutChanged();
}

int TDistWorkspaceController::ColumnWidth(int column) const {
    return DistColumnWidth(m_workspace.Environment.Window.DistColumnWidths, CurrentDistDisplayType,
                           column);
}

// Leaves PageCaption and CurrentDistDisplay alone; a caller that drops the display has to reset
// those itself.
void TDistWorkspaceController::ClearDistDisplayPage() {
    m_view.ApplyEnabled = false;
    m_view.FieldsEnabled = false;
    m_view.Address.clear();
    m_view.Name.clear();
    m_editor.ClearForNoDisplay();
    emit ViewChanged();
}

void TDistWorkspaceController::RefreshDistDisplayPage() {
    Guard(disttext::PageRefreshFailed, true, [this] {
        ClearDistDisplayPage();
        // Leaves just the lambda: the page stays cleared and the ViewChanged below is still sent.
        if (!CurrentDistDisplay) return;
        m_view.Address = PadAddress(CurrentDistDisplay->DisplayAddress.trimmed());
        m_view.Name = CurrentDistDisplay->DisplayName;
        m_view.ApplyEnabled = true;
        m_view.FieldsEnabled = true;
        // Puts the editor on the display's first message, so a refresh of the page also resets
        // which message is active.
        m_editor.ShowDisplay(CurrentDistDisplay);
        m_view.PageCaption = CurrentDistDisplay->DisplayName;
    });
    emit ViewChanged();
}

void TDistWorkspaceController::TypeChanged(int index) {
    Guard(disttext::TypeChangeFailed, false, [this, index] {
        SetUpDistGrid(index < 0 ? 0 : index);
        ClearDistDisplayPage();
        TDistDisplayList& list = *CurrentDistList();
        // Only type 0 offers adding, deleting and the single page; the other types show their grid
        // with these switched off.
        if (index < 1) {
            m_view.SinglePageTabVisible = true;
            m_view.AddDisplayEnabled = !EditingLocked();
            if (list.empty()) {
                m_view.DeleteDisplayEnabled = false;
                m_view.PageCaption.clear();
                CurrentDistDisplay = nullptr;
                SetCurrentRow(-1);
            } else {
                m_view.DeleteDisplayEnabled = !EditingLocked();
                // Set before SetCurrentRow: if the window answers CurrentRowChanged by calling
                // RowChanged(0), row and display already match and that call returns at once.
                CurrentDistDisplay = list.front().get();
                SetCurrentRow(0);
                RefreshDistDisplayPage();
            }
        } else {
            m_view.AddDisplayEnabled = false;
            m_view.DeleteDisplayEnabled = false;
            m_view.SinglePageTabVisible = false;
        }
        m_grid.Reload();
    });
    emit ViewChanged();
}

void TDistWorkspaceController::AddDisplay() {
    TDistDisplayList* list = CurrentDistList();
    if (!list || EditingLocked()) return;
    Guard(disttext::AddFailed, true, [this, list] {
        auto display = std::make_unique<TDistributionDisplay>();
        QString address;
        QString error;
        // A failed search is reported but does not stop the add: the display then gets an empty
        // address and the bare name "Display", and the user can fill in both through Apply.
        if (!NextFreeDistAddress(m_workspace.Environment.DistDisplays, address, error)) {
            ReportFailure(m_workspace.Prompts(), disttext::NextAddressFailed, error, true);
            address.clear();
        }
        display->DisplayAddress = address;
        display->DisplayName = QStringLiteral("Display") + address;
        display->DisplayType = uint8_t(CurrentDistDisplayType);
        // The list takes ownership, and the reference it returns becomes the current display. The
        // address, name and type are filled in before this, while no other code can reach the
        // record.
        CurrentDistDisplay =
            &pollara::AddDistDisplay(m_workspace.DisplayLock, *list, std::move(display));
        m_grid.Reload();
        SetCurrentRow(int(list->size()) - 1);
        RefreshDistDisplayPage();
        m_view.PageCaption = CurrentDistDisplay->DisplayName;
        m_view.DeleteDisplayEnabled = true;
        m_workspace.MarkEnvironmentChanged();
    });
    emit ViewChanged();
}

// Unlike adding and deleting, this does not ask EditingLocked(): a display can be renamed or
// readdressed during a send run, which is why the write below takes the display lock.
void TDistWorkspaceController::Apply(const QString& addressText, const QString& nameText) {
    TDistributionDisplay* display = CurrentDistDisplay;
    if (!display) return;
    // What the environment file and the display cannot keep changes nothing.
    for (const auto& [what, text] : {std::pair{QStringLiteral("display address"), addressText},
                                     std::pair{QStringLiteral("display name"), nameText}})
        if (const QString problem = Cp1252Refusal(what, text); !problem.isEmpty()) {
            m_workspace.Prompts().Information(problem);
            return;
        }
    Guard(disttext::ApplyFailed, true, [&] {
        const QString address = PadAddress(addressText.trimmed().left(kDistAddressMaxLength));
        // Starts as the stored address, so an unedited, unchanged or refused address writes the
        // old value back and only the name can change.
        QString newAddress = display->DisplayAddress;
        // A field the user left as shown keeps the address as stored (the name alone changes).
        const bool addressEdited = addressText.trimmed() != m_view.Address;
        // The second test keeps a retyped own address from being looked up, where the display
        // itself would count as its user.
        if (addressEdited && address != display->DisplayAddress) {
            if (IsDistAddressFree(m_workspace.Environment.DistDisplays, address))
                newAddress = address;
            else
                m_workspace.Prompts().Information(disttext::AddressUsed);
        }
        // The name is applied even when the address was refused.
        const QString name = nameText.left(kDistNameMaxLength);
        // Both fields change under one hold of the lock, so a reader that takes the lock sees the
        // old pair or the new pair, not a mix.
        EditUnderDisplayLock(m_workspace.DisplayLock, [&] {
            display->DisplayAddress = newAddress;
            display->DisplayName = name;
        });
        RefreshDistDisplayPage();
        m_grid.Refresh();
        m_workspace.MarkEnvironmentChanged();
    });
}

void TDistWorkspaceController::DeleteDisplayClicked() {
    TDistDisplayList* list = CurrentDistList();
    if (!list || list->empty() || m_grid.rowCount() == 0 || EditingLocked()) return;
    // The shared delete does not check the editing lock, so both ways into it, this button and the
    // Delete key, have to check it first.
    DeleteCurrentDistDisplay();
}

void TDistWorkspaceController::DeleteKeyPressed() {
    if (m_currentRow < 0 || m_grid.rowCount() == 0 || EditingLocked()) return;
    DeleteCurrentDistDisplay();
}

void TDistWorkspaceController::DeleteCurrentDistDisplay() {
    TDistDisplayList* list = CurrentDistList();
    if (!list || !CurrentDistDisplay || m_currentRow < 0 || m_currentRow >= int(list->size()))
        return;
    // Asked outside the guarded step and before anything changes, so a refusal leaves the page and
    // the selection as they were.
    if (!m_workspace.Prompts().ConfirmYes(
            disttext::DeleteQuestion(CurrentDistDisplay->DisplayName)))
        return;
    Guard(disttext::DeleteFailed, true, [this, list] {
        const int row = m_currentRow;
        // The pointers are dropped before the record goes, since clearing the editor emits signals
        // whose receivers may look at the current display.
        CurrentDistDisplay = nullptr;
        m_editor.ClearForNoDisplay(); // nothing may point into the display any more
        pollara::DeleteDistDisplay(m_workspace.DisplayLock, *list, row);
        m_grid.Reload();
        if (!list->empty()) {
            // The display that moves up into the freed row becomes current; at the end it is the
            // one before. Of 4 displays, deleting row 1 keeps row 1, and deleting row 3 gives
            // min(3, 2) = 2.
            const int current = qMin(row, int(list->size()) - 1);
            SetCurrentRow(current);
            CurrentDistDisplay = (*list)[std::size_t(current)].get();
            RefreshDistDisplayPage();
        } else {
            SetCurrentRow(-1);
            m_view.DeleteDisplayEnabled = false;
            m_view.PageCaption.clear();
            ClearDistDisplayPage();
        }
        m_workspace.MarkEnvironmentChanged();
    });
    emit ViewChanged();
}

void TDistWorkspaceController::RowChanged(int row) {
    // Breaks the loop between SetCurrentRow and a window that reports the row back. The same row
    // is still handled while no display is set, so a lost selection can be restored.
    if (row == m_currentRow && CurrentDistDisplay) return;
    Guard(disttext::RowChangeFailed, true, [this, row] {
        TDistDisplayList* list = CurrentDistList();
        m_currentRow = row;
        if (list && row >= 0 && row < int(list->size()) && m_grid.rowCount() > 0) {
            CurrentDistDisplay = (*list)[std::size_t(row)].get();
            RefreshDistDisplayPage();
        } else {
            CurrentDistDisplay = nullptr;
        }
    });
}

// Works on the row it is given, which need not be the current one, and is not held back by the
// editing lock; the flip is done under the display lock instead.
void TDistWorkspaceController::ToggleActive(int row) {
    TDistDisplayList* list = CurrentDistList();
    if (!list || row < 0 || row >= int(list->size())) return;
    Guard(disttext::ActiveToggleFailed, false, [&] {
        TDistributionDisplay& display = *(*list)[std::size_t(row)];
        EditUnderDisplayLock(m_workspace.DisplayLock, [&] { display.Active = !display.Active; });
        m_workspace.MarkEnvironmentChanged();
        m_grid.Refresh();
    });
}

bool TDistWorkspaceController::DoubleClicked(int row) {
    bool show = false;
    Guard(disttext::DoubleClickFailed, false, [&] {
        // Returns from the lambda only, leaving `show` false, so other types do not open the
        // single page.
        if (CurrentDistDisplayType != 0) return;
        RowChanged(row);
        show = true;
    });
    return show;
}

// The lamp column keeps its fixed width and has no entry in the table. The others are stored one
// place lower: a new width for column 3 goes to index 2. An index outside the table throws from
// at() and is shown as a warning.
int TDistWorkspaceController::ColumnResized(int column, int width) {
    if (column == kDistLampColumn) return kDistLampColumnWidth;
    try {
        if (column >= 1 && column <= kDistColumnCount)
            m_workspace.Environment.Window.DistColumnWidths.at(std::size_t(CurrentDistDisplayType))
                .at(std::size_t(column - 1)) = width;
    } catch (const std::exception&) {
        m_workspace.Prompts().Warning(disttext::ColumnResizeFailed);
    }
    return width;
}

void TDistWorkspaceController::DefaultColumnWidths() {
    // Setting up the same type again emits GridLayoutChanged, which lets the window ask
    // ColumnWidth for the reset widths.
    SetUpDistGrid(CurrentDistDisplayType);
}

void TDistWorkspaceController::RunStateChanged() {
    // Other types keep both buttons off whatever the send run does, so there is nothing to update.
    if (CurrentDistDisplayType != 0) return;
    const TDistDisplayList* list = CurrentDistList();
    m_view.AddDisplayEnabled = !EditingLocked();
    m_view.DeleteDisplayEnabled = !EditingLocked() && list && !list->empty();
    emit ViewChanged();
}

void TDistWorkspaceController::RefreshGrid() {
    Guard(disttext::CellTextFailed, true, [this] { m_grid.Refresh(); });
}

} // namespace pollara
