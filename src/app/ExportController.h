#pragma once
// The data exporting group without its widgets: whether a workbook is open (which locks the
// acquisition list) and the status bar text of the export. Opening, writing and scheduling a
// workbook join it here, so that the group stays a view.
#include "app/Workspace.h"

namespace pollara {

class TExportController {
public:
    explicit TExportController(TWorkspace& workspace) : m_workspace(workspace) {}

    bool FileOpen() const { return m_workspace.ExportFileOpen; }
    QString PanelText() const { return runtext::DENoFileOpen; }

private:
    TWorkspace& m_workspace;
};

} // namespace pollara
