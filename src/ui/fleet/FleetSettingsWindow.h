#pragma once
// Tools > Fleet Settings...: a grid of the displays (rows) by the settings page's fields
// (columns) showing a snapshot and, after Compare, the displays' texts now with the differences
// highlighted; Take Snapshot, Compare, Restore Selected and Apply to Selected; a progress bar
// naming the display being worked on and Cancel (stops after that display); the snapshots
// folder listed with dates. Every display's read or write is one job of the acquisition line
// (fleet/FleetRun.h): the poll goes on between displays and the window is not held.
#include "fleet/FleetOperations.h"
#include "fleet/FleetRun.h"
#include "fleet/SettingsSnapshot.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace pollara {

class TWorkspace;
class TWorkspaceCore;

class TfrmFleetSettings : public QWidget {
    Q_OBJECT
  public:
    TfrmFleetSettings(TWorkspaceCore& core, QWidget* parent = nullptr);
    ~TfrmFleetSettings() override;

    TFleetRun& Run() { return m_run; }
    // The snapshot shown (empty before one is taken or chosen) and the texts read by Compare.
    const std::optional<TSettingsSnapshot>& Shown() const { return m_snapshot; }
    QTableWidget* Grid() const { return m_grdFleet; }

    // The buttons' work, also for tests; each returns at once.
    void TakeSnapshot();
    void Compare();
    void RestoreSelected();
    void ApplyToSelected();
    void LoadSnapshot(const QString& path);
    void RefreshFolder();

  signals:
    // A run of the window has ended.
    void RunEnded();

  private:
    void Begin(std::vector<TFleetStep> steps, std::function<void(bool cancelled)> done);
    void FillGrid();
    void ShowOutcome(const TFleetOutcome& outcome);
    QStringList SelectedAddresses() const;
    TTarsaSeriesDisplay* Display(const QString& address) const;
    void Report(const QString& line);
    void EnableButtons();
    void Hold(bool hold);

    TWorkspaceCore& m_core;
    TWorkspace& m_workspace;
    TFleetRun m_run;
    std::function<void(bool cancelled)> m_done;
    bool m_holding = false; // one of the workspace's AcqListHolds
    std::optional<TSettingsSnapshot> m_snapshot;
    QString m_snapshotPath;
    std::map<QString, TDisplaySnapshot> m_now; // read by Compare, by address
    std::map<QString, QString> m_outcomes;     // the last restore or apply, by address

    QListWidget* m_lstSnapshots = nullptr;
    QTableWidget* m_grdFleet = nullptr;
    QPushButton* m_btnTakeSnapshot = nullptr;
    QPushButton* m_btnCompare = nullptr;
    QPushButton* m_btnRestoreSelected = nullptr;
    QPushButton* m_btnApplyToSelected = nullptr;
    QComboBox* m_cboApplyField = nullptr;
    QLineEdit* m_edtApplyText = nullptr;
    QProgressBar* m_pbProgress = nullptr;
    QLabel* m_lblProgress = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QPlainTextEdit* m_memReport = nullptr;
};

} // namespace pollara
