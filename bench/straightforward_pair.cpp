// The straightforward step-by-step search of one pair as a whole process, the
// yardstick that a pair run of `kavolta` is timed against (both processes
// read the same two sites and search the default grid on one thread):
//
//   build/bench/kavolta_straightforward_pair "REFERENCE.pdb SITE.txt" "TARGET.pdb SITE.txt"
//
// It prints the target's d1, d2, d3, d4, N, N2, N3 and N4 as the results line does.
#include <cstdio>
#include <exception>
#include <ostream>

#include "screen/run_settings.h"
#include "reference/straightforward_search.h"
#include "site/fingerprint.h"
#include "site/site_loader.h"

int main(int argc, char** argv) {
    using namespace kavolta;
    if (argc != 3) {
        std::fprintf(stderr, "usage: kavolta_straightforward_pair \"REFERENCE SITE\" \"TARGET SITE\"\n");
        return 2;
    }
    try {
        std::ostream silent(nullptr);
        const RunSettings settings;
        const SiteLoading loading{settings.verbose, settings.search()};
        const Protein reference = load_site(parse_site_line(argv[1]), SiteRole::Reference, loading, silent);
        const Protein target = load_site(parse_site_line(argv[2]), SiteRole::Target, loading, silent);
        Alignment reference_alignment;
        reference_alignment.map = map_compute(reference, silent);
        Alignment result;
        reference::align(reference, target, reference_alignment, result, settings.explore, settings.nb_passes);
        const Score& s = result.score;
        std::printf("%.4f\t%.4f\t%.4f\t%.4f\t%d\t%d\t%d\t%d\n", s.d1, s.d2, s.d3, s.d4, s.nb_either, s.nb_both,
                    s.nb_similar, s.nb_polar);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
