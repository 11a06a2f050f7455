#pragma once
// The application's identity and the outer frame of a window, as the "MainForm*" keys keep it.
#include <QMargins>
#include <QRect>
#include <QString>

class QWidget;

namespace pollara {

// The application's name "Pollara" and version. No display name is set: the platform would
// append it to every window caption ("Pollara Pro", "Technical Support" stay as they are).
void SetApplicationIdentity(const QString& version);

// The client area that gives a frame of `frame` with the platform's frame `margins`, and the
// other way round.
QRect ClientFromFrame(const QRect& frame, const QMargins& margins);
QRect FrameFromClient(const QRect& client, const QMargins& margins);
// The frame's margins of a shown window (none before the platform has framed it).
QMargins FrameMargins(const QWidget& window);
// Sizes the window's client area so that its frame is `frame`, and keeps the frame at least
// `minimum`. Before the window is shown the margins are not known yet and count as none.
void SizeFrame(QWidget& window, const QSize& frame, const QSize& minimum);
// The frame a window keeps: its normal frame while it is maximized or minimized.
QRect KeptFrame(const QWidget& window);
// Puts the window's frame in the middle of its screen.
void CentreFrame(QWidget& window);

} // namespace pollara
