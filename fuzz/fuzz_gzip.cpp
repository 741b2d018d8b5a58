// Gzipped structure files on fuzzed bytes: the inflater under a small cap, and
// the readers of gzipped PDB, MOL2 and mmCIF files on what it inflates.
//
// Input layout: residue list | gzip data (separated by kPartSeparator).
#include "fuzz_common.h"
#include "site/residue_list.h"
#include "structure/structure_reader.h"
#include "structure/structure_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts = kavolta::fuzz::split_parts(data, size, 2);
    kavolta::fuzz::enter_scratch_directory();
    kavolta::fuzz::write_file("g.gz", parts[1]);
    try {
        kavolta::inflate_gzip_file("g.gz", 1 << 16);
    } catch (const kavolta::Error&) {
    }
    for (const char* name : {"s.pdb.gz", "s.mol2.gz", "s.cif.gz"})
        kavolta::fuzz::read_structure(data, size, name, [](kavolta::Protein& site, std::ostream& log) {
            kavolta::input_read_protein(site, log);
        });
    return 0;
}
