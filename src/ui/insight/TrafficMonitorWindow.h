#pragma once
// "Traffic Monitor" (Tools menu): every frame sent and received on the acquisition line and the
// message line, one line each (see fieldcomm/TrafficText.h), ten times a second. Filter by line
// and by display address, pause and resume, clear, save to a text file. While the window is
// open the workers publish their frames; closing it detaches it, and they build none.
#include "lines/TrafficMonitor.h"

#include <QDialog>

#include <memory>
#include <set>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace pollara {

class TfrmTrafficMonitor : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmTrafficMonitor(TTrafficRing& ring, QWidget* parent = nullptr);
    ~TfrmTrafficMonitor() override;

    // Takes the frames waiting and shows the new ones (the timer does this every 100 ms).
    void FollowTraffic();
    bool Paused() const { return m_paused; }
    void SetPaused(bool paused);
    TTrafficFilter Filter() const;
    QString ShownText() const;
    // Writes the lines that pass the filter to `path`; false with the reason.
    bool SaveTo(const QString& path, QString& error) const;

  private:
    void ShowAll();
    // Adds the addresses of the frames that just came to the display choices.
    void UpdateDisplayChoices(size_t arrived);
    void UpdateStatus();
    void m_btnSaveClick();

    TTrafficMonitor m_monitor;
    bool m_paused = false;
    std::set<QString> m_knownAddresses;
    QCheckBox* m_chkPollLine = nullptr;
    QCheckBox* m_chkMessageLine = nullptr;
    QComboBox* m_cboDisplay = nullptr;
    QPushButton* m_btnPause = nullptr;
    QPushButton* m_btnClear = nullptr;
    QPushButton* m_btnSave = nullptr;
    QPlainTextEdit* m_edtTraffic = nullptr;
    QLabel* m_lblStatus = nullptr;
    QTimer* m_follow = nullptr;
};

} // namespace pollara
