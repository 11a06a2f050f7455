/*
 * Fills a simulated unit's SYSTEM and USERSETUP blocks with the settings its display type starts
 * with. SettingsOf lists them by name alone, and the definition file chosen by the firmware tells
 * where each name lies and how many bytes it has, so one list serves different memory layouts.
 * LayOutUnitMemory reads that file, works on copies of the two blocks and puts them back. A
 * setting the file does not name is left out, and bytes no setting covers keep their old content.
 */
#include "sim/SimParams.h"

#include <QFile>
#include <QRegularExpression>

#include <map>

namespace pollara::sim {

namespace {

constexpr int RecordSize = 37;
constexpr int MaxNameLength = 32;

// What a display starts with: numbers by name, and texts as their bytes.
struct Settings {
    std::map<QString, qint64> Numbers;
    std::map<QString, QByteArray> Texts;
};

// Takes ints so that bytes above 0x7F can be listed without a narrowing error; each keeps its low
// eight bits.
QByteArray Raw(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int value : values)
        bytes += char(value);
    return bytes;
}

// An unknown type gets the common part alone. Its display list and sub-display sizes are then
// empty texts, which Put writes as zero bytes.
Settings SettingsOf(int type, const QString& address) {
    Settings s;
    auto& n = s.Numbers;
    // Limits and factors every type carries; they fit the 3-byte numbers of the oldest units.
    n["USERSETUP_Reload"] = 0;
    n["USERSETUP_CounterScale1"] = 100;
    n["USERSETUP_CounterScale2"] = 100;
    n["USERSETUP_ProductionReload"] = 0;
    n["USERSETUP_ClockOffset"] = 0;
    for (const char* name : {"Reload", "LowPreset", "HighPreset"}) {
        n[QStringLiteral("SYSTEM_LL_") + name] = 0;
        n[QStringLiteral("SYSTEM_HL_") + name] = 999999;
    }
    n["SYSTEM_LL_ProductionReload"] = 1;
    n["SYSTEM_HL_ProductionReload"] = 999999;
    n["SYSTEM_LL_CounterScale1"] = 1;
    n["SYSTEM_HL_CounterScale1"] = 9999;
    n["SYSTEM_LL_CounterScale2"] = 1;
    n["SYSTEM_HL_CounterScale2"] = 9999;
    // In minutes, as the clock's offset of -60 for one hour shows: twelve hours either way.
    n["SYSTEM_LL_ClockOffset"] = -720;
    n["SYSTEM_HL_ClockOffset"] = 720;
    n["SYSTEM_PresetMode"] = 3; // both presets in use
    s.Texts["SYSTEM_UnitName"] = "Sim unit " + address.toLatin1();
    s.Texts["SYSTEM_Relay0Sequence"] = Raw({1, 2});
    s.Texts["SYSTEM_Relay1Sequence"] = Raw({2, 1});
    for (const char* mask :
         {"SYSTEM_ColorMask0", "SYSTEM_ColorMask1", "SYSTEM_ColorMask2", "SYSTEM_ColorMask3"})
        s.Texts[QLatin1String(mask)] = Raw({0x0F, 0x0F, 0x0F, 0x0F});

    auto& list = s.Texts["SYSTEM_DisplayList"];
    auto& sizes = s.Texts["SYSTEM_VirtualDisplaySize"]; // one size a nibble, low nibble first
    switch (type) {
    case 0: // counting, with a user-defined sub-display of 6 characters
        n["USERSETUP_LowPreset"] = 1500;
        n["USERSETUP_HighPreset"] = 5000;
        n["SYSTEM_CounterPrecision"] = 0x10;
        n["SYSTEM_CounterFieldSize"] = 0x06;
        list = Raw({0x01, 0xFF});
        sizes = Raw({0x64});
        break;
    case 1: // rate per minute, showing its down time as H:MM:SS
        n["USERSETUP_LowPreset"] = 300;
        n["USERSETUP_HighPreset"] = 1200;
        n["SYSTEM_RatePrecision"] = 0;
        n["SYSTEM_RateFieldSize"] = 0x05;
        n["SYSTEM_RateDisplayFactor"] = 1;
        n["SYSTEM_RateShowDownTime"] = 1;
        n["SYSTEM_TimerType"] = 5;
        list = Raw({0x03});
        sizes = Raw({0x05});
        break;
    case 2: // timer in minutes and seconds: presets in hundredths of a second
        // 9000 hundredths are 90 s or 1:30, and 30000 are 5:00.
        n["USERSETUP_LowPreset"] = 9000;
        n["USERSETUP_HighPreset"] = 30000;
        n["SYSTEM_TimerType"] = 4;
        n["SYSTEM_TimerPrecision0"] = 0;
        n["SYSTEM_TimerPrecision1"] = 0;
        n["SYSTEM_TimerFieldSize0"] = 2;
        n["SYSTEM_TimerFieldSize1"] = 2;
        list = Raw({0x01});
        sizes = Raw({0x04});
        break;
    case 3: // clock, an hour behind
        n["USERSETUP_ClockOffset"] = -60;
        list = Raw({0x05});
        sizes = Raw({0x06});
        break;
    case 4: // parallel input
        n["USERSETUP_LowPreset"] = 100;
        n["USERSETUP_HighPreset"] = 200;
        n["SYSTEM_ParallelPrecision"] = 0;
        n["SYSTEM_ParallelFieldSize"] = 0x06;
        list = Raw({0x0A});
        sizes = Raw({0x06});
        break;
    case 5: // analog on 0..5 V, one decimal
        n["USERSETUP_LowPreset"] = 2500;
        n["USERSETUP_HighPreset"] = 7500;
        n["SYSTEM_AnalogPrecision"] = 0x10;
        n["SYSTEM_AnalogFieldSize"] = 0x15;
        n["SYSTEM_AnalogRange"] = 4;
        n["SYSTEM_AnalogTopDisplay"] = 10000;
        n["SYSTEM_AnalogBottomDisplay"] = 0;
        list = Raw({0x07});
        sizes = Raw({0x05});
        break;
    case 6: // production: count, efficiency (the process variable) and average rate
        n["USERSETUP_LowPreset"] = 85000;
        n["USERSETUP_HighPreset"] = 100000;
        n["USERSETUP_ProductionReload"] = 3000;
        n["SYSTEM_CounterPrecision"] = 0;
        n["SYSTEM_CounterFieldSize"] = 0x06;
        n["SYSTEM_ProdMonPrecision"] = 0x20;
        n["SYSTEM_ProdMonFieldSize"] = 0x15;
        n["SYSTEM_ProcessVariableLocation"] = 1;
        list = Raw({0x02, 0x06, 0x0C});
        sizes = Raw({0x64, 0x06});
        break;
    default:
        break;
    }
    return s;
}

// Cuts a long value to the parameter's size and pads a short one with zeros, so no old bytes
// remain behind it. Writing past the end would lengthen the block, and putting it back would then
// shift the memory after it; such a parameter is skipped.
void Put(QByteArray& block, const SimParamDef& def, const QByteArray& bytes) {
    if (def.Offset + def.Size > block.size()) return;
    block.replace(def.Offset, def.Size, bytes.left(def.Size).leftJustified(def.Size, '\0'));
}

} // namespace

// Goes through numbers, so leading zeros vanish: "1.03.3" also gives "params.133". The caller has
// to test for the empty result.
QString ParamsFileName(const QString& firmware) {
    static const QRegularExpression version(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = version.match(firmware.trimmed());
    if (!match.hasMatch()) return {};
    return QStringLiteral("params.") + QString::number(match.captured(1).toInt()) +
           QString::number(match.captured(2).toInt()) + QString::number(match.captured(3).toInt());
}

bool ReadParamDefs(const QString& path, std::vector<SimParamDef>& defs, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // At most 1 MiB is read, which holds 28339 whole records; an incomplete record at the end is
    // ignored. An empty file succeeds with no definitions.
    const QByteArray bytes = file.read(1 << 20);
    defs.clear();
    for (qsizetype at = 0; at + RecordSize <= bytes.size(); at += RecordSize) {
        const auto byte = [&](int i) { return quint8(bytes[at + i]); };
        SimParamDef def;
        def.Name =
            QString::fromLatin1(bytes.constData() + at + 1, qMin<int>(byte(0), MaxNameLength));
        // The lambda's quint8 keeps bytes above 127 from turning negative: 0x2C and 0x01 give 44 +
        // 256 = 300.
        def.Offset = byte(33) | (byte(34) << 8);
        def.Size = byte(35);
        def.Flags = byte(36);
        defs.push_back(def);
    }
    return true;
}

// Walks the file's definitions and looks each one up in the settings, comparing names without
// regard to case. The name's prefix picks the block, and a name with neither prefix is passed
// over.
void LayOutSettings(int type, const QString& address, const std::vector<SimParamDef>& defs,
                    QByteArray& system, QByteArray& userSetup) {
    const Settings settings = SettingsOf(type, address);
    for (const SimParamDef& def : defs) {
        const QString upper = def.Name.toUpper();
        QByteArray& block = upper.startsWith(QLatin1String("SYSTEM")) ? system : userSetup;
        if (!upper.startsWith(QLatin1String("SYSTEM")) &&
            !upper.startsWith(QLatin1String("USERSETUP")))
            continue;
        for (const auto& [name, value] : settings.Numbers) {
            if (name.toUpper() != upper) continue;
            QByteArray bytes;
            // Lowest byte first: 85000 in three bytes is 08 4C 01, and -60 in two bytes is C4 FF.
            // A 64-bit shift by 64 or more is undefined, so bytes after the eighth are filled from
            // the sign instead.
            for (int i = 0; i < def.Size; ++i)
                bytes += char(i < 8 ? (quint64(value) >> (8 * i)) & 0xFF : (value < 0 ? 0xFF : 0));
            Put(block, def, bytes);
        }
        for (const auto& [name, text] : settings.Texts)
            if (name.toUpper() == upper) Put(block, def, text);
    }
}

// Everything that can fail comes before the first write to memory, which is why it is unchanged on
// false. Each block is handled as a copy of its own, so Put can check a parameter against the end
// of its block and not merely the end of the memory.
bool LayOutUnitMemory(int type, const QString& address, const QString& firmware,
                      const QString& directory, QByteArray& memory, int systemAt, int userSetupAt,
                      int blockSize, QString& error) {
    const QString file = ParamsFileName(firmware);
    std::vector<SimParamDef> defs;
    if (file.isEmpty()) {
        error = QStringLiteral("firmware \"%1\" is not a version").arg(firmware);
        return false;
    }
    if (!ReadParamDefs(directory + u'/' + file, defs, error)) return false;
    if (systemAt + blockSize > memory.size() || userSetupAt + blockSize > memory.size()) {
        error = QStringLiteral("the blocks do not fit the unit's memory");
        return false;
    }
    QByteArray system = memory.mid(systemAt, blockSize);
    QByteArray userSetup = memory.mid(userSetupAt, blockSize);
    LayOutSettings(type, address, defs, system, userSetup);
    memory.replace(systemAt, blockSize, system);
    memory.replace(userSetupAt, blockSize, userSetup);
    return true;
}

} // namespace pollara::sim
