// Chooses the structure reader by the suffix of a structure file's name.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "structure/missing_residues.h"
#include "structure/pdb_reader.h"
#include "structure/protein.h"

namespace kavolta {

// The format of the text (of the inflated text, for a gzipped file).
enum class StructureFormat { Pdb, Mol2, Mmcif };

// ".pdb" and ".mol2" as designed; ".cif" and ".mmcif" (mmCIF); ".ent" (PDB);
// and each of ".pdb", ".ent", ".mol2", ".cif", ".mmcif" followed by ".gz".
struct StructureKind {
    StructureFormat format = StructureFormat::Pdb;
    bool gzipped = false;
};

// The kind of a structure file name, or an Error for an unknown suffix.
StructureKind structure_kind(const std::string& file_name);
// The kind of a name by its suffix in any case ("X.PDB.GZ", "x.Cif"), for
// files that a folder search finds; none for another suffix. (A structure
// named on a command line or in an input list takes lower-case suffixes only.)
std::optional<StructureKind> structure_kind_any_case(std::string_view file_name);
// The format of a structure file name, or an Error for an unknown suffix.
StructureFormat structure_format(const std::string& file_name);
// Whether a name has a suffix of the mmCIF format (gzipped or not); never throws.
bool is_mmcif_name(std::string_view file_name);

// Fills every listed residue with the reader of the file's format. A plain
// PDB or MOL2 file reports missing residues as `plain_files` says; mmCIF and
// gzipped files say a chain they lack once (MissingChains::ChainOnce). The
// atoms of a plain ".pdb" file take their elements as `pdb_elements` says;
// those of the other PDB names (".ent", gzipped) as kavolta-site reads them
// (PdbElements::ColumnsOrName).
void input_read_protein(Protein& site, std::ostream& log, MissingChains plain_files = MissingChains::EachResidue,
                        PdbElements pdb_elements = PdbElements::Columns);
// How the atoms of a PDB file named `file_name` take their elements when a
// site of plain ".pdb" files takes them as `plain_pdb` says.
PdbElements pdb_elements_of(std::string_view file_name, PdbElements plain_pdb);

}  // namespace kavolta
