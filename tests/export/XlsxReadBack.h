/*
 * Turns a workbook into maps of cells that a test can question. ReadXlsx fetches the parts by
 * running unzip, finds the sheet parts through their relation ids, and loads shared strings and
 * cell formats before the sheets, because cells refer to both by index. ReadWorkbook then looks up
 * a cell's text, font or number format by row and column, and FormatSerial renders dates and times
 * as a spreadsheet would show them. A failed read sets Error, and sheets read before the failure
 * remain in the result.
 */
#pragma once
// Reads a saved .xlsx back without the program's own code: the archive is opened with the
// unzip program and the workbook, sheet, string and style XML parts are parsed here.
#include <QDateTime>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace pollara::test {

struct ReadCell {
    // For a number this is the stored digits, such as 46371.5; Shown turns them into a date or
    // time.
    QString Text;
    bool Number = false; // stored as a number, not as text
    int Style = 0;       // index into the cell formats
};

struct ReadSheet {
    QString Name;
    // Sorted by row before column, which is why LastRow can take the last key.
    std::map<std::pair<int, int>, ReadCell> Cells; // (row, column), one-based
    std::map<int, double> ColumnWidths;            // by column, one-based

    // Empty for a missing cell and for a blank one alike; Has tells them apart.
    QString Text(int row, int column) const {
        const auto found = Cells.find({row, column});
        return found == Cells.end() ? QString() : found->second.Text;
    }
    bool Has(int row, int column) const { return Cells.count({row, column}) > 0; }
    bool IsNumber(int row, int column) const {
        const auto found = Cells.find({row, column});
        return found != Cells.end() && found->second.Number;
    }
    // The highest row with a cell; 0 when none.
    int LastRow() const { return Cells.empty() ? 0 : Cells.rbegin()->first.first; }
};

struct ReadFont {
    bool Bold = false;
    double Size = 0;
};

namespace detail {
// The text a spreadsheet shows for `serial` through a date or time number format: the format
// letters the export uses (y, m, d, h, s, AM/PM, quoted and escaped literals).
inline QString FormatSerial(double serial, const QString& format) {
    // Serials count days from this date: 46371.5 is noon on 15 December 2026. UTC keeps daylight
    // saving from shifting the time.
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc());
    // Rounded, not cut: 10:00 stored as 0.4166666666 is just under 36000000 ms, and cutting would
    // show 9:59:59.
    const QDateTime when = epoch.addMSecs(qint64(std::llround(serial * 86400000.0)));
    // Looked up in advance, because the hour usually stands before the AM/PM mark and is written
    // first.
    const bool twelveHour = format.contains("AM/PM", Qt::CaseInsensitive);
    QString out;
    bool afterHour = false; // an "m" after hours (or before seconds) is the minute
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        // Quoted text is copied as it stands, so letters in it are not taken for date codes.
        if (c == u'"') {
            const qsizetype end = format.indexOf(u'"', i + 1);
            out += format.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (c == u'\\') {
            // A backslash at the very end adds nothing, and the step of two ends the loop.
            out += format.mid(i + 1, 1);
            i += 2;
            continue;
        }
        // Tested before the letter runs, or the M would be read as a month or minute. The case of
        // the first letter decides between "AM" and "am".
        if (format.mid(i, 5).compare("AM/PM", Qt::CaseInsensitive) == 0) {
            const QString half = when.time().hour() < 12 ? "AM" : "PM";
            out += format[i].isUpper() ? half : half.toLower();
            i += 5;
            continue;
        }
        // A run of one letter is a single code, whatever its case: "yyyy" is one code of length 4.
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run].toLower() == c.toLower())
            ++run;
        const QChar l = c.toLower();
        auto pad = [](int value, qsizetype width) {
            // One letter gives 5 as "5", two or more give "05"; a value of two digits is not
            // shortened.
            return QString::number(value).rightJustified(width >= 2 ? 2 : 1, u'0');
        };
        if (l == u'y') {
            // Three or more letters give 2026, fewer give 26.
            out +=
                run >= 3 ? QString::number(when.date().year()) : pad(when.date().year() % 100, 2);
        } else if (l == u'd') {
            out += run >= 4   ? QLocale::c().dayName(when.date().dayOfWeek())
                   : run == 3 ? QLocale::c().dayName(when.date().dayOfWeek(), QLocale::ShortFormat)
                              : pad(when.date().day(), run);
        } else if (l == u'h') {
            int hour = when.time().hour();
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
            out += pad(hour, run);
            afterHour = true;
        } else if (l == u's') {
            out += pad(when.time().second(), run);
        } else if (l == u'm') {
            // Catches minutes without an hour in front, as in "mm:ss", where the rest starts with
            // ":s".
            const QString rest = format.mid(i + run).trimmed();
            const bool minute = afterHour || rest.startsWith(":s") || rest.startsWith(":S");
            if (minute)
                out += pad(when.time().minute(), run);
            else
                out += run >= 4 ? QLocale::c().monthName(when.date().month())
                       : run == 3
                           ? QLocale::c().monthName(when.date().month(), QLocale::ShortFormat)
                           : pad(when.date().month(), run);
            // Just the first m after the hour is a minute: in "h:mm d/m" the last m is the month
            // again.
            afterHour = false;
        } else {
            out += QString(run, c);
        }
        i += run;
    }
    return out;
}
} // namespace detail

// The two format lists run in parallel, and a cell's Style indexes both. A missing cell is treated
// as style 0, and a style past the end gives an empty format or a default font.
struct ReadWorkbook {
    QString Error; // empty when the file was read
    std::vector<ReadSheet> Sheets;
    std::vector<ReadFont> CellFonts;        // the font of each cell format
    std::vector<QString> CellNumberFormats; // the number format code of each cell format

    QString NumberFormat(const ReadSheet& sheet, int row, int column) const {
        const auto found = sheet.Cells.find({row, column});
        const int style = found == sheet.Cells.end() ? 0 : found->second.Style;
        return style < int(CellNumberFormats.size()) ? CellNumberFormats[size_t(style)] : QString();
    }
    // What the cell shows: a number through its date or time format, else its text.
    QString Shown(const ReadSheet& sheet, int row, int column) const {
        // A number whose format has no code in the workbook is returned as stored. Other numbers
        // are read as date serials, so this suits date and time cells.
        const QString format = NumberFormat(sheet, row, column);
        if (!sheet.IsNumber(row, column) || format.isEmpty()) return sheet.Text(row, column);
        return detail::FormatSerial(sheet.Text(row, column).toDouble(), format);
    }

    // The pointer leads into Sheets, so the workbook must outlive it and the list must not change.
    // It is null when no sheet has exactly this name.
    const ReadSheet* Sheet(const QString& name) const {
        for (const ReadSheet& sheet : Sheets)
            if (sheet.Name == name) return &sheet;
        return nullptr;
    }
    ReadFont Font(const ReadSheet& sheet, int row, int column) const {
        const auto found = sheet.Cells.find({row, column});
        const int style = found == sheet.Cells.end() ? 0 : found->second.Style;
        return style < int(CellFonts.size()) ? CellFonts[size_t(style)] : ReadFont{};
    }
};

// Whether the archive's every member is intact ("unzip -t").
inline bool ArchiveIntact(const QString& path, QString* report = nullptr) {
    // The result is also false when unzip cannot be started or takes longer than 60 seconds. The
    // report is filled either way, with both output streams.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
    const bool finished = unzip.waitForFinished(60000);
    if (report)
        *report =
            QString::fromLocal8Bit(unzip.readAllStandardOutput() + unzip.readAllStandardError());
    // The exit code means something just after a normal exit, so that is tested first.
    return finished && unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0;
}

namespace detail {

// Sends one member's bytes to standard output. On failure, including a member the archive lacks,
// the caller's bytes stay untouched, so optional parts remain empty.
inline bool Member(const QString& archive, const QString& member, QByteArray& bytes) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    if (!unzip.waitForFinished(60000) || unzip.exitStatus() != QProcess::NormalExit ||
        unzip.exitCode() != 0)
        return false;
    bytes = unzip.readAllStandardOutput();
    return true;
}

// "AB12" -> (12, 28).
inline std::pair<int, int> CellReference(const QString& reference) {
    // Letters are digits of base 26 with A as 1: for "AB", A gives 1, then 1 * 26 + 2 = 28. The
    // rest is the row.
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && reference[i].isLetter(); ++i)
        column = column * 26 + (reference[i].toUpper().unicode() - 'A' + 1);
    return {reference.mid(i).toInt(), column};
}

// The text of an <si> or <is> element (the reader stands on its start): every <t> inside it.
inline QString InlineText(QXmlStreamReader& xml) {
    QString text;
    // Depth counts the open elements, starting with the one the reader stands on. readElementText
    // also consumes the closing tag of <t>, so that branch leaves the depth alone. Rich text split
    // into runs "ab" and "cd" comes back as "abcd"; broken XML ends the loop early.
    for (int depth = 1; depth > 0 && !xml.atEnd();) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("t"))
                text += xml.readElementText();
            else
                ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return text;
}

} // namespace detail

inline ReadWorkbook ReadXlsx(const QString& path) {
    ReadWorkbook book;
    QByteArray workbookXml, relations, strings, styles;
    // Without these two parts no sheet can be located, so their absence is an error, unlike that
    // of the strings and styles.
    if (!detail::Member(path, "xl/workbook.xml", workbookXml) ||
        !detail::Member(path, "xl/_rels/workbook.xml.rels", relations)) {
        book.Error = QStringLiteral("not a workbook archive: ") + path;
        return book;
    }
    detail::Member(path, "xl/sharedStrings.xml", strings); // absent when every text is inline
    // If the part is absent, the loop over it ends at once and the format lists stay empty.
    detail::Member(path, "xl/styles.xml", styles);

    QMap<QString, QString> targets; // relation id -> part
    for (QXmlStreamReader xml(relations); !xml.atEnd();)
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("Relationship"))
            targets[xml.attributes().value("Id").toString()] =
                xml.attributes().value("Target").toString();

    QStringList shared;
    for (QXmlStreamReader xml(strings); !xml.atEnd();)
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("si"))
            shared << detail::InlineText(xml);

    std::vector<ReadFont> fonts;
    std::map<int, QString> numberFormats; // by id: the workbook's own formats
    // The styles part holds <font> and <xf> in other sections too. Counting those would shift the
    // indexes that cells use, so entries are taken just inside <fonts> and <cellXfs>.
    bool inFonts = false, inCellFormats = false;
    for (QXmlStreamReader xml(styles); !xml.atEnd();) {
        const auto token = xml.readNext();
        const auto name = xml.name();
        if (token == QXmlStreamReader::StartElement) {
            if (name == QLatin1String("fonts"))
                inFonts = true;
            else if (name == QLatin1String("cellXfs"))
                inCellFormats = true;
            else if (inFonts && name == QLatin1String("font"))
                fonts.emplace_back();
            else if (inFonts && name == QLatin1String("b"))
                fonts.back().Bold = true;
            else if (inFonts && name == QLatin1String("sz"))
                fonts.back().Size = xml.attributes().value("val").toDouble();
            else if (name == QLatin1String("numFmt"))
                numberFormats[xml.attributes().value("numFmtId").toInt()] =
                    xml.attributes().value("formatCode").toString();
            else if (inCellFormats && name == QLatin1String("xf")) {
                // Fonts and number formats come before <cellXfs> in the styles part, so both can
                // be resolved here.
                const int font = xml.attributes().value("fontId").toInt();
                book.CellFonts.push_back(font < int(fonts.size()) ? fonts[size_t(font)]
                                                                  : ReadFont{});
                const int format = xml.attributes().value("numFmtId").toInt();
                // Built-in formats have an id but no code in the file, and they get an empty
                // string that keeps the lists parallel.
                book.CellNumberFormats.push_back(numberFormats.count(format) ? numberFormats[format]
                                                                             : QString());
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (name == QLatin1String("fonts"))
                inFonts = false;
            else if (name == QLatin1String("cellXfs"))
                inCellFormats = false;
        }
    }

    // Sheets are collected in the order in which the workbook lists them.
    for (QXmlStreamReader xml(workbookXml); !xml.atEnd();) {
        if (xml.readNext() != QXmlStreamReader::StartElement ||
            xml.name() != QLatin1String("sheet"))
            continue;
        ReadSheet sheet;
        sheet.Name = xml.attributes().value("name").toString();
        // Targets are taken relative to xl/: "worksheets/sheet1.xml" becomes
        // "xl/worksheets/sheet1.xml".
        const QString part =
            QStringLiteral("xl/") + targets.value(xml.attributes().value("r:id").toString());
        QByteArray sheetXml;
        if (!detail::Member(path, part, sheetXml)) {
            book.Error = QStringLiteral("missing sheet part ") + part;
            return book;
        }
        QXmlStreamReader cells(sheetXml);
        while (!cells.atEnd()) {
            if (cells.readNext() != QXmlStreamReader::StartElement) continue;
            if (cells.name() == QLatin1String("col")) {
                const auto a = cells.attributes();
                // One <col> covers a range: min 2 and max 4 set the width of columns 2, 3 and 4.
                for (int c = a.value("min").toInt(); c <= a.value("max").toInt(); ++c)
                    sheet.ColumnWidths[c] = a.value("width").toDouble();
                continue;
            }
            if (cells.name() != QLatin1String("c")) continue;
            const auto a = cells.attributes();
            const auto at = detail::CellReference(a.value("r").toString());
            const QString type = a.value("t").toString();
            ReadCell cell;
            cell.Style = a.value("s").toInt();
            // A cell without a type is a number by default in this format.
            cell.Number = type.isEmpty() || type == QLatin1String("n");
            bool hasValue = false;
            // Ends at the cell's closing tag. Other children, such as a formula, must be skipped
            // whole, or their own closing tag would end the loop before the value is read.
            while (cells.readNextStartElement()) {
                if (cells.name() == QLatin1String("v")) {
                    const QString v = cells.readElementText();
                    // Type "s" stores an index into the shared strings, and an index out of range
                    // gives an empty text. Other types keep the value as written.
                    cell.Text = type == QLatin1String("s") ? shared.value(v.toInt()) : v;
                    hasValue = true;
                } else if (cells.name() == QLatin1String("is")) {
                    cell.Text = detail::InlineText(cells);
                    hasValue = true;
                } else {
                    cells.skipCurrentElement();
                }
            }
            // Without this a cell with no type and no value would pass for a number.
            if (!hasValue) cell.Number = false; // a blank cell that only carries a format
            sheet.Cells[at] = cell;
        }
        // Broken XML ends the loop just as the end of the data does, so without this check a
        // truncated sheet would look like a short one.
        if (cells.hasError()) {
            book.Error =
                QStringLiteral("bad XML in ") + part + QStringLiteral(": ") + cells.errorString();
            return book;
        }
        book.Sheets.push_back(std::move(sheet));
    }
    return book;
}

} // namespace pollara::test
