#pragma once
// Definitions and images for the codec and record fill tests.
#include "programming/ParamCodec.h"
#include "programming/ParamDefinitions.h"

#include <QBuffer>
#include <QFile>
#include <QString>

#include <initializer_list>

#include <gtest/gtest.h>

namespace pollara::test {

struct DefLine {
    const char* Name;
    uint16_t Offset;
    uint8_t Size;
    uint8_t Flags;
};

// Definitions loaded from 37-byte records built by hand from the lines.
inline TParamDefinitions MakeDefinitions(std::initializer_list<DefLine> lines) {
    QByteArray file;
    for (const DefLine& line : lines) {
        const QByteArray name(line.Name);
        QByteArray record(37, '\0');
        record[0] = char(name.size());
        record.replace(1, name.size(), name);
        record[33] = char(line.Offset & 0xFF);
        record[34] = char(line.Offset >> 8);
        record[35] = char(line.Size);
        record[36] = char(line.Flags);
        file += record;
    }
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    TParamDefinitions defs;
    QString message;
    EXPECT_TRUE(defs.LoadParameterDefinitions(buffer, message)) << message.toStdString();
    return defs;
}

// The compiled definition file of a firmware version, as the build lays it beside the programs.
inline TParamDefinitions ShippedDefinitions(const QString& version) {
    TParamDefinitions defs;
    QString message;
    const QString path = QStringLiteral(POLLARA_BIN_DIR "/params.") + version;
    EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    if (QFile::exists(path)) {
        EXPECT_TRUE(defs.LoadParameterDefinitions(path, message));
    }
    return defs;
}

// Bytes written out in a test: Bytes({0x9C, 0xFF}).
inline QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int value : values)
        bytes += char(value);
    return bytes;
}

// A value as the unit stores it: little-endian two's complement, written here apart from the
// codec under test.
inline QByteArray LittleEndian(qint64 value, int size) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes += char((quint64(value) >> (8 * i)) & 0xFF);
    return bytes;
}

} // namespace pollara::test
