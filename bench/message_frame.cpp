// Cost of building one W400 frame while DisplayLock is held: the poll thread waits that long.
#include "fieldcomm/MessageProtocol.h"
#include "support/DisplayFixtures.h"

#include <benchmark/benchmark.h>

namespace pollara {
namespace {

// A display list of `count` counting displays with addresses 001.. and live values.
TAcqDisplayLists MakeAcqLists(int count) {
    TAcqDisplayLists lists;
    for (int i = 1; i <= count; ++i) {
        auto display = test::MakeDisplay(dtCounting, QString::number(i).rightJustified(3, u'0'));
        display->LiveValues[0] = QString::number(i * 1000);
        lists[dtCounting].push_back(std::move(display));
    }
    return lists;
}

// Top line: "Count" and the value of the last display in the list; bottom line: the time.
TDistributionDisplay MakeW400Display(int lookedUpAddress) {
    TDistributionDisplay display;
    auto message = test::LabelAndValueMessage("Count", 8, QString::number(lookedUpAddress), 12);
    TDistMsgLineSection& time = *message->Lines[1]->Sections[0];
    time.Type = stVariable;
    time.DisplayVariable.DisplayVariable = "H";
    display.Messages.push_back(std::move(message));
    return display;
}

void BM_BuildW400Frame(benchmark::State& state) {
    const int count = int(state.range(0));
    TAcqDisplayLists lists = MakeAcqLists(count);
    TDistributionDisplay display = MakeW400Display(count);
    MessageBuildContext context;
    context.AcqDisplayLists = &lists;
    context.Now = NowDateTime();
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildW400Frame(display, context).Bytes());
    }
}
BENCHMARK(BM_BuildW400Frame)->Arg(1)->Arg(32)->Arg(250);

} // namespace
} // namespace pollara
