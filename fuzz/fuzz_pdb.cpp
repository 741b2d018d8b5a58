// The PDB reader on a fuzzed file, followed by residue preparation, the site
// centre and the fingerprint of what it read.
//
// Input layout: residue list | PDB file (separated by kPartSeparator).
#include <sstream>

#include "cli/run.h"
#include "fuzz_common.h"
#include "input/structure_reader.h"
#include "input/text.h"
#include "site/fingerprint.h"
#include "site/residue_prepare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavolta;
    fuzz::enter_scratch_directory();
    std::vector<std::string> parts = fuzz::split_parts(data, size, 2);
    fuzz::write_file("r.txt", parts[0]);
    fuzz::write_file("s.pdb", parts[1]);

    std::ostringstream log;
    try {
        Protein site;
        protein_initialize(site);
        site.file_name = "s.pdb";
        site.residue_file_name = "r.txt";
        read_residue_list(site);
        input_read_pdb(site, log);
        for (Residue& r : site.residues) residue_prepare(r, log);
        site.center = site_center(site);
        protein_to_origin(site);
        for (Residue& r : site.residues) residue_prepare(r, log);
        Map map;
        map_initialize(map);
        map_compute(map, site, log);
    } catch (const Error&) {
        // Expected: bad input is reported as an Error.
    }
    return 0;
}
