// Drawing one display's week at one poll a second (604,800 polls, one drop-out an hour) in
// the Trends window's plot, 1,000 pixels wide (bound 100 ms):
//  - BM_DecimateAndDrawWeek: cut down to each pixel column's low and high, then a full replot;
//  - BM_DrawWeekUndecimated: the same plot handed every point (the library thins lines
//    itself; this is the reference the cutting down is measured against);
//  - BM_ReadWeekFromHistory: the window's reader, from the database to the cut-down series
//    (runs on the reader's thread, not the window's);
//  - BM_ChartsDraw*: the same two drawings with the other plotting library a Qt program could
//    use, when it is installed (it chose the library: see docs/performance.md).
#include "history/TrendReader.h"

#ifdef POLLARA_BENCH_QT_CHARTS
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#endif

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

namespace pollara {
namespace {

constexpr int kWeek = 7 * 24 * 3600;
constexpr int kWidth = 1000;
const qint64 kStartMs = QDateTime(QDate(2026, 12, 7), QTime(0, 0)).toMSecsSinceEpoch();

const std::vector<TTrendPoint>& Week() {
    static const std::vector<TTrendPoint> points = [] {
        std::vector<TTrendPoint> week;
        week.reserve(kWeek);
        for (int s = 0; s < kWeek; ++s) {
            const bool failed = s % 3600 >= 1800 && s % 3600 < 1810;
            week.push_back(
                {kStartMs + s * 1000LL,
                 failed ? std::nullopt : std::optional<double>(std::sin(s / 5000.0) * 100 + s % 17),
                 failed ? status::CommFailed : status::Waiting,
                 {}});
        }
        return week;
    }();
    return points;
}

QCustomPlot& Plot() {
    static QCustomPlot* plot = [] {
        auto* p = new QCustomPlot;
        p->resize(kWidth + 60, 500);
        p->addGraph();
        p->xAxis->setTicker(QSharedPointer<QCPAxisTickerDateTime>(new QCPAxisTickerDateTime));
        p->xAxis->setRange(double(kStartMs) / 1000, double(kStartMs) / 1000 + kWeek);
        p->yAxis->setRange(-120, 120);
        return p;
    }();
    return *plot;
}

void Draw(const std::vector<double>& timesMs, const std::vector<double>& values) {
    QVector<double> keys(qsizetype(timesMs.size()));
    for (size_t i = 0; i < timesMs.size(); ++i)
        keys[qsizetype(i)] = timesMs[i] / 1000;
    Plot().graph(0)->setData(keys, QVector<double>(values.begin(), values.end()), true);
    Plot().replot(QCustomPlot::rpImmediateRefresh);
    benchmark::DoNotOptimize(Plot().toPixmap(kWidth + 60, 500));
}

void BM_DecimateAndDrawWeek(benchmark::State& state) {
    TTrendSeries series;
    for (auto _ : state) {
        DecimateTrend(Week(), kStartMs, kStartMs + kWeek * 1000LL, kWidth, series);
        Draw(series.TimesMs, series.Values);
    }
    state.counters["points_drawn"] = double(series.TimesMs.size());
}
BENCHMARK(BM_DecimateAndDrawWeek)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DrawWeekUndecimated(benchmark::State& state) {
    std::vector<double> times, values;
    for (const TTrendPoint& point : Week()) {
        times.push_back(double(point.TimeMs));
        values.push_back(point.Number.value_or(kTrendBreak));
    }
    for (auto _ : state)
        Draw(times, values);
    state.counters["points_drawn"] = double(times.size());
}
BENCHMARK(BM_DrawWeekUndecimated)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadWeekFromHistory(benchmark::State& state) {
    QTemporaryDir home;
    THistoryStore store;
    if (!store.Open(home.path())) {
        state.SkipWithError("cannot open the history");
        return;
    }
    std::vector<TPassResultPtr> passes;
    for (const TTrendPoint& point : Week()) {
        auto pass = std::make_shared<TPassResult>();
        pass->Time = QDateTime::fromMSecsSinceEpoch(point.TimeMs);
        pass->Displays = {
            {"Counting",
             0,
             "001",
             "Line 1",
             point.Status,
             {},
             {{"Display Value", point.Number ? QString::number(*point.Number) : QString()}}}};
        passes.push_back(std::move(pass));
    }
    if (!store.Record(passes)) {
        state.SkipWithError("cannot record the week");
        return;
    }
    TTrendRequest request{
        {{"001", "Line 1", "Display Value"}}, kStartMs, kStartMs + kWeek * 1000LL, kWidth, 1};
    size_t drawn = 0;
    for (auto _ : state)
        drawn = TTrendReader::Read(store, request).Series.front().TimesMs.size();
    state.counters["points_drawn"] = double(drawn);
}
BENCHMARK(BM_ReadWeekFromHistory)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef POLLARA_BENCH_QT_CHARTS
// A chart view of the same size; a NaN cannot break a line there, so a failure ends a series.
void ChartsDraw(benchmark::State& state, bool decimate) {
    QChartView view;
    view.resize(kWidth + 60, 500);
    auto* chart = view.chart();
    auto* series = new QLineSeries;
    series->setUseOpenGL(false);
    chart->addSeries(series);
    chart->createDefaultAxes();
    chart->axes(Qt::Horizontal)
        .front()
        ->setRange(double(kStartMs), double(kStartMs) + kWeek * 1000.0);
    chart->axes(Qt::Vertical).front()->setRange(-120, 120);
    TTrendSeries cut;
    size_t drawn = 0;
    for (auto _ : state) {
        QList<QPointF> points;
        if (decimate) {
            DecimateTrend(Week(), kStartMs, kStartMs + kWeek * 1000LL, kWidth, cut);
            for (size_t i = 0; i < cut.TimesMs.size(); ++i)
                if (!std::isnan(cut.Values[i])) points.append({cut.TimesMs[i], cut.Values[i]});
        } else {
            for (const TTrendPoint& point : Week())
                if (point.Number) points.append({double(point.TimeMs), *point.Number});
        }
        drawn = size_t(points.size());
        series->replace(points);
        benchmark::DoNotOptimize(view.grab());
    }
    state.counters["points_drawn"] = double(drawn);
}
void BM_ChartsDecimateAndDrawWeek(benchmark::State& state) {
    ChartsDraw(state, true);
}
void BM_ChartsDrawWeekUndecimated(benchmark::State& state) {
    ChartsDraw(state, false);
}
BENCHMARK(BM_ChartsDecimateAndDrawWeek)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChartsDrawWeekUndecimated)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

} // namespace
} // namespace pollara

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
