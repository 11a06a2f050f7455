/*
 * Loads and saves the web page's settings in a section of their own. Both directions use a
 * default-constructed TWebSettings, as the fallback when reading and as the measure of what to
 * leave out when writing.
 */
#include "storage/WebAccessSettings.h"

#include "storage/IniFile.h"

#include <utility>

namespace pollara {

QString WebSectionName() {
    return QStringLiteral("Web");
}

void ReadWebSettings(const TIniFile& ini, TWebSettings& settings) {
    const TWebSettings defaults;
    const TIniSection& section = ini.Section(WebSectionName());
    settings.Enabled = section.ReadBool(u"Enabled", defaults.Enabled);
    settings.Address = section.ReadString(u"Address", defaults.Address);
    settings.Port = section.ReadInteger(u"Port", defaults.Port);
    // An out-of-range port such as 70000 becomes the default 8080, while 0 is kept.
    if (settings.Port < 0 || settings.Port > 65535) settings.Port = defaults.Port;
    settings.TokenFile = section.ReadString(u"TokenFile", defaults.TokenFile);
}

void WriteWebSettings(const TWebSettings& settings, TIniFile& ini) {
    const TWebSettings defaults;
    // Leaving before AddSection keeps a default file free of an empty section.
    if (settings == defaults) return;
    TIniSection& section = ini.AddSection(WebSectionName());
    if (settings.Enabled != defaults.Enabled) section.WriteBool(u"Enabled", settings.Enabled);
    if (settings.Port != defaults.Port) section.WriteInteger(u"Port", settings.Port);
    // A new text setting needs a row here and a line in ReadWebSettings with the same key.
    const std::pair<const char16_t*, QString TWebSettings::*> texts[] = {
        {u"Address", &TWebSettings::Address},
        {u"TokenFile", &TWebSettings::TokenFile},
    };
    for (const auto& [key, field] : texts)
        if (settings.*field != defaults.*field)
            section.WriteString(QStringView(key), settings.*field);
}

} // namespace pollara
