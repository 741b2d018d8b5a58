// What the significance adds to a screen: its computation for 1,000 targets (a P-value and an E-value each),
// to set beside the search of the same 1,000 targets (about 0.1 s of processor time each at the default grid).
//
//   build/bench/kavolta_significance_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "search/significance.h"

namespace {

using namespace kavolta;

void BM_SignificanceOfAThousandTargets(benchmark::State& state) {
    struct Target {
        double d1, d2;
        int residues;
    };
    std::vector<Target> targets;
    for (int i = 0; i < 1000; ++i) targets.push_back({0.3 + 0.0005 * i, 0.05 + 0.0002 * i, 10 + (i * 7) % 55});
    const NullModel model = null_model("default");
    for (auto _ : state) {
        double sum = 0;
        for (const Target& t : targets)
            sum += significance(model, significance_score(t.d1, t.d2), 36, t.residues, 1000).e_value;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SignificanceOfAThousandTargets);

}  // namespace

BENCHMARK_MAIN();
