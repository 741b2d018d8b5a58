// The time of an annotation: a structure's pockets found and each screened against a site library, with one thread
// and with several (the same records either way).
//
//   build/bench/kavolta_annotate_bench
//
// The structure is the lactate dehydrogenase of tests/data with its HETATM records removed (316 residues, three
// pockets); the library holds the ligand sites of the other bundled PDB entries, built first in a temporary folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/null_stream.h"
#include "library/library_build.h"
#include "screen/annotate.h"

namespace {

using namespace kavolta;
namespace fs = std::filesystem;

struct Inputs {
    std::string structure, library;
};

// The apo structure and the library, made once.
const Inputs& inputs() {
    static const Inputs made = [] {
        const fs::path dir = fs::temp_directory_path() / "kavolta_annotate_bench";
        fs::remove_all(dir);
        fs::create_directories(dir / "entries");
        for (const char* f : {"1o6z_A.pdb", "5mdh_A.pdb", "1emd_A.pdb", "2hhb.pdb", "5dt0.pdb", "1hpv.pdb"})
            fs::copy_file(fs::path(KAVOLTA_TEST_DATA) / "structures" / f, dir / "entries" / f);
        std::ifstream holo(fs::path(KAVOLTA_TEST_DATA) / "structures" / "1ldn_A.pdb");
        std::ofstream apo(dir / "apo.pdb");
        for (std::string line; std::getline(holo, line);)
            if (line.rfind("HETATM", 0) != 0) apo << line << '\n';
        Inputs in{(dir / "apo.pdb").string(), (dir / "sites.db").string()};
        std::ostringstream progress;
        build_library(in.library, {(dir / "entries").string()}, {}, progress);
        return in;
    }();
    return made;
}

// Three pockets, the best five hits of each; the argument is --threads.
void BM_Annotate(benchmark::State& state) {
    AnnotateSettings settings;
    settings.structure = inputs().structure;
    settings.pockets = 3;
    settings.screen.library = inputs().library;
    settings.screen.top = 5;
    settings.screen.prefilter = prefilter_keep(kDefaultAnnotationPrefilter);
    settings.screen.threads = static_cast<int>(state.range(0));
    NullStream log;
    for (auto _ : state) benchmark::DoNotOptimize(annotate_structure(settings, log).record.pockets.size());
}
BENCHMARK(BM_Annotate)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
