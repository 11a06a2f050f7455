/*
 * Draws the poll history of the checked displays over a time span and keeps that span in step with
 * the range box, the two date fields and the plot's axis. Each of these ends in Ask, which sends
 * m_fromMs, m_toMs and the checked displays to the reader; the reader's Ready signal brings the
 * result to Draw, which also fills the display list. Controls set by the window signal just as
 * those set by the user, so m_drawing is true around such changes and the handlers then hold back.
 * The last drawn series stay in m_series for the hover text and the export.
 */
#include "ui/trends/TrendsWindow.h"

#include <QApplication>
#include <QPointer>

#include <thread>

#include "export/ExportController.h"
#include "export/HistoryWorkbook.h"
#include "fieldcomm/ThreadHandOff.h"
#include "workspace/BackgroundWork.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <qcustomplot.h>

namespace pollara {

namespace {

constexpr qint64 kHourMs = 60 * 60 * 1000LL;
constexpr int kMaxGapsDrawn = 500; // more would hide the plot; the hover still finds them all
// Selected when the list of displays is first filled, if the history has a value of this name;
// later replies leave the user's choice alone.
const QString kPreferredValue = QStringLiteral("Display Value");

// Series take these in turn and start again after the ninth, so series 0 and 9 look alike. The red
// that fills the gaps is not among them.
const QColor kColours[] = {QColor(31, 119, 180),  QColor(255, 127, 14), QColor(44, 160, 44),
                           QColor(148, 103, 189), QColor(140, 86, 75),  QColor(227, 119, 194),
                           QColor(127, 127, 127), QColor(188, 189, 34), QColor(23, 190, 207)};

QString SeriesTitle(const QString& address, const QString& name) {
    return name.isEmpty() ? address : address + QStringLiteral(" ") + name;
}

} // namespace

TfrmTrends::TfrmTrends(const QString& home, TPrompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window), m_home(home), m_prompts(prompts), m_reader(home) {
    setObjectName(QStringLiteral("frmTrends"));
    setWindowTitle(QStringLiteral("Trends"));
    resize(1000, 560);

    m_cboRange = new QComboBox(this);
    m_cboRange->setObjectName(QStringLiteral("m_cboRange"));
    m_cboRange->addItems(
        {trendtext::LastHour, trendtext::ThisShift, trendtext::Today, trendtext::Custom});
    m_edtFrom = new QDateTimeEdit(this);
    m_edtTo = new QDateTimeEdit(this);
    for (QDateTimeEdit* edit : {m_edtFrom, m_edtTo}) {
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        edit->setCalendarPopup(true);
    }
    m_edtFrom->setObjectName(QStringLiteral("m_edtFrom"));
    m_edtTo->setObjectName(QStringLiteral("m_edtTo"));
    m_cboValue = new QComboBox(this);
    m_cboValue->setObjectName(QStringLiteral("m_cboValue"));
    m_cboValue->setMinimumContentsLength(16);
    m_btnExport = new QPushButton(QStringLiteral("Export..."), this);
    m_btnExport->setObjectName(QStringLiteral("m_btnExport"));
    m_btnExport->setToolTip(QStringLiteral("Write the polls of the shown range to a workbook"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Range:"), this));
    bar->addWidget(m_cboRange);
    bar->addWidget(new QLabel(QStringLiteral("From:"), this));
    bar->addWidget(m_edtFrom);
    bar->addWidget(new QLabel(QStringLiteral("To:"), this));
    bar->addWidget(m_edtTo);
    bar->addWidget(new QLabel(QStringLiteral("Value:"), this));
    bar->addWidget(m_cboValue);
    bar->addStretch();
    bar->addWidget(m_btnExport);

    m_lstDisplays = new QListWidget(this);
    m_lstDisplays->setObjectName(QStringLiteral("m_lstDisplays"));
    m_plot = new QCustomPlot(this);
    m_plot->setObjectName(QStringLiteral("m_plotTrends"));
    // Dragging and zooming act on the time axis only; the value axis is fitted anew by each Draw.
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    m_plot->axisRect()->setRangeDrag(Qt::Horizontal);
    m_plot->axisRect()->setRangeZoom(Qt::Horizontal);
    // This ticker reads axis keys as seconds since the epoch, while the history and the window's
    // fields use milliseconds. Hence the factor of 1000 wherever a time passes between the plot
    // and the rest.
    QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss\nd MMM"));
    m_plot->xAxis->setTicker(ticker);
    m_plot->legend->setVisible(true);
    m_plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    m_plot->setNoAntialiasingOnDrag(true);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(m_lstDisplays);
    splitter->addWidget(m_plot);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({180, 820});
    m_lblStatus = new QLabel(this);
    m_lblStatus->setObjectName(QStringLiteral("m_lblStatus"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(splitter, 1);
    layout->addWidget(m_lblStatus);

    m_liveTimer = new QTimer(this);
    m_liveTimer->setInterval(kLiveIntervalMs);
    m_askTimer = new QTimer(this);
    m_askTimer->setSingleShot(true);
    m_askTimer->setInterval(100); // a drag asks once it pauses
    connect(m_liveTimer, &QTimer::timeout, this, &TfrmTrends::Refresh);
    connect(m_askTimer, &QTimer::timeout, this, &TfrmTrends::Ask);
    connect(m_cboRange, &QComboBox::currentTextChanged, this, &TfrmTrends::RangeChosen);
    for (QDateTimeEdit* edit : {m_edtFrom, m_edtTo})
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this] {
            // The fields are also set by the window itself, to show a live range or a dragged
            // span. Only an edit by the user under "custom" may start a new Refresh.
            if (m_cboRange->currentText() == trendtext::Custom && !m_drawing) Refresh();
        });
    // Goes through the single-shot timer, as the check marks do: a start while it is pending
    // restarts it, so several signals before it fires lead to one question.
    connect(m_cboValue, &QComboBox::currentTextChanged, this, [this] { m_askTimer->start(); });
    connect(m_lstDisplays, &QListWidget::itemChanged, this, [this] { m_askTimer->start(); });
    connect(m_btnExport, &QPushButton::clicked, this, &TfrmTrends::ExportShownRange);
    connect(m_plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &TfrmTrends::PlotRangeChanged);
    connect(m_plot, &QCustomPlot::mouseMove, this, &TfrmTrends::PlotMouseMove);
    connect(&m_reader, &TTrendReader::Ready, this, &TfrmTrends::Draw);

    // A replaceable function, so the export can be given a path without a file dialog. The folder
    // is made first so that the dialog can open in it.
    AskExportPath = [this] {
        const QString folder = QDir(m_home).filePath(exporttext::FolderName);
        QDir().mkpath(folder);
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export Trends"),
                                            QDir(folder).filePath(QStringLiteral("Trends.xlsx")),
                                            QStringLiteral("Workbooks (*.xlsx)"));
    };
    // The box chose its first entry before the signals were connected, so the first range is
    // applied by hand. This starts the live timer and asks a first question with no displays in
    // it; the reply brings the known ones for the list.
    RangeChosen();
}

TfrmTrends::~TfrmTrends() = default;

void TfrmTrends::SetRange(const QString& range) {
    // The box signals only when its text changes. The direct call below makes choosing the current
    // range again work out the span anew.
    m_cboRange->setCurrentText(range);
    RangeChosen();
}

void TfrmTrends::ShowSpan(qint64 fromMs, qint64 toMs) {
    // Without the flag, switching to "custom" or setting the first field would run Refresh, which
    // would read a span half old and half new from the fields.
    m_drawing = true;
    m_cboRange->setCurrentText(trendtext::Custom);
    m_edtFrom->setDateTime(QDateTime::fromMSecsSinceEpoch(fromMs));
    m_edtTo->setDateTime(QDateTime::fromMSecsSinceEpoch(toMs));
    m_drawing = false;
    m_fromMs = fromMs;
    m_toMs = toMs;
    m_edtFrom->setEnabled(true);
    m_edtTo->setEnabled(true);
    // RangeChosen returns early while m_drawing is set and so does not stop the timer; it has to
    // be done here.
    m_liveTimer->stop();
    Ask();
}

void TfrmTrends::ChooseDisplays(const QStringList& addresses) {
    for (int i = 0; i < m_lstDisplays->count(); ++i) {
        QListWidgetItem* item = m_lstDisplays->item(i);
        item->setCheckState(
            addresses.contains(item->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
    }
    // Asks now instead of waiting for m_askTimer, which the changed check marks start through
    // itemChanged.
    Ask();
}

void TfrmTrends::RangeChosen() {
    // The fields can be edited under "custom" only; under a live range they just show the span,
    // and each Refresh overwrites them.
    const bool custom = m_cboRange->currentText() == trendtext::Custom;
    m_edtFrom->setEnabled(custom);
    m_edtTo->setEnabled(custom);
    if (m_drawing) return; // the window set the box itself, with the span to show
    if (custom)
        m_liveTimer->stop();
    else
        m_liveTimer->start();
    Refresh();
}

// Works out the span of the chosen range (a range that ends now moves with the clock).
void TfrmTrends::Refresh() {
    const QString range = m_cboRange->currentText();
    const QDateTime now = QDateTime::currentDateTime();
    if (range == trendtext::Custom) {
        // A custom span is taken from the fields as it stands, even with its end before its start;
        // Ask evens that out in the request.
        m_fromMs = m_edtFrom->dateTime().toMSecsSinceEpoch();
        m_toMs = m_edtTo->dateTime().toMSecsSinceEpoch();
    } else {
        m_toMs = now.toMSecsSinceEpoch();
        // "today" is what remains after the other two and starts at local midnight. All three end
        // now, so their spans differ only in the start.
        m_fromMs = range == trendtext::LastHour    ? m_toMs - kHourMs
                   : range == trendtext::ThisShift ? ShiftStart(now).toMSecsSinceEpoch()
                                                   : now.date().startOfDay().toMSecsSinceEpoch();
        m_drawing = true;
        m_edtFrom->setDateTime(QDateTime::fromMSecsSinceEpoch(m_fromMs));
        m_edtTo->setDateTime(now);
        m_drawing = false;
        // A longer range is read again less often: each read costs in proportion to its span,
        // and a new poll moves a pixel of a day's plot only every minute or so.
        const qint64 interval = (m_toMs - m_fromMs) / 3600;
        // The last hour gives 3,600,000 / 3600 = 1000 ms, and "today" at 14:30 gives 52,200,000 /
        // 3600 = 14,500 ms. Just after midnight the quotient is near 0 and the lower limit holds.
        // Needed on each Refresh, as "today" grows while the window is open.
        m_liveTimer->setInterval(int(std::clamp<qint64>(interval, kLiveIntervalMs, 60000)));
    }
    Ask();
}

void TfrmTrends::Ask() {
    TTrendRequest request;
    request.FromMs = m_fromMs;
    // The request covers at least one second: with a start of 10:00:00 and an end of 09:00:00 it
    // runs to 10:00:01. The fields and m_toMs keep what was entered.
    request.ToMs = std::max(m_toMs, m_fromMs + 1000);
    // Asks for as many columns as the plot is wide in pixels, with at least 100 for a plot that is
    // still very narrow or not laid out yet.
    request.Columns = std::max(100, m_plot->axisRect()->width());
    for (int i = 0; i < m_lstDisplays->count(); ++i) {
        const QListWidgetItem* item = m_lstDisplays->item(i);
        if (item->checkState() == Qt::Checked)
            request.Sources.push_back({item->data(Qt::UserRole).toString(),
                                       item->data(Qt::UserRole + 1).toString(),
                                       m_cboValue->currentText()});
    }
    // Settled compares this number with that of the last drawn result, so it must be kept for each
    // question.
    m_askedNumber = m_reader.Ask(std::move(request));
}

void TfrmTrends::UpdateDisplayList(const std::vector<THistoryStore::TKnownDisplay>& known) {
    // Adding an entry or setting a check mark would signal a change and start m_askTimer, so a
    // reply would lead to another question that nobody asked for.
    const QSignalBlocker blockList(m_lstDisplays);
    const QSignalBlocker blockValue(m_cboValue);
    const bool first = m_lstDisplays->count() == 0;
    QStringList valueNames;
    for (const THistoryStore::TKnownDisplay& display : known) {
        for (const QString& name : display.ValueNames)
            if (!valueNames.contains(name)) valueNames << name;
        // Entries are matched by address. A display that was renamed gets its new text and keeps
        // its check mark, and one missing from this reply stays in the list.
        QListWidgetItem* item = nullptr;
        for (int i = 0; i < m_lstDisplays->count() && !item; ++i)
            if (m_lstDisplays->item(i)->data(Qt::UserRole) == display.Address)
                item = m_lstDisplays->item(i);
        if (!item) {
            // The constructor puts the item into the list at once, so count() already includes it:
            // the first four are checked and the fifth is not.
            item = new QListWidgetItem(m_lstDisplays);
            // The first few displays are shown at once; the user picks others.
            item->setCheckState(m_lstDisplays->count() <= 4 ? Qt::Checked : Qt::Unchecked);
        }
        item->setText(SeriesTitle(display.Address, display.Name) + QStringLiteral(" (") +
                      display.Type + u')');
        // Ask reads the address and the name from these two roles, not from the visible text,
        // which also holds the type.
        item->setData(Qt::UserRole, display.Address);
        item->setData(Qt::UserRole + 1, display.Name);
    }
    // Names are only added, so the current choice never disappears under the user. In an empty box
    // the first name added becomes the current one, which is why the preferred value is chosen
    // afterwards.
    for (const QString& name : valueNames)
        if (m_cboValue->findText(name) < 0) m_cboValue->addItem(name);
    if (first && m_cboValue->findText(kPreferredValue) >= 0)
        m_cboValue->setCurrentText(kPreferredValue);
    // The question behind this reply was sent while the list was empty and named no display. The
    // signals are blocked here, so the next question has to be started by hand.
    if (first && !known.empty()) m_askTimer->start(0); // now that there is something to show
}

void TfrmTrends::Draw(const TTrendResult& result) {
    // A result older than the one on screen is dropped, so a late reply cannot bring back a span
    // the user has left.
    if (result.Number < m_drawnNumber) return;
    m_drawnNumber = result.Number;
    UpdateDisplayList(result.Known);
    m_series = result.Series;
    // The plot owns its graphs and items and deletes them here, so no pointer to them may be kept
    // from one Draw to the next.
    m_plot->clearGraphs();
    m_plot->clearItems();
    int points = 0;
    int gaps = 0;
    for (size_t i = 0; i < m_series.size(); ++i) {
        const TTrendSeries& series = m_series[i];
        QCPGraph* graph = m_plot->addGraph();
        graph->setName(SeriesTitle(series.Address, series.Name));
        graph->setPen(QPen(kColours[i % std::size(kColours)], 1.5));
        QVector<double> keys(qsizetype(series.TimesMs.size()));
        for (size_t p = 0; p < series.TimesMs.size(); ++p)
            keys[qsizetype(p)] = series.TimesMs[p] / 1000;
        // The last argument tells the plot that the keys are already sorted. It does not check
        // this, so TimesMs must be in ascending order.
        graph->setData(keys, QVector<double>(series.Values.begin(), series.Values.end()), true);
        points += int(keys.size());
        for (const TTrendGap& gap : series.Gaps) {
            if (++gaps > kMaxGapsDrawn) break;
            auto* rect = new QCPItemRect(m_plot);
            // Across, a corner follows the time axis; down, it is a share of the plot's height, 0
            // at the top and 1 at the bottom. A gap thus fills the full height whatever the value
            // range is.
            for (QCPItemPosition* corner : {rect->topLeft, rect->bottomRight}) {
                corner->setTypeX(QCPItemPosition::ptPlotCoords);
                corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
            }
            rect->topLeft->setCoords(double(gap.FromMs) / 1000, 0);
            // A gap is drawn at least half a second wide: one that starts and ends at 20,000 ms
            // covers 20.0 to 20.5 s.
            rect->bottomRight->setCoords(double(std::max(gap.ToMs, gap.FromMs + 500)) / 1000, 1);
            // The fill is the same red for all displays; the dotted outline, a darker shade of the
            // graph's colour, tells whose gap it is.
            QColor shade = kColours[i % std::size(kColours)];
            shade.setAlpha(50);
            rect->setBrush(QColor(220, 40, 40, 45));
            rect->setPen(QPen(shade.darker(), 0, Qt::DotLine));
        }
    }
    // Setting the time axis emits rangeChanged. Without the flag PlotRangeChanged would take it
    // for a drag, switch the box to "custom" and stop the live timer after the first result.
    m_drawing = true;
    m_plot->xAxis->setRange(double(result.FromMs) / 1000, double(result.ToMs) / 1000);
    m_plot->yAxis->rescale(true);
    const QCPRange y = m_plot->yAxis->range();
    // Leaves 5 % of the height free above and below: values from 10 to 20 get an axis from 9.5 to
    // 20.5. The tiny minimum keeps the margin above zero.
    const double margin = std::max(1e-9, y.size() * 0.05);
    m_plot->yAxis->setRange(y.lower - margin, y.upper + margin);
    m_drawing = false;
    m_plot->replot();
    m_lblStatus->setText(
        result.Error.isEmpty()
            ? QStringLiteral("%1 displays, %2 points drawn, communication gaps: %3")
                      .arg(m_series.size())
                      .arg(points)
                      .arg(gaps) +
                  (result.KeptFromMs ? QStringLiteral("; the kept history starts at ") +
                                           HistoryTimeText(*result.KeptFromMs)
                                     : QString())
            : QStringLiteral("The poll history cannot be read: ") + result.Error);
}

// A drag or a wheel turn on the time axis: the window shows that span from now on.
void TfrmTrends::PlotRangeChanged() {
    // Draw sets the axis too, and that must not count as a move by the user.
    if (m_drawing) return;
    const QCPRange range = m_plot->xAxis->range();
    m_fromMs = qint64(range.lower * 1000);
    m_toMs = qint64(range.upper * 1000);
    // The span was taken from the axis above. The flag keeps the box and the fields from running
    // Refresh, which would read it back from fields only partly set.
    m_drawing = true;
    m_cboRange->setCurrentText(trendtext::Custom);
    m_edtFrom->setEnabled(true);
    m_edtTo->setEnabled(true);
    m_edtFrom->setDateTime(QDateTime::fromMSecsSinceEpoch(m_fromMs));
    m_edtTo->setDateTime(QDateTime::fromMSecsSinceEpoch(m_toMs));
    m_drawing = false;
    m_liveTimer->stop();
    // A drag signals at each step of the mouse, so the question goes through the timer. Until its
    // result is drawn, the plot moves with the points it already has.
    m_askTimer->start();
}

QString TfrmTrends::GapTextAt(qint64 timeMs) const {
    QStringList lines;
    // One line for each drawn display that has a gap at this time, so failures at the same moment
    // show together. The search covers every gap in m_series, drawn as a rectangle or not.
    for (const TTrendSeries& series : m_series)
        if (const TTrendGap* gap = TrendGapAt(series, timeMs))
            lines << QStringLiteral("%1: %2 (%3) from %4 to %5")
                         .arg(SeriesTitle(series.Address, series.Name), gap->Status, gap->Detail,
                              QDateTime::fromMSecsSinceEpoch(gap->FromMs).toString("HH:mm:ss"),
                              QDateTime::fromMSecsSinceEpoch(gap->ToMs).toString("HH:mm:ss"));
    return lines.join(u'\n');
}

void TfrmTrends::PlotMouseMove(QMouseEvent* event) {
    // The position becomes a time by the axis alone, so the height of the mouse does not matter
    // and the text shows anywhere in the gap's column.
    const qint64 time = qint64(m_plot->xAxis->pixelToCoord(event->position().x()) * 1000);
    const QString text = GapTextAt(time);
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), text, m_plot);
}

void TfrmTrends::ExportShownRange() {
    const QString path = AskExportPath ? AskExportPath() : QString();
    if (path.isEmpty()) return;
    // The span is the window's current one, while the addresses come from the series last drawn. A
    // display checked a moment ago is therefore included only once its result has arrived.
    THistoryRange range{{}, m_fromMs, m_toMs};
    for (const TTrendSeries& series : m_series)
        range.Addresses << series.Address;
    if (range.Addresses.isEmpty()) {
        m_prompts.Information(QStringLiteral("Choose at least one display to export."));
        return;
    }
    setCursor(Qt::WaitCursor);
    // Only one export runs at a time from this window; the button comes back in the queued call,
    // after success and failure alike.
    m_btnExport->setEnabled(false);
    // The workbook is written off the window's thread; the window hears the end by a queued
    // call and is left alone if it has been closed meanwhile.
    QPointer<TfrmTrends> self(this);
    // The thread works on copies of the folder, range and path and touches no member of the
    // window, which may be gone before the file is done.
    std::thread([self, home = m_home, range, path] {
        QString error;
        const bool saved = ExportHistoryWorkbook(home, range, path, error);
        // Posted to the application object because the window may no longer exist. The pointer is
        // tested in the posted call, on the thread that also destroys the window, so it cannot go
        // stale between the test and its use.
        PostToThreadOf(qApp, [self, saved, error, path] {
            if (!self) return;
            self->m_btnExport->setEnabled(true);
            self->unsetCursor();
            if (saved)
                self->m_lblStatus->setText(QStringLiteral("Exported to ") +
                                           QDir::toNativeSeparators(path));
            else
                ReportFailure(self->m_prompts,
                              QStringLiteral("An error occurred while exporting the trends: "),
                              error, false);
        });
    }).detach();
}

} // namespace pollara
