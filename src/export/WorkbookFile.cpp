#include "export/WorkbookFile.h"

#include "model/DateTime.h"
#include "storage/DiskFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace pollara {

namespace {

// The longest text a cell holds.
constexpr int kMaxCellText = 32767;

QString LibraryError(lxw_error error) {
    return QString::fromUtf8(lxw_strerror(error));
}

// The formats of one workbook, made once for each mix of bold, font size and kind of cell.
class FormatCache {
  public:
    explicit FormatCache(lxw_workbook* book)
        : m_book(book), m_dateFormat(SpreadsheetNumberFormat(SystemShortDateFormat()).toUtf8()),
          m_timeFormat(SpreadsheetNumberFormat(SystemLongTimeFormat()).toUtf8()) {}
    lxw_format* Get(bool bold, double size, TCellKind kind = TCellKind::Text) {
        if (!bold && size <= 0 && kind == TCellKind::Text) return nullptr;
        const auto key = std::make_tuple(bold, size, kind);
        auto found = m_formats.find(key);
        if (found != m_formats.end()) return found->second;
        lxw_format* format = workbook_add_format(m_book);
        if (bold) format_set_bold(format);
        if (size > 0) format_set_font_size(format, size);
        if (kind == TCellKind::Date) format_set_num_format(format, m_dateFormat.constData());
        if (kind == TCellKind::Time) format_set_num_format(format, m_timeFormat.constData());
        m_formats.emplace(key, format);
        return format;
    }

  private:
    lxw_workbook* m_book;
    QByteArray m_dateFormat;
    QByteArray m_timeFormat;
    std::map<std::tuple<bool, double, TCellKind>, lxw_format*> m_formats;
};

// Writes one sheet's rows as the source hands them over, in row order: the library writes
// each row out as it comes (constant memory), so a sheet of a million rows costs no more
// memory than one of a hundred.
class SheetWriter {
  public:
    SheetWriter(lxw_worksheet* sheet, FormatCache& formats) : m_sheet(sheet), m_formats(formats) {}

    bool Columns(const std::map<int, TColumnFormat>& columns, QString& error) {
        for (const auto& [column, format] : columns) {
            const double width = format.Width > 0 ? format.Width : LXW_DEF_COL_WIDTH;
            const lxw_error result =
                worksheet_set_column(m_sheet, lxw_col_t(column - 1), lxw_col_t(column - 1), width,
                                     m_formats.Get(false, format.FontSize));
            if (result != LXW_NO_ERROR) {
                error = LibraryError(result);
                return false;
            }
            // Font sizes by column, looked up once per column rather than per cell.
            if (int(m_columnSizes.size()) < column) m_columnSizes.resize(size_t(column), 0);
            m_columnSizes[size_t(column - 1)] = format.FontSize;
        }
        return true;
    }

    // `number` is one-based.
    bool Row(int number, const TSheetRow& row, QString& error) {
        const auto rowIndex = lxw_row_t(number - 1);
        if (row.Bold)
            worksheet_set_row(m_sheet, rowIndex, LXW_DEF_ROW_HEIGHT, m_formats.Get(true, 0));
        for (size_t c = 0; c < row.Cells.size(); ++c) {
            const TCell& cell = row.Cells[c];
            const bool bold = cell.Bold || row.Bold;
            const bool typed = cell.Kind != TCellKind::Text;
            if (cell.Text.isEmpty() && !bold && !typed) continue;
            const double size = c < m_columnSizes.size() ? m_columnSizes[c] : 0;
            lxw_format* format = m_formats.Get(bold, size, cell.Kind);
            const auto columnIndex = lxw_col_t(c);
            lxw_error result;
            if (typed)
                result =
                    worksheet_write_number(m_sheet, rowIndex, columnIndex, cell.Serial, format);
            else if (cell.Text.isEmpty())
                result = worksheet_write_blank(m_sheet, rowIndex, columnIndex, format);
            else if (IsPlainDecimalNumber(cell.Text))
                result = worksheet_write_number(m_sheet, rowIndex, columnIndex,
                                                cell.Text.toDouble(), format);
            else
                result = worksheet_write_string(m_sheet, rowIndex, columnIndex,
                                                cell.Text.left(kMaxCellText).toUtf8().constData(),
                                                format);
            if (result != LXW_NO_ERROR) {
                error = LibraryError(result);
                return false;
            }
        }
        return true;
    }

  private:
    lxw_worksheet* m_sheet;
    FormatCache& m_formats;
    std::vector<double> m_columnSizes;
};

// A workbook kept in memory, handed over as a source.
class SnapshotSource : public TWorkbookSource {
  public:
    explicit SnapshotSource(const TWorkbookSnapshot& workbook) : m_workbook(workbook) {}
    int SheetCount() override { return int(m_workbook.Sheets.size()); }
    bool Sheet(int index, QString& name, std::map<int, TColumnFormat>& columns, QString&) override {
        name = m_workbook.Sheets[size_t(index)].Name;
        columns = m_workbook.Sheets[size_t(index)].Columns;
        return true;
    }
    bool Rows(int index, const std::function<bool(int, const TSheetRow&)>& each,
              QString&) override {
        const auto& rows = m_workbook.Sheets[size_t(index)].Rows;
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r] && !each(int(r) + 1, *rows[r])) return false;
        return true;
    }

  private:
    const TWorkbookSnapshot& m_workbook;
};

// Writes the whole workbook to `path` (which it replaces).
bool WriteWorkbook(TWorkbookSource& source, const QString& path, QString& error) {
    const QByteArray fileName = QFile::encodeName(path);
    // Rows go out in order, so the library can write each row as it comes instead of
    // keeping the whole workbook a second time.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(fileName.constData(), &options);
    if (!book) {
        error = QStringLiteral("The workbook could not be created.");
        return false;
    }
    FormatCache formats(book);
    bool written = true;
    const int count = source.SheetCount();
    for (int index = 0; index < count && written; ++index) {
        QString name;
        std::map<int, TColumnFormat> columns;
        if (!source.Sheet(index, name, columns, error)) {
            written = false;
            break;
        }
        lxw_worksheet* sheet = workbook_add_worksheet(book, name.toUtf8().constData());
        if (!sheet) {
            error = QStringLiteral("The sheet \"%1\" could not be added.").arg(name);
            written = false;
            break;
        }
        SheetWriter writer(sheet, formats);
        if (!writer.Columns(columns, error)) {
            written = false;
            break;
        }
        QString rowError;
        const bool rows = source.Rows(
            index,
            [&](int number, const TSheetRow& row) { return writer.Row(number, row, rowError); },
            error);
        if (!rows || !rowError.isEmpty()) {
            if (!rowError.isEmpty()) error = rowError;
            written = false;
        }
    }
    if (count == 0) workbook_add_worksheet(book, nullptr);
    // Closing writes the file; it also frees the workbook after a failure above.
    const lxw_error closed = workbook_close(book);
    if (written && closed != LXW_NO_ERROR) {
        error = LibraryError(closed);
        written = false;
    }
    return written;
}

// The temporary files of this workbook's earlier saves that ended before their rename (the
// process was killed): only this saver writes them, so none is in use.
void RemoveLeftoverSaves(const QDir& folder, const QString& fileName) {
    const QString pattern =
        QRegularExpression::escape(fileName) + QStringLiteral("\\.[^.]{6}\\.tmp");
    const QRegularExpression leftover(QRegularExpression::anchoredPattern(pattern));
    for (const QString& name : folder.entryList({fileName + QStringLiteral(".*.tmp")}, QDir::Files))
        if (leftover.match(name).hasMatch()) QFile::remove(folder.filePath(name));
}

} // namespace

QString SpreadsheetNumberFormat(const QString& format) {
    // Characters the spreadsheet shows as they are; any other literal gets a backslash.
    static const QString plain = QStringLiteral("$-+/():!^&'~{}<>= ,.");
    QString out;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            // A quoted literal; two quotes in a row are one quote.
            const qsizetype end = format.indexOf(u'\'', i + 1);
            const QString literal = format.mid(i + 1, end < 0 ? -1 : end - i - 1);
            out += literal.isEmpty() ? QStringLiteral("\\'")
                                     : u'"' + QString(literal).remove(u'"') + u'"';
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        if (format.mid(i, 2).compare(QLatin1String("ap"), Qt::CaseInsensitive) == 0 || c == u'A' ||
            c == u'a') {
            out += c.isUpper() ? QStringLiteral("AM/PM") : QStringLiteral("am/pm");
            i += format.mid(i, 2).compare(QLatin1String("ap"), Qt::CaseInsensitive) == 0 ? 2 : 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        i += run;
        if (QStringLiteral("dyhms").contains(c))
            out += QString(run, c);
        else if (c == u'M' || c == u'H') // the month; hours of the 24-hour clock
            out += QString(run, c.toLower());
        else if (c == u'z')
            out += QString(run >= 3 ? 3 : 1, u'0');
        else if (plain.contains(c))
            out += QString(run, c);
        else
            for (qsizetype k = 0; k < run; ++k)
                out += u'\\' + QString(c);
    }
    return out;
}

bool SaveSheetsWorkbook(const std::vector<TPlainSheet>& sheets, const QString& path,
                        QString& error) {
    TWorkbookSnapshot workbook;
    for (const TPlainSheet& plain : sheets) {
        TSheetData data;
        data.Name = plain.Name;
        auto headings = std::make_shared<TSheetRow>();
        headings->Bold = true;
        for (const QString& heading : plain.Headings)
            headings->Cells.push_back({heading});
        data.Rows.push_back(std::move(headings));
        for (const auto& cells : plain.Rows)
            data.Rows.push_back(std::make_shared<const TSheetRow>(TSheetRow{cells, false}));
        workbook.Sheets.push_back(std::move(data));
    }
    return SaveWorkbookFile(workbook, path, error);
}

bool SaveWorkbookFile(const TWorkbookSnapshot& workbook, const QString& path, QString& error) {
    SnapshotSource source(workbook);
    return SaveWorkbookFile(source, path, error);
}

bool SaveWorkbookFile(TWorkbookSource& source, const QString& path, QString& error) {
    const QFileInfo target(path);
    QDir folder = target.absoluteDir();
    if (!folder.exists() && !folder.mkpath(QStringLiteral("."))) {
        error = QStringLiteral("The folder ") + QDir::toNativeSeparators(folder.path()) +
                QStringLiteral(" could not be created.");
        return false;
    }
    RemoveLeftoverSaves(folder, target.fileName());
    // A unique temporary name in the same folder, so the rename stays on one file system.
    QTemporaryFile temporary(folder.filePath(target.fileName() + QStringLiteral(".XXXXXX.tmp")));
    if (!temporary.open()) {
        error = QStringLiteral("The file ") + QDir::toNativeSeparators(path) +
                QStringLiteral(" could not be written: ") + temporary.errorString();
        return false;
    }
    const QString temporaryPath = temporary.fileName();
    temporary.close();
    if (!WriteWorkbook(source, temporaryPath, error)) return false;
    // The temporary file is private; the workbook keeps the access its old file had.
    QFile::setPermissions(temporaryPath, target.exists() ? target.permissions()
                                                         : QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ReadGroup | QFile::ReadOther);
    // The bytes are on the disk before the rename makes them the workbook.
    if (!FlushFileToDisk(temporaryPath)) {
        error = QStringLiteral("The file ") + QDir::toNativeSeparators(path) +
                QStringLiteral(" could not be written to the disk.");
        return false;
    }
    // The old workbook is replaced in one step; QFile::rename would refuse to.
    QString reason;
    if (!ReplaceFileWith(temporaryPath, path, reason)) {
        error = QStringLiteral("The file ") + QDir::toNativeSeparators(path) +
                QStringLiteral(" could not be replaced: ") + reason;
        return false;
    }
    temporary.setAutoRemove(false);
    // The rename itself is on the disk before the save counts as done: a rename lost in a
    // power cut would otherwise never be redone.
    if (!FlushFolderToDisk(folder.absolutePath())) {
        error = QStringLiteral("The folder ") + QDir::toNativeSeparators(folder.absolutePath()) +
                QStringLiteral(" could not be written to the disk.");
        return false;
    }
    return true;
}

TWorkbookSaver::TWorkbookSaver() : m_thread([this] { Run(); }) {}

TWorkbookSaver::~TWorkbookSaver() {
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void TWorkbookSaver::SaveLater(const QString& path, TSaveWork work, const QString& failurePrefix) {
    {
        std::lock_guard lock(m_lock);
        Job job{path, std::move(work), failurePrefix, {}, {}};
        auto same = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const Job& waiting) {
            return !waiting.Task && waiting.Path == path;
        });
        if (same != m_waiting.end())
            *same = std::move(job);
        else
            m_waiting.push_back(std::move(job));
    }
    m_changed.notify_all();
}

void TWorkbookSaver::SaveLater(TWorkbookSnapshot workbook, const QString& path,
                               const QString& failurePrefix) {
    auto shared = std::make_shared<TWorkbookSnapshot>(std::move(workbook));
    SaveLater(
        path, [shared, path](QString& error) { return SaveWorkbookFile(*shared, path, error); },
        failurePrefix);
}

void TWorkbookSaver::RunLater(std::function<void()> task, std::function<void()> done) {
    {
        std::lock_guard lock(m_lock);
        m_waiting.push_back(Job{{}, {}, {}, std::move(task), std::move(done)});
    }
    m_changed.notify_all();
}

bool TWorkbookSaver::SaveNow(const TSaveWork& work, QString& error) {
    WaitIdle();
    return work(error);
}

bool TWorkbookSaver::SaveNow(const TWorkbookSnapshot& workbook, const QString& path,
                             QString& error) {
    WaitIdle();
    return SaveWorkbookFile(workbook, path, error);
}

void TWorkbookSaver::WaitIdle() {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return !m_running && m_waiting.empty(); });
}

bool TWorkbookSaver::Busy() const {
    std::lock_guard lock(m_lock);
    return m_running || !m_waiting.empty();
}

void TWorkbookSaver::Run() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_waiting.empty(); });
        if (m_waiting.empty()) return; // asked to quit with nothing left to save
        Job job = std::move(m_waiting.front());
        m_waiting.erase(m_waiting.begin());
        m_running = true;
        lock.unlock();
        QString error;
        if (job.Task)
            job.Task();
        else
            job.Work(error);
        // What the job held goes before anyone is told it is over.
        const bool save = !job.Task;
        job.Work = nullptr;
        job.Task = nullptr;
        lock.lock();
        m_running = false;
        m_changed.notify_all();
        lock.unlock();
        if (save)
            emit SaveFinished(job.Path, job.FailurePrefix, error);
        else if (job.Done)
            job.Done();
        job.Done = nullptr;
        lock.lock();
    }
}

} // namespace pollara
