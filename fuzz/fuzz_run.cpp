// Whole runs on fuzzed files: the input list, one residue list and two
// structure files (PDB and MOL2), scored where they stand (-p 0 -q 0) with
// details and aligned copies, or, when the first byte is odd, with a tiny
// search grid.
//
// Input layout (parts separated by kPartSeparator):
//   flags byte + input list | residue list r.txt | s.pdb | s.mol2
// The input list usually names "s.pdb r.txt" and "s.mol2 r.txt".
#include <sstream>

#include "screen/run.h"
#include "fuzz_common.h"
#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavolta;
    fuzz::enter_scratch_directory();
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    std::vector<std::string> parts = fuzz::split_parts(data + 1, size - 1, 4);
    fuzz::write_file("r.txt", parts[1]);
    fuzz::write_file("s.pdb", parts[2]);
    fuzz::write_file("s.mol2", parts[3]);

    RunSettings settings;
    settings.explore = Explore{};
    settings.output_details = true;
    settings.align_protein_files = true;
    settings.verbose = (flags & 2) != 0;
    if (flags & 1) {
        // 8 rotations at one translation; the refinement grid is a single point.
        settings.explore.nrot = 1;
        settings.explore.ntrans = 0;
        settings.explore.itrans = 0.0;
        settings.nb_passes = 2;
    } else {
        settings.explore.nrot = 0;
        settings.explore.ntrans = 0;
    }
    explore_update_steps(settings.explore);

    std::istringstream in(parts[0]);
    std::ostringstream out, log;
    try {
        run(settings, in, out, log);
    } catch (const Error&) {
        // Expected: bad input is reported as an Error.
    }
    return 0;
}
