#include "structure/structure_file.h"

#include <sstream>

#include "structure/mmcif_reader.h"
#include "structure/mol2_reader.h"
#include "structure/pdb_reader.h"
#include "structure/structure_text.h"

namespace kavolta {

namespace {

StructureFile parse_structure_file(const std::string& path, StructureKind kind, std::string text) {
    StructureFile file;
    file.path = path;
    file.kind = kind;
    file.text = std::move(text);
    switch (kind.format) {
        case StructureFormat::Mmcif: {
            MmcifEntry entry = read_mmcif_entry(file.text, path);
            file.atoms = std::move(entry.atoms);
            file.info = std::move(entry.info);
            break;
        }
        case StructureFormat::Mol2:
            file.atoms = mol2_text_atoms(file.text);
            break;
        case StructureFormat::Pdb:
            file.atoms = pdb_text_atoms(file.text);
            file.info = pdb_entry_info(file.text);
            break;
    }
    return file;
}

}  // namespace

StructureFile read_structure_file(const std::string& path) {
    const StructureKind kind = structure_kind(path);  // an unknown suffix is told before the file is read
    return read_structure_file(path, kind);
}

StructureFile read_structure_file(const std::string& path, StructureKind kind) {
    return parse_structure_file(path, kind, kind.gzipped ? inflate_gzip_file(path) : read_structure_text(path));
}

void fill_site_residues(Protein& site, const StructureFile& file, std::ostream& log) {
    if (file.kind.format == StructureFormat::Mmcif) {
        fill_mmcif_site(site, file.atoms, log);
        return;
    }
    std::istringstream text(file.text);
    const MissingChains missing = file.kind.gzipped ? MissingChains::ChainOnce : MissingChains::EachResidue;
    if (file.kind.format == StructureFormat::Pdb)
        read_pdb_stream(site, text, log, missing, PdbElements::ColumnsOrName);
    else
        read_mol2_stream(site, text, log, missing);
}

}  // namespace kavolta
