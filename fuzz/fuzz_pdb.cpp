// The PDB reader on a fuzzed file, followed by residue preparation, the site
// centre and the fingerprint of what it read.
//
// Input layout: residue list | PDB file (separated by kPartSeparator).
#include "fuzz_common.h"
#include "site/residue_list.h"
#include "structure/mol2_reader.h"
#include "structure/pdb_reader.h"
#include "structure/structure_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kavolta::fuzz::read_structure(
        data, size, "s.pdb", [](kavolta::Protein& site, std::ostream& log) { kavolta::input_read_pdb(site, log); });
}
