#pragma once
// The Play/Pause/Stop button bar of a run (m_oAcqVCRControls, m_oDistVCRControls).
#include <QWidget>

class QToolButton;

namespace pollara {

class TVcrControls : public QWidget {
    Q_OBJECT
  public:
    explicit TVcrControls(const QString& objectName, QWidget* parent = nullptr);
    // The one operation that sets which buttons may be pressed.
    void SetButtons(bool playEnabled, bool stopEnabled, bool pauseEnabled);

    QToolButton* PlayButton() const { return m_play; }
    QToolButton* PauseButton() const { return m_pause; }
    QToolButton* StopButton() const { return m_stop; }

  signals:
    void PlayClicked();
    void PauseClicked();
    void StopClicked();

  private:
    QToolButton* m_play;
    QToolButton* m_pause;
    QToolButton* m_stop;
};

} // namespace pollara
