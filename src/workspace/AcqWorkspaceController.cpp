/*
 * Keeps the shown type and a raw pointer to the current display, and works on the workspace's
 * lists through them. SelectType or SelectRow sets the pointer; adding, deleting and renaming test
 * the editing lock first and mark the environment changed once they succeed. The pointer does not
 * own its display, so a deletion has to set it anew. Run state changes come in from the
 * workspace's signal and go out to the pages with a flag that says whether to apply the lock
 * again.
 */
#include "workspace/AcqWorkspaceController.h"

#include <stdexcept>

namespace pollara {

TAcqWorkspaceController::TAcqWorkspaceController(TWorkspace& workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_prompts(workspace.Prompts()) {
    connect(&m_workspace, &TWorkspace::AcqStatusChanged, this,
            &TAcqWorkspaceController::OnAcqStatusChanged);
}

// m_type can hold a type that SelectType refused, so the index is checked here: with -1 the caller
// gets list 0. AddDisplay and DeleteRow therefore test m_type themselves before they change a
// list.
const TAcqDisplayList& TAcqWorkspaceController::CurrentList() const {
    const int type = (m_type >= 0 && m_type < kAcqTypeCount) ? m_type : 0;
    return m_workspace.AcqDisplayLists()[type];
}

// Compares pointers, so a display that belongs to another type's list gives -1.
int TAcqWorkspaceController::CurrentRow() const {
    const TAcqDisplayList& list = CurrentList();
    for (size_t row = 0; row < list.size(); ++row)
        if (list[row].get() == m_current) return static_cast<int>(row);
    return -1;
}

bool TAcqWorkspaceController::SelectType(int type) {
    // Stored before the range test: after a false return the refused type stays set and no display
    // is current.
    m_type = type;
    m_current = nullptr;
    if (type < 0 || type >= kAcqTypeCount) return false;
    const TAcqDisplayList& list = CurrentList();
    if (list.empty()) return true;
    m_current = list.front().get();
    const TTarsaSeriesDisplayFields first = m_current->Snapshot();
    if (first.VersionInfoObtained) EnsureParamDefinitions(first);
    return true;
}

// Loads no parameter definitions, unlike SelectType; a caller that needs them calls
// EnsureParamDefinitions. A row outside the list clears the current display instead of keeping the
// old one.
TTarsaSeriesDisplay* TAcqWorkspaceController::SelectRow(int row) {
    const TAcqDisplayList& list = CurrentList();
    m_current = (row >= 0 && row < static_cast<int>(list.size())) ? list[row].get() : nullptr;
    return m_current;
}

TTarsaSeriesDisplay* TAcqWorkspaceController::AddDisplay() {
    if (EditingLocked() || m_type < 0 || m_type >= kAcqTypeCount) return nullptr;
    // The qualified name is needed: inside this method a plain AddDisplay would find the member
    // and hide the free function.
    TTarsaSeriesDisplay* added = pollara::AddDisplay(m_workspace.AcqDisplayLists(),
                                                     m_workspace.DisplayLock, m_type, m_prompts);
    if (!added) return nullptr;
    m_current = added;
    m_workspace.MarkEnvironmentChanged();
    return added;
}

bool TAcqWorkspaceController::DeleteRow(int row) {
    if (EditingLocked() || m_type < 0 || m_type >= kAcqTypeCount) return false;
    if (!DeleteDisplay(m_workspace.AcqDisplayLists(), m_workspace.DisplayLock, m_type, row,
                       m_prompts))
        return false;
    const TAcqDisplayList& list = CurrentList();
    // m_current may still point at the deleted display, so it is taken again from the shortened
    // list. With four entries, deleting row 1 makes the new row 1 current, and deleting row 3
    // gives min(3, 2) = 2, the new last.
    m_current = list.empty() ? nullptr : list[qMin(row, static_cast<int>(list.size()) - 1)].get();
    m_workspace.MarkEnvironmentChanged();
    return true;
}

bool TAcqWorkspaceController::ApplyAddressAndName(const QString& addressText,
                                                  const QString& nameText) {
    if (!m_current || EditingLocked()) return false;
    const ApplyOutcome outcome = pollara::ApplyAddressAndName(
        m_workspace.AcqDisplayLists(), *m_current, addressText, nameText, m_prompts);
    if (outcome == ApplyOutcome::AddressOutOfRange || outcome == ApplyOutcome::NameRefused)
        return false;
    m_workspace.MarkEnvironmentChanged();
    return true;
}

bool TAcqWorkspaceController::ToggleActive(int row) {
    const TAcqDisplayList& list = CurrentList();
    if (row < 0 || row >= static_cast<int>(list.size())) return false;
    {
        // Reading and writing the flag under one lock keeps two toggles from starting at the same
        // value. The inner block releases it before the environment is marked changed.
        std::lock_guard lock(list[row]->FieldLock);
        list[row]->Active = !list[row]->Active;
    }
    m_workspace.MarkEnvironmentChanged();
    return true;
}

bool TAcqWorkspaceController::SetExportComment(int row, const QString& text) {
    if (m_workspace.DataPollRunning()) {
        m_prompts.Information(acqtext::ExportCommentWhilePolling);
        return false;
    }
    const TAcqDisplayList& list = CurrentList();
    if (row < 0 || row >= static_cast<int>(list.size())) return false;
    std::lock_guard lock(list[row]->FieldLock);
    list[row]->ExportComment = text;
    return true;
}

void TAcqWorkspaceController::EnsureParamDefinitions(const TTarsaSeriesDisplayFields& display) {
    const TParamVersion version{display.MajorVersion, display.MinorRevision,
                                display.RevisionRelease};
    // A version whose file failed is not tried again at every refresh: its failure has been
    // shown, and Read refuses until a scan loads the definitions.
    if (version == m_session.Definitions.LoadedParamsVersion || version == m_failedParamsVersion)
        return;
    QString failure;
    if (m_session.Definitions.LoadForVersion(m_workspace.Home(), version, failure)) {
        // Forgetting the failed version means that coming back to it tries its file, and can warn,
        // once more.
        m_failedParamsVersion.reset();
        return;
    }
    m_prompts.Warning(failure);
    m_failedParamsVersion = version;
}

// `column` is 0-based here, as in the width table: the grid's column 3 is stored at index 2.
void TAcqWorkspaceController::StoreColumnWidth(int column, int width) {
    if (m_type < 0 || m_type >= kAcqTypeCount || column < 0 || column >= kAcqColumnCount) return;
    m_workspace.Environment.Window.AcqColumnWidths[m_type][column] = width;
}

void TAcqWorkspaceController::RestoreDefaultColumnWidths() {
    TWindowSettings& window = m_workspace.Environment.Window;
    window.AcqColumnWidths = DefaultAcqColumnWidths;
    window.DistColumnWidths = DefaultDistColumnWidths;
}

void TAcqWorkspaceController::SetExportFileOpen(bool open) {
    m_workspace.ExportFileOpen = open;
    // The run itself has not changed, so the last shown state is sent again, with relock true
    // because the lock also depends on the workbook. The flag is set first so that a slot reading
    // the lock sees the new state.
    emit RunStateChanged(m_shownStatus, true);
}

void TAcqWorkspaceController::OnAcqStatusChanged() {
    const TWorkspace::RunStatus status = m_workspace.AcqStatus();
    // A resume shows only in the comparison with the previous state, so this must come before
    // m_shownStatus is overwritten. Stopped to Running gives relock true, Paused to Running false,
    // Paused to Stopped true.
    const bool resumed =
        status == TWorkspace::RunStatus::Running && m_shownStatus == TWorkspace::RunStatus::Paused;
    m_shownStatus = status;
    emit RunStateChanged(status, status != TWorkspace::RunStatus::Paused && !resumed);
}

} // namespace pollara
