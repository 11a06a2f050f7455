#pragma once
// The files of the web page, built into the program: the page, its script and style, and the
// plotting library with its licence. Nothing is fetched from anywhere else.
#include <QByteArray>
#include <QString>

#include <optional>

namespace pollara {

struct TWebAsset {
    const char* Type; // its Content-Type
    QByteArray Bytes;
};

// The file served at `path` ("/" is the page); none for anything else.
std::optional<TWebAsset> FindWebAsset(const QString& path);

} // namespace pollara
