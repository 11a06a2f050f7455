#pragma once
// Where this user's local sockets live, and who is at the other end of one.
//
// The command socket and the window's raise socket are files in a folder only this user can
// make names in: $XDG_RUNTIME_DIR, else /run/user/<uid>, else "pollara-<uid>" in the
// temporary folder, made 0700 here. Each folder is checked before use: a directory (not a
// link) owned by this user and closed to everyone else. A name in it that is not this
// user's socket is reported, never taken over and never connected to; and both ends of a
// connection check that the other is this user. On Windows the names stay pipe names.
#include <QString>
#include <QtGlobal>

namespace pollara::socketplace {

// The folder for this user's sockets; empty with the reason when no safe folder exists.
QString Folder(QString& error);

// The full name of the socket `name` (a path on POSIX); empty with the reason.
QString PathFor(const QString& name, QString& error);

enum class PlaceState {
    Free,      // nothing has the name
    OwnSocket, // a socket of this user (a running copy's, or one left by a copy that crashed)
    Taken,     // something else: another user's socket, a file, a link
};
// What has the name `path`; `what` describes a Taken name ("a regular file", "a socket of
// user 1001").
PlaceState Inspect(const QString& path, QString& what);

// The connected socket `descriptor` has this user at its other end; false with the reason
// ("the other end is user 1001").
bool PeerIsThisUser(qintptr descriptor, QString& error);

// The text with its control characters (escape sequences included) shown as \xNN, for
// printing what another process sent.
QString Visible(const QString& text);

} // namespace pollara::socketplace
