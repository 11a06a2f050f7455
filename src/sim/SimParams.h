#pragma once
// The settings a simulated display keeps in its SYSTEM and USERSETUP memory blocks, laid out
// by the same parameter definition files the program loads ("params.133": 37-byte records of
// name length, 32 name bytes, offset little-endian, size, flags 2 text / 4 fixed text).
// Numbers are written little-endian in two's complement, texts as their bytes.
#include <QByteArray>
#include <QString>

#include <vector>

namespace pollara::sim {

struct SimParamDef {
    QString Name;
    int Offset = 0;
    int Size = 0;
    int Flags = 0;
};

// "params.133" for the firmware text "1.3.3"; empty for a text that is not three numbers.
QString ParamsFileName(const QString& firmware);

// Reads a compiled definition file. False with the reason when it cannot be read.
bool ReadParamDefs(const QString& path, std::vector<SimParamDef>& defs, QString& error);

// Writes the settings a display of `type` (0 counting .. 6 production) starts with into the
// two blocks, by name: presets, initial value, factors, limits, number formats, the display
// list and the sub-display sizes. A parameter that reaches past its block is left out.
void LayOutSettings(int type, const QString& address, const std::vector<SimParamDef>& defs,
                    QByteArray& system, QByteArray& userSetup);

// Lays out the settings of a display in a unit's memory, its SYSTEM block at `systemAt` and
// its USERSETUP block at `userSetupAt`, from the definition file of `firmware` in `directory`.
// False, with the reason, when that file cannot be read (the memory is left as it was).
bool LayOutUnitMemory(int type, const QString& address, const QString& firmware,
                      const QString& directory, QByteArray& memory, int systemAt, int userSetupAt,
                      int blockSize, QString& error);

} // namespace pollara::sim
