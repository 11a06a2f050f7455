#pragma once
// How the web page is served: whether it is, where it listens, and the file its token comes
// from. The environment keeps them in a section of their own, written only
// when a setting differs from its default. The token itself is never kept: it comes from the
// file named here or from POLLARA_HTTP_TOKEN when the server starts.
#include <QString>

namespace pollara {

class TIniFile;

inline constexpr int kWebDefaultPort = 8080;
inline const QString kWebDefaultAddress = QStringLiteral("127.0.0.1");

struct TWebSettings {
    bool Enabled = false;
    QString Address = kWebDefaultAddress;
    int Port = kWebDefaultPort;
    QString TokenFile; // empty: POLLARA_HTTP_TOKEN (or none)

    bool operator==(const TWebSettings&) const = default;
};

// "Web": the environment file's section.
QString WebSectionName();
void ReadWebSettings(const TIniFile& ini, TWebSettings& settings);
// Adds the section with only the keys that differ from their defaults; nothing at all when
// every setting is the default, so a default environment file stays as it was.
void WriteWebSettings(const TWebSettings& settings, TIniFile& ini);

} // namespace pollara
