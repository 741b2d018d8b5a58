// The transferred ligands of a run as a file: one mmCIF data block or one SDF (V2000) record per hit.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "report/ligand_transfer.h"
#include "report/result_writer.h"

namespace kavolta {

enum class TransferFormat { Mmcif, Sdf };

// The format a file's suffix chooses (case ignored): .cif and .mmcif are
// mmCIF, .sdf and .mol SDF; none for any other name.
std::optional<TransferFormat> transfer_format(const std::string& path);
// The same, or a usage Error naming `option` and the suffixes it takes.
TransferFormat transfer_format_of(const std::string& path, const char* option);

// The atom pairs an SDF record bonds: two heavy atoms closer than the sum of
// their covalent radii plus 0.45 angstrom (and not on top of each other, at
// least 0.4 apart); an atom of unknown element bonds nothing. Atoms are
// counted from 0, each pair (i, k) with i < k.
std::vector<std::pair<int, int>> distance_bonds(const std::vector<ViewAtom>& atoms);

// One SDF record (V2000): the title line is the block name, then the
// program line, a comment naming the ligand, the atom and bond blocks, and
// the data items kavolta_target_index, kavolta_target, kavolta_site,
// kavolta_ligand, kavolta_reference; "$$$$" ends it. Coordinates at 4
// decimals. Names from files are written as printable ASCII (comment_text).
// A ligand of more than 999 atoms, which V2000 cannot count, is an Error.
std::string sdf_record(const TransferredLigand& ligand, const std::string& reference);
// One mmCIF data block, written by gemmi: data_<block>, the hit in
// _kavolta_transfer, the atoms in _atom_site (HETATM, coordinates at 3
// decimals). The writer puts a blank line between blocks.
std::string mmcif_block(const TransferredLigand& ligand, const std::string& reference);

// Writes the transferred ligand of every record that has one (see
// transferred_ligand), in the order the records come: behind a
// SortedWriter, the order and the hits of the table.
class TransferWriter : public ResultWriter {
public:
    // `name` names the file in the error raised when a write fails.
    TransferWriter(std::ostream& out, std::string name, TransferFormat format)
        : out_(out), name_(std::move(name)), format_(format) {}
    void begin(const RunInfo& run) override;
    void write(const TargetResult& result) override;
    void end(const RunSummary& summary) override;

private:
    void check();
    std::ostream& out_;
    std::string name_;
    TransferFormat format_;
    std::string reference_;
    long long blocks_ = 0;
};

}  // namespace kavolta
