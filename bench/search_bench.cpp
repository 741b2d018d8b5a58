// Times one whole default alignment of a real target onto a real reference:
// the straightforward step-by-step search against the fast exact one, and
// says where the fast search's positions went (Shares/...).
//
//   build/bench/kavolta_bench                      # everything (a few minutes)
//   build/bench/kavolta_bench --benchmark_filter=Fast
//   build/bench/kavolta_bench --benchmark_filter=Shares   # also every target of examples/screen_all.txt
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <ostream>
#include <string>

#include "reference/straightforward_search.h"
#include "screen/run.h"
#include "search/grid.h"
#include "search/search.h"
#include "site/fingerprint.h"
#include "site/site_loader.h"

namespace {

using namespace kavolta;

std::ostream& silent() {
    static std::ostream stream(nullptr);
    return stream;
}

struct Pair {
    const char* name;
    const char* reference;
    const char* target;
};

// About 20, 30, 40 and 60 residues per site.
const Pair kPairs[] = {
    {"kinase_19", "structures/5dt0.pdb bench_sites/5dt0_SKE_A401_4.5.txt",
     "structures/aurka_protein_2c6e.pdb bench_sites/aurka_protein_2c6e_LIG_d1_4.5.txt"},
    {"kinase_30", "structures/5dt0.pdb sites/5dt0_SKE_A401.txt",
     "structures/aurka_protein_2c6e.pdb sites/aurka_protein_2c6e_LIG_d1.txt"},
    // A NAD site against a heme site: two unrelated pockets of about 40 residues.
    {"nad_heme_40", "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt", "structures/2hhb.pdb sites/2hhb_HEM_A1.txt"},
    {"dehydrogenase_65", "structures/1ldn_A.pdb bench_sites/1ldn_A_NAD_A352_7.7.txt",
     "structures/1emd_A.pdb bench_sites/1emd_A_NAD_A314_7.7.txt"},
};

// The screen of examples/screen_all.txt: the lactate dehydrogenase NAD site
// against every other bundled site (only their shares are measured).
const Pair kScreenPairs[] = {
    {"screen_1ldn_A_mol2", "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt",
     "structures/1ldn_A.mol2 sites/1ldn_A_NAD_A352.txt"},
    {"screen_1emd_A", "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt",
     "structures/1emd_A.pdb sites/1emd_A_NAD_A314.txt"},
    {"screen_1o6z_A", "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt",
     "structures/1o6z_A.pdb sites/1o6z_A_NAD_A3001.txt"},
    {"screen_5mdh_A", "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt",
     "structures/5mdh_A.mol2 sites/5mdh_A_NAD_A334.txt"},
    {"screen_2hhb_A", "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt", "structures/2hhb.pdb sites/2hhb_HEM_A1.txt"},
    {"screen_2hhb_B", "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt", "structures/2hhb.pdb sites/2hhb_HEM_B1.txt"},
    {"screen_5dt0", "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt", "structures/5dt0.pdb sites/5dt0_SKE_A401.txt"},
    {"screen_5dt0_mol2", "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt",
     "structures/5dt0.mol2 sites/5dt0_SKE_A401.txt"},
    {"screen_2c6e", "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt",
     "structures/aurka_protein_2c6e.pdb sites/aurka_protein_2c6e_LIG_d1.txt"},
    {"screen_1hpv", "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt",
     "structures/1hpv.pdb sites/1hpv_478_blank200.txt"},
};

struct Loaded {
    Protein reference, target;
    Alignment reference_alignment;
    Explore explore;
};

Loaded load(const Pair& pair) {
    static const std::string data = KAVOLTA_TEST_DATA;
    Loaded l;
    RunSettings settings;
    settings.explore = Explore{};
    l.explore = settings.explore;
    auto prefix = [&](const char* line) {
        std::string s(line);
        std::size_t space = s.find(' ');
        return data + "/" + s.substr(0, space) + " " + data + "/" + s.substr(space + 1);
    };
    l.reference = kavolta::load_site(kavolta::parse_site_line(prefix(pair.reference)), kavolta::SiteRole::Reference,
                                     kavolta::SiteLoading{(settings).verbose, (settings).search()}, silent());
    l.target = kavolta::load_site(kavolta::parse_site_line(prefix(pair.target)), kavolta::SiteRole::Target,
                                  kavolta::SiteLoading{(settings).verbose, (settings).search()}, silent());
    l.reference_alignment = Alignment{};
    l.reference_alignment.map = map_compute(l.reference, silent());
    return l;
}

// Candidates of the default search: the global grid and three refinement grids.
double default_candidates(const Explore& e) {
    Explore r = e;
    r = explore_refinement(r);
    Transfo identity;
    identity = Transfo{};
    return static_cast<double>(grid_global(e).size()) + 3.0 * static_cast<double>(grid_local(r, identity).size());
}

// Seconds (wall and processor) of the step-by-step search of each pair,
// measured earlier in the same run: the fast search reports its ratio to it.
struct Seconds {
    double wall = 0.0, cpu = 0.0;
};
std::map<std::string, Seconds>& straightforward_seconds() {
    static std::map<std::string, Seconds> seconds;
    return seconds;
}
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void report(benchmark::State& state, const Loaded& l) {
    const double candidates = default_candidates(l.explore) * static_cast<double>(state.iterations());
    state.counters["candidates/s"] = benchmark::Counter(candidates, benchmark::Counter::kIsRate);
    state.counters["ns/res/cand"] =
        benchmark::Counter(candidates * static_cast<double>(l.target.residue_count()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["residues"] = l.target.residue_count();
}

void BM_Fast(benchmark::State& state, const Pair& pair, int threads) {
    Loaded l = load(pair);
    SearchOptions options;
    options.threads = threads;
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    for (auto _ : state) {
        Alignment result;
        result = Alignment{};
        result = align(l.reference, l.target, l.reference_alignment,
                       kavolta::SearchSettings{l.explore, 3, false, options}, silent());
        benchmark::DoNotOptimize(result.score.d1);
    }
    const double iterations = static_cast<double>(state.iterations());
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count() / iterations;
    const double cpu = (thread_cpu_seconds() - cpu_start) / iterations;
    report(state, l);
    // How many times faster than the step-by-step search, in wall time and,
    // with one thread, in the processor time of the benchmark's thread
    // (which the other jobs of a shared machine do not inflate).
    const auto slow = straightforward_seconds().find(pair.name);
    if (slow != straightforward_seconds().end() && wall > 0.0) {
        state.counters["x_wall"] = slow->second.wall / wall;
        if (threads == 1 && cpu > 0.0) state.counters["x_cpu"] = slow->second.cpu / cpu;
    }
}

// Where the positions of one whole search went, as shares of all the
// positions searched (global grid and refinements): skipped because an
// equal rotation's position was dropped, skipped by the bound of their
// block (rotation and box of translations), dropped by the bound while
// their anchors were placed, dropped while their similarities were summed,
// scored to the end, not searched after a perfect position.
void BM_Shares(benchmark::State& state, const Pair& pair) {
    Loaded l = load(pair);
    SearchCounters counters;
    SearchOptions options;
    options.counters = &counters;
    for (auto _ : state) {
        const Alignment result = align(l.reference, l.target, l.reference_alignment,
                                       kavolta::SearchSettings{l.explore, 3, false, options}, silent());
        benchmark::DoNotOptimize(result.score.d1);
    }
    const double all = static_cast<double>(counters.positions.load());
    auto share = [&](const std::atomic<long long>& n) {
        return all > 0 ? 100.0 * static_cast<double>(n.load()) / all : 0.0;
    };
    state.counters["positions"] = all / static_cast<double>(state.iterations());
    state.counters["equal_rot%"] = share(counters.equal_rotation);
    state.counters["block%"] = share(counters.block);
    state.counters["dropped%"] = share(counters.dropped);
    state.counters["partial%"] = share(counters.partial);
    state.counters["scored%"] = share(counters.scored);
    state.counters["stopped%"] = share(counters.stopped);
}

void BM_Straightforward(benchmark::State& state, const Pair& pair) {
    Loaded l = load(pair);
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    for (auto _ : state) {
        Alignment result;
        result = Alignment{};
        reference::align(l.reference, l.target, l.reference_alignment, result, l.explore, 3);
        benchmark::DoNotOptimize(result.score.d1);
    }
    const double iterations = static_cast<double>(state.iterations());
    straightforward_seconds()[pair.name] =
        Seconds{std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count() / iterations,
                (thread_cpu_seconds() - cpu_start) / iterations};
    report(state, l);
}

const int registered = [] {
    // The step-by-step search of a pair runs first, so that the fast ones
    // that follow can report their ratio to it.
    for (const Pair& p : kPairs) {
        benchmark::RegisterBenchmark((std::string("Straightforward/") + p.name).c_str(), BM_Straightforward, p)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("Fast/") + p.name).c_str(), BM_Fast, p, 1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("Fast2Threads/") + p.name).c_str(), BM_Fast, p, 2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("Shares/") + p.name).c_str(), BM_Shares, p)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    for (const Pair& p : kScreenPairs)
        benchmark::RegisterBenchmark((std::string("Shares/") + p.name).c_str(), BM_Shares, p)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
