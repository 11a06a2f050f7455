/*
 * Converts between a window's client area and its outer frame, because Qt's resize and minimum
 * size count the client area while move takes the frame's corner.
 */
#include "ui/main/WindowFrame.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace pollara {

void SetApplicationIdentity(const QString& version) {
    QApplication::setApplicationName(QStringLiteral("Pollara"));
    QApplication::setApplicationVersion(version);
}

QRect ClientFromFrame(const QRect& frame, const QMargins& margins) {
    return frame.marginsRemoved(margins);
}

QRect FrameFromClient(const QRect& client, const QMargins& margins) {
    return client.marginsAdded(margins);
}

QMargins FrameMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    // QRect's right and bottom lie one pixel inside the edge, which cancels out in these
    // differences.
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

void SizeFrame(QWidget& window, const QSize& frame, const QSize& minimum) {
    const QMargins margins = window.isVisible() ? FrameMargins(window) : QMargins();
    window.setMinimumSize(ClientFromFrame(QRect(QPoint(), minimum), margins).size());
    // With margins 8, 31, 8, 8 a frame of 800 x 600 gives a client area of 784 x 561.
    window.resize(ClientFromFrame(QRect(QPoint(), frame), margins).size());
}

QRect KeptFrame(const QWidget& window) {
    // normalGeometry leaves the frame out, so the margins are added back.
    return window.isMaximized() || window.isMinimized()
               ? FrameFromClient(window.normalGeometry(), FrameMargins(window))
               : window.frameGeometry();
}

void CentreFrame(QWidget& window) {
    if (QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        // The available area leaves out task bars and docks.
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

} // namespace pollara
