// Loading a site for a screen: its prepared form from a site library against
// reading and preparing it from its gzipped mmCIF entry.
//
//   build/bench/kavolta_library_bench
//
// The library is built first (in a temporary folder) from real gzipped mmCIF
// entries of tests/data.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "library/library_build.h"
#include "library/site_library.h"
#include "site/site_loader.h"

namespace {

using namespace kavolta;
namespace fs = std::filesystem;

struct Site {
    const char* file;  // under tests/data
    const char* ligand;
    const char* id;
};

// A small, a mid-sized and a large entry.
const Site kSites[] = {
    {"mmcif/1cbs.cif.gz", "REA:A:200", "1cbs:REA:A:200"},
    {"mmcif/6WQA.cif.gz", "ZMA:A:1202", "6WQA:ZMA:A:1202"},
    {"mmcif_converted/2hhb.cif.gz", "HEM:A:1", "2hhb:HEM:A:1"},
};

std::ostream& silent() {
    static std::ostream stream(nullptr);
    return stream;
}

// The folder of the entries and its library, made once.
const std::string& library_path() {
    static const std::string path = [] {
        const fs::path dir = fs::temp_directory_path() / "kavolta_library_bench";
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const Site& s : kSites)
            fs::copy_file(fs::path(KAVOLTA_TEST_DATA) / s.file, dir / fs::path(s.file).filename());
        const std::string lib = (dir / "sites.db").string();
        std::ostringstream progress;
        build_library(lib, {dir.string()}, {}, progress);
        return lib;
    }();
    return path;
}

SiteLoading target_loading() {
    SiteLoading loading;
    loading.ligand_cutoff = 6.5;
    return loading;
}

void BM_LoadFromGzippedMmcif(benchmark::State& state) {
    const Site& s = kSites[state.range(0)];
    const SiteLine line{(fs::path(library_path()).parent_path() / fs::path(s.file).filename()).string(),
                        std::string("ligand:") + s.ligand};
    for (auto _ : state) {
        Protein site = load_site(line, SiteRole::Target, target_loading(), silent());
        benchmark::DoNotOptimize(site.center);
    }
    state.SetLabel(s.id);
}

void BM_LoadFromLibrary(benchmark::State& state) {
    const Site& s = kSites[state.range(0)];
    const SiteLibrary library = SiteLibrary::open(library_path());
    for (auto _ : state) {
        PreparedSite prepared = library.load(s.id);
        place_site(prepared.site, SiteRole::Target, target_loading(), silent());
        benchmark::DoNotOptimize(prepared.site.center);
    }
    state.SetLabel(s.id);
}

BENCHMARK(BM_LoadFromGzippedMmcif)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadFromLibrary)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
