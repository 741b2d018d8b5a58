#include "structure/structure_reader.h"

#include <optional>
#include <sstream>

#include "core/text.h"
#include "structure/mmcif_reader.h"
#include "structure/mol2_reader.h"
#include "structure/pdb_reader.h"
#include "structure/structure_text.h"

namespace kavolta {

namespace {

bool ends_with(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

std::optional<StructureKind> kind_of(std::string_view name) {
    const bool gzipped = ends_with(name, ".gz");
    std::string_view inner = gzipped ? name.substr(0, name.size() - 3) : name;
    if (ends_with(inner, ".pdb") || ends_with(inner, ".ent")) return StructureKind{StructureFormat::Pdb, gzipped};
    if (ends_with(inner, ".mol2")) return StructureKind{StructureFormat::Mol2, gzipped};
    if (ends_with(inner, ".cif") || ends_with(inner, ".mmcif")) return StructureKind{StructureFormat::Mmcif, gzipped};
    return std::nullopt;
}

}  // namespace

StructureKind structure_kind(const std::string& name) {
    std::optional<StructureKind> kind = kind_of(name);
    if (!kind) throw Error(format("ERROR:\tDon't know the format of file \"%s\".\n", name.c_str()), ErrorKind::Format);
    return *kind;
}

std::optional<StructureKind> structure_kind_any_case(std::string_view name) {
    std::string lower(name.substr(name.size() > 10 ? name.size() - 10 : 0));  // the longest suffix: ".mmcif.gz"
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return kind_of(lower);
}

StructureFormat structure_format(const std::string& name) { return structure_kind(name).format; }

bool is_mmcif_name(std::string_view name) {
    std::optional<StructureKind> kind = kind_of(name);
    return kind && kind->format == StructureFormat::Mmcif;
}

PdbElements pdb_elements_of(std::string_view name, PdbElements plain_pdb) {
    return ends_with(name, ".pdb") ? plain_pdb : PdbElements::ColumnsOrName;
}

void input_read_protein(Protein& site, std::ostream& log, MissingChains plain_files, PdbElements pdb_elements) {
    const StructureKind kind = structure_kind(site.file_name);
    const PdbElements elements = pdb_elements_of(site.file_name, pdb_elements);
    if (kind.format == StructureFormat::Mmcif) {
        input_read_mmcif(site, log);
        return;
    }
    if (!kind.gzipped) {
        // The designed readers, on the file itself.
        if (kind.format == StructureFormat::Pdb)
            input_read_pdb(site, log, plain_files, elements);
        else
            input_read_mol2(site, log, plain_files);
        return;
    }
    std::istringstream text(read_structure_text(site.file_name));
    if (kind.format == StructureFormat::Pdb)
        read_pdb_stream(site, text, log, MissingChains::ChainOnce, elements);
    else
        read_mol2_stream(site, text, log, MissingChains::ChainOnce);
}

}  // namespace kavolta
