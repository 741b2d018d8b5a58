#include "structure/structure_reader.h"

#include "core/text.h"
#include "structure/mol2_reader.h"
#include "structure/pdb_reader.h"

namespace kavolta {

StructureFormat structure_format(const std::string& name) {
    auto ends_with = [&](std::string_view suffix) {
        return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (name.size() >= 4 && ends_with(".pdb")) return StructureFormat::Pdb;
    if (name.size() >= 5 && ends_with(".mol2")) return StructureFormat::Mol2;
    throw Error(format("ERROR:\tDon't know the format of file \"%s\".\n", name.c_str()), ErrorKind::Format);
}

void input_read_protein(Protein& site, std::ostream& log) {
    if (structure_format(site.file_name) == StructureFormat::Pdb)
        input_read_pdb(site, log);
    else
        input_read_mol2(site, log);
}

}  // namespace kavolta
