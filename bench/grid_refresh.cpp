// The acquisition grid's refresh, ten times a second while polling runs: one refresh of 256
// displays (records read through Snapshot, texts compared, changed cells repainted), and the
// start-up time of the main window with a large environment up to its first painted grid.
//
// "core_pct_at_10Hz" is the share of one core that ten refreshes a second take.
#include "storage/Environment.h"
#include "support/ScriptedPrompts.h"
#include "ui/acquisition/AcqGridModel.h"
#include "ui/acquisition/widgets/AcqGridView.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace pollara;

namespace {

constexpr int kDisplays = 256;

TAcqDisplayList ProductionDisplays(int count) {
    TAcqDisplayList list;
    for (int i = 0; i < count; ++i) {
        auto display = std::make_unique<TTarsaSeriesDisplay>();
        display->DisplayType = dtProduction;
        display->DisplayAddress = QString::number(i).rightJustified(2, '0');
        display->DisplayName = QStringLiteral("Line %1").arg(i);
        display->VersionInfoObtained = true;
        display->EfficiencyDropOff = 2;
        display->CommStatus = status::Waiting;
        list.push_back(std::move(display));
    }
    return list;
}

// What one poll pass leaves behind: every production figure of every display moved on.
void PollPass(TAcqDisplayList& list, int pass) {
    for (auto& display : list) {
        std::lock_guard lock(display->FieldLock);
        for (int code : {2, 3, 6, 11, 12, 14})
            display->LiveValues[code] = QString::number(pass * 7 + code);
    }
}

void SetCoreShare(benchmark::State& state) {
    // seconds per refresh / 0.001 = percent of one core at ten refreshes a second.
    state.counters["core_pct_at_10Hz"] = benchmark::Counter(
        0.001, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct GridBench {
    TAcqDisplayList list = ProductionDisplays(kDisplays);
    TAcqGridModel model;
    TAcqGridView view{&model};
    GridBench() {
        model.SetDisplayList(&list, dtProduction);
        view.resize(960, 600);
        view.show();
        QApplication::processEvents();
    }
    // As the refresh timer does it: the model announces the changed cells, and the view
    // repaints just those when events are processed.
    void Refresh() {
        model.Refresh();
        QApplication::processEvents();
    }
};

void BM_GridRefresh256AllChanged(benchmark::State& state) {
    GridBench bench;
    int pass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PollPass(bench.list, ++pass);
        state.ResumeTiming();
        bench.Refresh();
    }
    SetCoreShare(state);
}
BENCHMARK(BM_GridRefresh256AllChanged)->Unit(benchmark::kMicrosecond);

void BM_GridRefresh256NothingChanged(benchmark::State& state) {
    GridBench bench;
    for (auto _ : state)
        bench.Refresh();
    SetCoreShare(state);
}
BENCHMARK(BM_GridRefresh256NothingChanged)->Unit(benchmark::kMicrosecond);

// Waits for the first paint of the grid's viewport.
class FirstPaint : public QObject {
  public:
    bool Painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) Painted = true;
        return false;
    }
};

void BM_StartUpToFirstPaintLargeEnvironment(benchmark::State& state) {
    QTemporaryDir home;
    {
        TEnvironmentData data;
        for (int type = 0; type < kAcqTypeCount; ++type)
            for (int i = 0; i < kDisplays / kAcqTypeCount + 1; ++i) {
                auto display = std::make_unique<TTarsaSeriesDisplay>();
                display->DisplayAddress = QString::number(type * 40 + i);
                display->DisplayName = QStringLiteral("Display %1").arg(type * 40 + i);
                display->VersionInfoObtained = true;
                data.AcqDisplays[type].push_back(std::move(display));
            }
        QString error;
        SaveEnvironment(QDir(home.path()).filePath("Pollara.ini"), data, error);
    }
    TScriptedPrompts prompts;
    for (auto _ : state) {
        TWorkspace workspace(home.path(), prompts);
        TfrmPollaraMain window(workspace, QString());
        FirstPaint paint;
        window.findChild<TAcqGridView*>(QStringLiteral("m_grdTarsaDisplays"))
            ->viewport()
            ->installEventFilter(&paint);
        window.show();
        while (!paint.Painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.PauseTiming();
        window.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpToFirstPaintLargeEnvironment)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
