// Copies of structure files with every atom moved into the common frame.
#pragma once

#include <ostream>
#include <set>
#include <string>

#include "core/geometry.h"
#include "report/result_writer.h"

namespace kavolta {

inline constexpr const char* PDB_EXT_ALIGN = "_kv_aligned.pdb";
inline constexpr const char* MOL_EXT_ALIGN = "_kv_aligned.mol2";
inline constexpr const char* CIF_EXT_ALIGN = "_kv_aligned.cif";

// The base name of `path` with `extension` replaced by `suffix` (or the
// suffix appended): always a plain file name in the current directory.
std::string aligned_file_name(const std::string& path, const std::string& extension, const std::string& suffix);

// Copies the PDB file `path` to `out_path`, moving the coordinates of ATOM and
// HETATM lines by minus `center` and then by `t`; every other line is copied.
void align_pdb_file(const std::string& path, const std::string& out_path, const Transfo& t, const Point& center);
// The same for the atom lines of every ATOM section of a MOL2 file.
void align_mol2_file(const std::string& path, const std::string& out_path, const Transfo& t, const Point& center);
// The same for every _atom_site row of an mmCIF file, written anew as mmCIF.
// A gzipped file of any format gets an aligned copy that is not gzipped.
void align_mmcif_file(const std::string& path, const std::string& out_path, const Transfo& t, const Point& center);

// Where aligned copies go.
struct AlignedCopies {
    // Empty: the current directory, under the structure file's base name (two
    // structure files with the same base name share one copy). Otherwise this
    // directory, under "<index>_<base name>", index 0 for the reference and
    // the target's index for a target, so that every copy of a run has a name
    // of its own.
    std::string directory;
};

// The aligned copy of the reference (before the first target) and of every
// scored target. With copies in the current directory, a copy that replaces
// one written earlier in the same run gets a warning on `log`.
class AlignedCopyWriter : public ResultWriter {
public:
    AlignedCopyWriter(AlignedCopies where, std::ostream& log) : where_(std::move(where)), log_(log) {}

    void begin(const RunInfo& run) override;
    void write(const TargetResult& result) override;

    // The file name of the copy of `structure` for target `index` (0: the reference).
    std::string copy_name(const std::string& structure, long long index) const;

private:
    void copy(const std::string& structure, long long index, const Transfo& t, const Point& center);

    AlignedCopies where_;
    std::ostream& log_;
    std::set<std::string> written_;  // copies of this run, with their sources
    std::set<std::pair<std::string, std::string>> sources_;
};

}  // namespace kavolta
