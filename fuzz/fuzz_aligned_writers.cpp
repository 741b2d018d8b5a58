// The aligned PDB and MOL2 writers on a fuzzed structure file with a fuzzed
// transformation and site centre.
//
// Input layout: 48 bytes (six doubles: alpha, beta, gamma, translation x,
// y, z), 24 bytes (three doubles: the site centre), then the file content,
// written both as s.pdb and as s.mol2. Shorter inputs use zeros.
#include <cstring>

#include "fuzz_common.h"
#include "core/text.h"
#include "report/aligned_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavolta;
    fuzz::enter_scratch_directory();
    double values[9] = {};
    const std::size_t head = std::min(size, sizeof values);
    std::memcpy(values, data, head);
    const std::string content(reinterpret_cast<const char*>(data) + head, size - head);
    fuzz::write_file("s.pdb", content);
    fuzz::write_file("s.mol2", content);

    Transfo t;
    t = Transfo::from({values[0], values[1], values[2]}, {values[3], values[4], values[5]});
    const Point center{values[6], values[7], values[8]};
    try {
        align_pdb_file("s.pdb", "s_kv_aligned.pdb", t, center);
        align_mol2_file("s.mol2", "s_kv_aligned.mol2", t, center);
    } catch (const Error&) {
        // Expected: a file that cannot be opened or written.
    }
    return 0;
}
