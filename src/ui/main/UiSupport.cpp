/*
 * Builds the named controls that pages and dialogs share, and keeps cursor, field colours and
 * column widths consistent. The factories hand back objects already owned by the parent, dialog or
 * menu passed in, except the button row, which the caller must place in a layout.
 */
#include "ui/main/UiSupport.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace pollara {

// Override cursors stack, so hourglasses may nest; each destructor pops one level.
Hourglass::Hourglass() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

Hourglass::~Hourglass() {
    QApplication::restoreOverrideCursor();
}

QLineEdit* SettingEdit(QWidget* parent, const char* name) {
    auto edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption,
                    const QString& hint) {
    auto button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // The property keeps the text even when the tool tip itself is cleared.
    button->setProperty("hint", hint);
    button->setToolTip(hint);
    return button;
}

QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel) {
    ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("m_btnOK"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("m_btnCancel"));
    // accept is virtual, so a dialog's override runs first and can keep the dialog open.
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->accept(); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

QMenu* Menu(QMenuBar* bar, const char* name, const QString& caption) {
    QMenu* menu = bar->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

QAction* Command(QMenu* menu, const char* name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

void SetFieldEnabled(QLineEdit* edit, bool enabled) {
    edit->setEnabled(enabled);
    // Changes a copy of the field's palette, so its other colours are kept.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, enabled ? Qt::white : QColor(192, 192, 192));
    edit->setPalette(palette);
}

void ClearField(QLineEdit* edit) {
    edit->clear();
    SetFieldEnabled(edit, false);
}

// An average character of 7 pixels gives 7 / 5.0 = 1.4; one of 4 is held at 1.0, so columns never
// shrink below their stored width. The font is read once, here.
TColumnWidthScale::TColumnWidthScale(const QWidget& grid)
    : m_scale(std::max(1.0, grid.fontMetrics().averageCharWidth() / kDesignCharWidth)) {}

int TColumnWidthScale::Shown(int stored) const {
    return int(std::lround(stored * m_scale));
}

// With a scale of at least 1, a stored width survives the round trip: at 1.4, 50 shows as 70 and
// returns as 50. A dragged width may shift by a pixel: 72 is stored as 51 and shows as 71.
int TColumnWidthScale::Stored(int shown) const {
    return int(std::lround(shown / m_scale));
}

} // namespace pollara
