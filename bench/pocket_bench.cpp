// Pocket detection on real structures of about 140, 320 and 570 residues (one core).
//
//   build/bench/kavolta_pocket_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "site/pocket_finder.h"
#include "structure/structure_atoms.h"

namespace {

using namespace kavolta;

void find(benchmark::State& state, const std::string& file) {
    const std::vector<StructureAtom> atoms = read_structure_atoms(std::string(KAVOLTA_TEST_DATA) + "/" + file);
    std::size_t pockets = 0;
    for (auto _ : state) {
        const std::vector<Pocket> found = find_pockets(file, atoms);
        pockets = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["pockets"] = static_cast<double>(pockets);
}

}  // namespace

BENCHMARK_CAPTURE(find, cbs_137_residues, std::string("mmcif/1cbs.cif.gz"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(find, ldn_316_residues, std::string("structures/1ldn_A.pdb"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(find, hhb_574_residues, std::string("structures/2hhb.pdb"))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
