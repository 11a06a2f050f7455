/*
 * Shows each prompt as a blocking message box titled with the application's display name, and
 * swaps a busy pointer for the arrow while the box is open.
 */
#include "ui/main/QtPrompts.h"

#include <QApplication>
#include <QMessageBox>

namespace pollara {

namespace {
// A box must be answered with the normal pointer even while the caller shows the hourglass.
struct NormalCursor {
    bool hadOverride = QApplication::overrideCursor() != nullptr;
    NormalCursor() {
        // Override cursors form a stack: the arrow goes on top of the caller's hourglass, and
        // popping it brings the hourglass back. hadOverride keeps push and pop paired.
        if (hadOverride) QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~NormalCursor() {
        if (hadOverride) QApplication::restoreOverrideCursor();
    }
};
} // namespace

void TQtPrompts::Information(const QString& text) {
    NormalCursor cursor;
    QMessageBox::information(m_parent, QApplication::applicationDisplayName(), text,
                             QMessageBox::Ok);
}

void TQtPrompts::Warning(const QString& text) {
    NormalCursor cursor;
    QMessageBox::warning(m_parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

PromptAnswer TQtPrompts::Confirm(const QString& text) {
    NormalCursor cursor;
    // Enter picks Yes, the default; Escape or closing the box counts as Cancel.
    const auto button = QMessageBox::question(
        m_parent, QApplication::applicationDisplayName(), text,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (button == QMessageBox::Yes) return PromptAnswer::Yes;
    return button == QMessageBox::No ? PromptAnswer::No : PromptAnswer::Cancel;
}

} // namespace pollara
