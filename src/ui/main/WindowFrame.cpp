#include "ui/main/WindowFrame.h"

#include <QApplication>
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
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

} // namespace pollara
