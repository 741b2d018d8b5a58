// The mmCIF reader on a fuzzed file, followed by residue preparation, the site
// centre and the fingerprint of what it read; then the whole-structure atom
// listing that ligand sites use.
//
// Input layout: residue list | mmCIF file (separated by kPartSeparator).
#include "fuzz_common.h"
#include "site/residue_list.h"
#include "structure/mmcif_reader.h"
#include "structure/structure_atoms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kavolta::fuzz::read_structure(data, size, "s.cif", kavolta::input_read_mmcif);
    try {
        kavolta::read_structure_atoms("s.cif");
    } catch (const kavolta::Error&) {
    }
    return 0;
}
