#pragma once
// The distribution workspace without its widgets: which distribution type is shown. The
// display list, the current display and message and the message editing rules join it here,
// so that the distribution page stays a view.
#include "app/Workspace.h"

namespace pollara {

class TDistWorkspaceController {
public:
    explicit TDistWorkspaceController(TWorkspace& workspace) : m_workspace(workspace) {}

    TWorkspace& Workspace() const { return m_workspace; }
    int CurrentDisplayType() const { return m_type; }
    // The stored type to start with; a type outside the offered ones gives the first.
    int StartType(int offeredTypes) const
    {
        const int type = m_workspace.Environment.Window.LastDistDisplayTypeIndex;
        return (type >= 0 && type < offeredTypes) ? type : 0;
    }
    void SelectType(int type) { m_type = type; }

private:
    TWorkspace& m_workspace;
    int m_type = 0;
};

} // namespace pollara
