#pragma once
// The single-byte Windows-1252 code page: the environment file is stored in it, and the
// message displays are sent their texts in it.
#include <QByteArray>
#include <QString>

namespace pollara {

// Every byte maps to one character. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same value, so
// they survive a round trip.
QString DecodeCp1252(const QByteArray& bytes);

// Characters the code page cannot hold are written as "?" (one per character, also for
// characters outside the basic plane).
QByteArray EncodeCp1252(QStringView text);
// The same, appended to bytes.
void AppendCp1252(QByteArray& bytes, QStringView text);
// The first character of the text that the code page cannot hold (a pair of surrogates as
// one character); empty when it holds them all.
QString FirstCharNotInCp1252(QStringView text);
// The refusal of a text typed or given for `what` ("display name") when the code page cannot
// hold one of its characters (it would be kept or sent as "?"); empty when it holds them all.
QString Cp1252Refusal(const QString& what, QStringView text);

} // namespace pollara
