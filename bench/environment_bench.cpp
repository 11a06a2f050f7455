// Load and save of a large environment (256 acquisition displays, 32 message displays of 16
// messages), beside a plain read and write of the same bytes, so the cost of the INI text
// and the model can be told apart from the cost of the disk.
#include "app/SampleEnvironment.h"
#include "storage/Environment.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace pollara;

namespace {

const QByteArray& LargeEnvironmentBytes() {
    static const QByteArray bytes = [] {
        TEnvironmentData data;
        sample::FillLargeEnvironment(data);
        return SaveEnvironmentToBytes(data);
    }();
    return bytes;
}

struct Home {
    QTemporaryDir Dir;
    QString Path = Dir.filePath(QStringLiteral("Pollara.ini"));
    Home() {
        QFile file(Path);
        if (file.open(QIODevice::WriteOnly)) file.write(LargeEnvironmentBytes());
    }
};

void BM_LoadEnvironmentFile(benchmark::State& state) {
    Home home;
    for (auto _ : state) {
        TEnvironmentData data;
        QString error;
        if (!LoadEnvironment(home.Path, data, error)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(state.iterations() * LargeEnvironmentBytes().size());
}
BENCHMARK(BM_LoadEnvironmentFile)->Unit(benchmark::kMillisecond);

void BM_ReadSameBytesRaw(benchmark::State& state) {
    Home home;
    for (auto _ : state) {
        QFile file(home.Path);
        if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(file.readAll());
    }
    state.SetBytesProcessed(state.iterations() * LargeEnvironmentBytes().size());
}
BENCHMARK(BM_ReadSameBytesRaw)->Unit(benchmark::kMillisecond);

void BM_SaveEnvironmentFile(benchmark::State& state) {
    Home home;
    TEnvironmentData data;
    sample::FillLargeEnvironment(data);
    for (auto _ : state) {
        QString error;
        if (!SaveEnvironment(home.Path, data, error)) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * LargeEnvironmentBytes().size());
}
BENCHMARK(BM_SaveEnvironmentFile)->Unit(benchmark::kMillisecond);

// The same way of writing as the save (temporary file, flushed, renamed), without the model.
void BM_WriteSameBytesRaw(benchmark::State& state) {
    Home home;
    for (auto _ : state) {
        QSaveFile file(home.Path);
        if (!file.open(QIODevice::WriteOnly)) state.SkipWithError("open failed");
        file.write(LargeEnvironmentBytes());
        if (!file.commit()) state.SkipWithError("commit failed");
    }
    state.SetBytesProcessed(state.iterations() * LargeEnvironmentBytes().size());
}
BENCHMARK(BM_WriteSameBytesRaw)->Unit(benchmark::kMillisecond);

// The memory halves on their own.
void BM_LoadFromBytes(benchmark::State& state) {
    for (auto _ : state) {
        TEnvironmentData data;
        QString error;
        LoadEnvironmentFromBytes(LargeEnvironmentBytes(), data, error);
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(BM_LoadFromBytes)->Unit(benchmark::kMillisecond);

void BM_SaveToBytes(benchmark::State& state) {
    TEnvironmentData data;
    sample::FillLargeEnvironment(data);
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveEnvironmentToBytes(data));
}
BENCHMARK(BM_SaveToBytes)->Unit(benchmark::kMillisecond);

} // namespace
