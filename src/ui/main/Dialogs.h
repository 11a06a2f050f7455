#pragma once
// The Help menu's windows: "About Pollara", "Technical Support" and the help viewer.
#include <QDialog>

class QTextBrowser;

namespace pollara {

class TfrmAboutPollara : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmAboutPollara(QWidget* parent = nullptr);
};

class TfrmTechnicalSupport : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmTechnicalSupport(QWidget* parent = nullptr);
    static QString SupportText();
};

// Shows the HTML help pages shipped beside the program: "index.html" (the contents) and one
// page per context number ("200.html").
class THelpWindow : public QDialog {
    Q_OBJECT
  public:
    // The contents, and the tutorial shown at start-up when asked for.
    static constexpr int kContents = 0;
    static constexpr int kTutorial = 40;

    THelpWindow(const QString& helpFolder, QWidget* parent = nullptr);
    // Context 0 shows the contents. False when the page is missing (the contents is shown).
    bool ShowContext(int context);
    int ShownContext() const { return m_context; }
    QTextBrowser* Browser() const { return m_browser; }

  private:
    QString m_folder;
    QTextBrowser* m_browser;
    int m_context = -1;
};

} // namespace pollara
