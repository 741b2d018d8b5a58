// The record reader of matrices on fuzzed share files: kavolta-matrix --merge
// of one share (I/N = 0/1) writing every output but the page. Every record is
// read back and checked once before its numbers are used: a bad file is an
// Error, never an access out of bounds.
//
// Input layout: the share's JSON Lines file (run line, site lines, pair lines, closing line).
#include <sstream>

#include "fuzz_common.h"
#include "matrix/matrix_merge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavolta;
    fuzz::enter_scratch_directory();
    fuzz::write_file("share.jsonl", std::string(reinterpret_cast<const char*>(data), size));
    MatrixOutputs outputs;
    outputs.table = "pairs.tsv";
    outputs.square = "square.tsv";
    outputs.distance = "distance.tsv";
    outputs.json = "merged.jsonl";
    outputs.newick = "tree.nwk";
    outputs.clusters = "clusters.tsv";
    std::ostringstream out, log;
    try {
        merge_matrix_shares(outputs, {"share.jsonl"}, out, log);
    } catch (const Error&) {
        // Expected: a file that is not a whole share is reported as an Error.
    }
    return 0;
}
