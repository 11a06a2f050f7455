#pragma once
// The controls of the "Data Distribution" tab: the message display grid with its buttons on
// "All Displays", and the single display page (address and name, the message list and the
// message editor with the variables menu). They render the list controller's and the message
// editor's state and hand every user action to them; the Play/Pause/Stop bar drives the
// workspace's message send thread.
#include <QObject>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QWidget;

namespace pollara {

class TDistGridView;
class TDistWorkspaceController;
class TLineSectionGrid;
class TMessageListView;
class TVcrControls;
class TWorkspace;
struct TVariablesMenu;

class TDistributionPanels : public QObject {
    Q_OBJECT
  public:
    // Builds the controls into `allPage` (under the type box and the run controls, which the
    // page made) and `onePage`, pages 0 and 1 of `pages`.
    TDistributionPanels(TDistWorkspaceController& controller, QTabWidget* pages, QWidget* allPage,
                        QWidget* onePage, QComboBox* typeBox, TVcrControls* runControls,
                        QObject* parent = nullptr);
    ~TDistributionPanels() override;

    TDistWorkspaceController& Controller() { return *m_controller; }

    // The width tables were reset: the grid takes its widths again.
    void DefaultColumnWidths();

    QTabWidget* m_pcDistDisplays;
    QComboBox* m_cboDistDisplayType;
    TVcrControls* m_oDistVCRControls;
    QPushButton* m_btnAddDistDisplay = nullptr;
    QPushButton* m_btnDeleteDistDisplay = nullptr;
    TDistGridView* m_grdDistDisplays = nullptr;
    QLineEdit* m_edtDistDisplayAddress = nullptr;
    QLineEdit* m_edtDistDisplayName = nullptr;
    QPushButton* m_btnApplyDist = nullptr;
    TMessageListView* m_tblMessageList = nullptr;
    QPushButton* m_btnAddMessage = nullptr;
    QPushButton* m_btnDeleteMessage = nullptr;
    QWidget* m_pnlMessage = nullptr;
    QLabel* m_lblCurrentMessage = nullptr;
    QLineEdit* m_edtPlayDuration = nullptr;
    TLineSectionGrid* m_grdTopLine = nullptr;
    TLineSectionGrid* m_grdBottomLine = nullptr;
    QPushButton* m_btnAddTopLineSection = nullptr;
    QPushButton* m_btnDeleteTopLineSection = nullptr;
    QPushButton* m_btnAddBottomLineSection = nullptr;
    QPushButton* m_btnDeleteBottomLineSection = nullptr;
    QMenu* m_pmnuVariables = nullptr;

  private:
    void BuildAllDisplaysPage(QWidget* page);
    void BuildSingleDisplayPage(QWidget* page);
    void Connect();
    void ShowListView();
    void ShowEditorView();
    void ApplyColumnWidths();
    void RunStateChanged();
    void OpenVariablesMenu(int line, int row);
    void FillVariablesMenu(const TVariablesMenu& menu);

    TWorkspace& m_workspace;
    TDistWorkspaceController* m_controller;
    QWidget* m_onePage;
    bool m_settingWidths = false;
    bool m_showingRow = false;
};

} // namespace pollara
