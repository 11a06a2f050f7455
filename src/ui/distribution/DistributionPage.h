#pragma once
// The "Data Distribution" page: its "All Displays" tab with the type box and the run controls,
// and the single distribution display tab. A view over TDistWorkspaceController.
#include "workspace/DistWorkspaceController.h"

#include <QWidget>

class QComboBox;
class QTabWidget;

namespace pollara {

class TDistributionPanels;
class TVcrControls;

class TDistributionPage : public QWidget {
    Q_OBJECT
  public:
    // The help pages of the two tabs (F1).
    static constexpr int kAllDisplaysHelpContext = 220;
    static constexpr int kOneDisplayHelpContext = 230;

    TDistributionPage(TDistWorkspaceController& controller, QWidget* parent = nullptr);

    // The help page of the tab shown.
    int HelpContext() const;
    // The controls whose hints the Screen Tips command switches.
    QList<QWidget*> ScreenTipControls() const;

    // Start-up: the "All Displays" tab on the stored type.
    void StartUp();
    int DisplayTypeIndex() const;
    bool ShowsAllDisplays() const;
    // The width tables were reset to their defaults: the grid takes them again.
    void ApplyDefaultColumnWidths();
    // A failed start-up: the single display page shows nothing and takes no input.
    void DisableSinglePage();
    // The grid, the message editor and the run controls.
    TDistributionPanels& Panels() const { return *m_panels; }

  private:
    TDistWorkspaceController& m_controller;
    QTabWidget* m_pcDistDisplays = nullptr;
    QWidget* m_tsAllDistDisplays = nullptr;
    QWidget* m_tsOneDistDisplay = nullptr;
    QComboBox* m_cboDistDisplayType = nullptr;
    TVcrControls* m_oDistVCRControls = nullptr;
    TDistributionPanels* m_panels = nullptr;
};

} // namespace pollara
