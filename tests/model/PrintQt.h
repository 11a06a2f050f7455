#pragma once
// Lets failing expectations show Qt texts as text.
#include <QString>

#include <optional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QChar& c, std::ostream* out) {
    *out << '\'' << QString(c).toStdString() << '\'';
}
