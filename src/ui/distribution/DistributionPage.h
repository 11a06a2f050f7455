#pragma once
// The "Data Distribution" page: its "All Displays" tab with the type box and the run controls,
// and the single distribution display tab. A view over TDistWorkspaceController.
#include "app/DistWorkspaceController.h"

#include <QWidget>

class QComboBox;
class QTabWidget;

namespace pollara {

class TVcrControls;

class TDistributionPage : public QWidget {
    Q_OBJECT
public:
    TDistributionPage(TDistWorkspaceController& controller, QWidget* parent = nullptr);

    // Start-up: the "All Displays" tab on the stored type.
    void StartUp();
    int DisplayTypeIndex() const;
    bool ShowsAllDisplays() const;

private:
    TDistWorkspaceController& m_controller;
    QTabWidget* m_pcDistDisplays = nullptr;
    QWidget* m_tsAllDistDisplays = nullptr;
    QWidget* m_tsOneDistDisplay = nullptr;
    QComboBox* m_cboDistDisplayType = nullptr;
    TVcrControls* m_oDistVCRControls = nullptr;
    // The display list grid and the message editor take their place here: the grid below
    // the type box of "All Displays", the message editor on the single display tab.
};

} // namespace pollara
