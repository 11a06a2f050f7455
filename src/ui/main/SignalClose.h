#pragma once
// SIGTERM and SIGINT close the main window the same way as "E&xit": the signal handler only
// writes a byte to a pipe; the user interface thread reads it and closes the window.
#include <QObject>

class QSocketNotifier;
class QWidget;

namespace pollara {

class TSignalClose : public QObject {
    Q_OBJECT
  public:
    // Installs the handlers; `window` is closed when either signal arrives.
    explicit TSignalClose(QWidget* window);
    ~TSignalClose() override;

  private:
    QWidget* m_window;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace pollara
