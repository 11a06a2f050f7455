/*
 * Writes sheet rows and column formats as text and parses them back. A cell's length stands before
 * its text, so the text may contain digits, colons or asterisks without escaping: a bold row with
 * one bold cell "a:b" becomes "*S3:a:b". The decoders check what they read and give no value for
 * malformed input, never a partly filled result.
 */
#include "export/JournalCodec.h"

#include <QStringList>

#include <cmath>

namespace pollara {

namespace {

QChar KindLetter(const TCell& cell) {
    const QChar letter = cell.Kind == TCellKind::Date   ? u'd'
                         : cell.Kind == TCellKind::Time ? u't'
                                                        : u's';
    return cell.Bold ? letter.toUpper() : letter;
}

// The number at `at` up to `end`; moves `at` past it.
std::optional<qsizetype> ReadLength(QStringView text, qsizetype& at) {
    qsizetype value = 0;
    const qsizetype start = at;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
        value = value * 10 + (text[at].unicode() - u'0');
        // A length beyond the whole text cannot be right, and giving up here keeps a long run of
        // digits from overflowing the value.
        if (value > text.size()) return std::nullopt;
        ++at;
    }
    // At least one digit and the colon are required; an empty cell still has both, as "s0:".
    if (at == start || at >= text.size() || text[at] != u':') return std::nullopt;
    ++at;
    return value;
}

} // namespace

QString EncodeRow(const TSheetRow& row) {
    QString out;
    if (row.Bold) out += u'*';
    for (const TCell& cell : row.Cells) {
        // 17 significant digits bring a double back exactly. The shown text of a date or time is
        // not kept, so such a cell decodes with its serial number and an empty Text.
        const QString payload =
            cell.Kind == TCellKind::Text ? cell.Text : QString::number(cell.Serial, 'g', 17);
        out += KindLetter(cell) + QString::number(payload.size()) + u':' + payload;
    }
    return out;
}

std::optional<TSheetRow> DecodeRow(QStringView text) {
    TSheetRow row;
    qsizetype at = 0;
    if (text.startsWith(u'*')) {
        row.Bold = true;
        at = 1;
    }
    while (at < text.size()) {
        const QChar letter = text[at++];
        TCell cell;
        cell.Bold = letter.isUpper();
        switch (letter.toLower().unicode()) {
        case u's':
            cell.Kind = TCellKind::Text;
            break;
        case u'd':
            cell.Kind = TCellKind::Date;
            break;
        case u't':
            cell.Kind = TCellKind::Time;
            break;
        default:
            return std::nullopt;
        }
        const std::optional<qsizetype> length = ReadLength(text, at);
        if (!length || at + *length > text.size()) return std::nullopt;
        const QStringView payload = text.mid(at, *length);
        at += *length;
        if (cell.Kind == TCellKind::Text) {
            cell.Text = payload.toString();
        } else {
            bool ok = false;
            cell.Serial = payload.toDouble(&ok);
            if (!ok || !std::isfinite(cell.Serial)) return std::nullopt;
        }
        if (row.Cells.size() >= size_t(kMaxSheetColumns)) return std::nullopt;
        row.Cells.push_back(std::move(cell));
    }
    return row;
}

QString EncodeColumns(const std::map<int, TColumnFormat>& columns) {
    QString out;
    for (const auto& [column, format] : columns)
        out += QString::number(column) + u':' + QString::number(format.Width, 'g', 17) + u':' +
               QString::number(format.FontSize, 'g', 17) + u';';
    return out;
}

std::optional<std::map<int, TColumnFormat>> DecodeColumns(QStringView text) {
    std::map<int, TColumnFormat> columns;
    // Skipping empty parts drops the one after the last semicolon; an empty text therefore gives
    // an empty map, not a failure.
    for (QStringView entry : text.split(u';', Qt::SkipEmptyParts)) {
        const auto parts = entry.split(u':');
        if (parts.size() != 3) return std::nullopt;
        bool ok[3] = {};
        const int column = parts[0].toInt(&ok[0]);
        TColumnFormat format{parts[1].toDouble(&ok[1]), parts[2].toDouble(&ok[2])};
        if (!ok[0] || !ok[1] || !ok[2] || column < 1 || column > kMaxSheetColumns ||
            !std::isfinite(format.Width) || !std::isfinite(format.FontSize) || format.Width < 0 ||
            format.Width > 255 || format.FontSize < 0 || format.FontSize > 409)
            return std::nullopt;
        // If a column is listed twice, the later entry wins.
        columns[column] = format;
    }
    return columns;
}

} // namespace pollara
