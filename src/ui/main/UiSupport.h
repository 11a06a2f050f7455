#pragma once
// Small helpers every page of the window shares: the hourglass, the uniform failure report
// around a handler, named controls with their screen tip, and the look of setting fields.
#include "storage/Prompts.h"

#include <QString>

#include <exception>

class QAction;
class QDialog;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QWidget;

namespace pollara {

// Shows the hourglass while it lives; restored on every way out.
struct Hourglass {
    Hourglass();
    ~Hourglass();
};

// Runs a handler inside the uniform failure report.
template <typename Body>
void Guard(TPrompts& prompts, const QString& prefix, bool withAdvice, Body body) {
    try {
        body();
    } catch (const std::exception& failure) {
        ReportFailure(prompts, prefix, failure, withAdvice);
    }
}

QLineEdit* SettingEdit(QWidget* parent, const char* name);
// A push button with its object name and screen tip ("hint", shown while screen tips are on).
QPushButton* Button(QWidget* parent, const char* name, const QString& caption,
                    const QString& hint = {});

// The OK and Cancel buttons of a dialog, at the right of a row of their own: OK is the default
// and accepts (the dialog's own accept, with its checks), Cancel rejects.
QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel);

// A menu and a menu command with their object names, so that they can be found by name.
QMenu* Menu(QMenuBar* bar, const char* name, const QString& caption);
QAction* Command(QMenu* menu, const char* name, const QString& caption);

// Disabled fields are emptied and greyed; enabled editable ones are white.
void SetFieldEnabled(QLineEdit* edit, bool enabled);
void ClearField(QLineEdit* edit);

inline const QString kNotAvailableTip = QStringLiteral("Not available yet");

// The grids' stored column widths were made for a small font whose average character is 5
// pixels wide. A grid shows them scaled by its own font's average character width, so that
// headings and names fit, and stores a width the user drags back unscaled: the environment
// file and its defaults stay as they are.
class TColumnWidthScale {
  public:
    static constexpr double kDesignCharWidth = 5.0;
    explicit TColumnWidthScale(const QWidget& grid);
    int Shown(int stored) const;
    int Stored(int shown) const;

  private:
    double m_scale = 1.0;
};

} // namespace pollara
