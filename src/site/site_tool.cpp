#include "site/site_tool.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/arguments.h"
#include "core/text.h"
#include "core/version.h"
#include "site/ligand_perception.h"
#include "site/ligand_site.h"
#include "site/pocket_site.h"
#include "structure/structure_atoms.h"
#include "structure/structure_reader.h"

namespace kavolta {

namespace {

const char* const kUsage =
    "Usage: kavolta-site STRUCTURE --ligand NAME[:CHAIN[:NUMBER]] [--cutoff R] [-o FILE]\n"
    "       kavolta-site STRUCTURE --ligand-file LIGAND [--ligand NAME[:CHAIN[:NUMBER]]] [--cutoff R] [-o FILE]\n"
    "       kavolta-site STRUCTURE                 (lists the ligands of STRUCTURE)\n"
    "       kavolta-site STRUCTURE --pockets [--cutoff R] [-o FILE]\n"
    "       kavolta-site STRUCTURE --pocket N [--cutoff R] [-o FILE]\n"
    "       kavolta-site --folder DIR --ligand NAME[,NAME...] [--all-copies] [-o FILE]\n"
    "\n"
    "Writes the residue list of a binding site: the standard amino-acid residues of ATOM records (first model)\n"
    "with any heavy atom within R angstrom (default 6.5) of any heavy atom of the ligand. Hydrogens never count.\n"
    "\n"
    "  --ligand NAME[:CHAIN[:NUMBER]]  the ligand (HETATM records); CHAIN _ or - is the blank chain; when several\n"
    "                                  copies match, the first in the file is taken and the list says so\n"
    "  --ligand-file FILE              the ligand's atoms are every heavy atom of FILE (PDB, mmCIF or MOL2),\n"
    "                                  for instance a docked pose\n"
    "  --cutoff R                      the distance in angstrom (default 6.5)\n"
    "  --pockets                       lists the pockets found from the protein's atoms alone (ligands, waters\n"
    "                                  and ions ignored), best first: rank, score, centre, size, residues\n"
    "  --pocket N                      the residue list of pocket N of that list (an input list names it\n"
    "                                  \"STRUCTURE pocket:N\", read with kavolta's --ligand-cutoff)\n"
    "  --folder DIR                    writes an input list: one line per structure file of DIR that holds one\n"
    "                                  of the ligands NAME (NAD,NAI,NAP), naming its site by the first copy of\n"
    "                                  them in the file (run kavolta with --ligand-cutoff); none found is an error\n"
    "  --all-copies                    with --folder: a line for every copy of the ligands, not only the first\n"
    "  -o, --output FILE               writes to FILE instead of the standard output\n"
    "  -h, --help                      this text\n"
    "  -V, --version                   the version\n"
    "\n"
    "Structure files: .pdb .ent .mol2 .cif .mmcif, each also gzipped (.gz). Structures given as MOL2 have no\n"
    "HETATM records: use them as --ligand-file. In mmCIF files the entity records tell ligands from the chain\n"
    "where the file has no group_PDB column. The listing says what each hetero group is taken for: ligand, ion,\n"
    "additive (a common crystallisation additive or buffer), modified residue, glycan, or no heavy atom.\n";

struct SiteArgs {
    std::string structure;
    std::optional<std::string> ligand;
    std::string ligand_file;
    std::optional<std::string> cutoff;
    std::string output;
    std::string folder;
    bool all_copies = false;
    bool pockets = false;
    std::optional<std::string> pocket;
    bool help = false;
    bool version = false;
};

Error usage(const std::string& message) { return Error("ERROR:\t" + message + "\n" + kUsage, ErrorKind::Usage); }

SiteArgs parse_args(const std::vector<std::string>& args) {
    SiteArgs a;
    Arguments options(kUsage);
    options.value({"--ligand"}, [&](const std::string& v) { a.ligand = v; })
        .value({"--ligand-file"}, [&](const std::string& v) { a.ligand_file = v; })
        .value({"--cutoff"}, [&](const std::string& v) { a.cutoff = v; })
        .value({"--output", "-o"}, [&](const std::string& v) { a.output = v; })
        .value({"--folder"}, [&](const std::string& v) { a.folder = v; })
        .flag({"--all-copies"}, [&] { a.all_copies = true; })
        .flag({"--pockets"}, [&] { a.pockets = true; })
        .value({"--pocket"}, [&](const std::string& v) { a.pocket = v; })
        .flag({"--help", "-h"}, [&] { a.help = true; })
        .flag({"--version", "-V"}, [&] { a.version = true; });
    for (const std::string& word : options.parse(args)) {
        if (!a.structure.empty()) throw usage("One structure file only (\"" + word + "\" is one too many).");
        a.structure = word;
    }
    return a;
}

std::string ligands_text(const std::string& structure) {
    const std::vector<LigandCopy> copies = ligand_copies(read_structure_atoms(structure));
    std::string out = "# structure: " + structure + "\n";
    out +=
        "# hetero groups (HETATM groups other than water, first model), in file order: name, chain, number, heavy "
        "atoms, the --ligand that chooses the copy, and what the group is taken for\n";
    if (copies.empty()) out += "# none\n";
    for (const LigandCopy& c : copies) {
        std::string number = std::to_string(c.number) + (c.insertion == ' ' ? "" : std::string(1, c.insertion));
        out += c.name + "\t" + (c.chain == " " ? "-" : c.chain) + "\t" + number + "\t" + std::to_string(c.heavy_atoms) +
               "\t" + choice_word(c) + "\t" + std::string(hetero_kind_name(c.kind)) + "\n";
    }
    return out;
}

// The table of the structure's pockets (number 0) or the residue list of pocket `number`.
std::string pockets_text(const std::string& structure, int number, double cutoff) {
    if (number == 0) {
        const StructurePockets found = read_structure_pockets(structure);
        return pockets_table_text(structure, found.pockets, cutoff, found.atoms);
    }
    const ChosenPocket chosen = find_pocket_site(structure, number, cutoff);
    return pocket_list_text(chosen.site, chosen.pocket, number, chosen.count,
                            std::string("kavolta-site ") + kavolta_version);
}

// NAME[,NAME...]: each a NAME[:CHAIN[:NUMBER]] choice.
std::vector<LigandChoice> parse_ligand_choices(const std::string& text) {
    std::vector<LigandChoice> choices;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        choices.push_back(parse_ligand_choice(text.substr(start, comma - start), ErrorKind::Usage));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return choices;
}

std::string choices_text(const std::vector<LigandChoice>& choices) {
    std::string out;
    for (std::size_t i = 0; i < choices.size(); ++i)
        out += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i].text();
    return out;
}

std::vector<std::string> folder_files(const std::string& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw Error(format("ERROR:\tCannot read folder %s\n", folder.c_str()), ErrorKind::InputList);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string path = entry.path().string();
        try {
            if (structure_format(path) != StructureFormat::Mol2) files.push_back(path);
        } catch (const Error&) {
            // not a structure file
        }
    }
    if (ec) throw Error(format("ERROR:\tCannot read folder %s\n", folder.c_str()), ErrorKind::InputList);
    std::sort(files.begin(), files.end());
    return files;
}

std::string folder_text(const SiteArgs& a, std::ostream& err) {
    const std::vector<LigandChoice> choices = parse_ligand_choices(*a.ligand);
    const std::vector<std::string> files = folder_files(a.folder);
    std::string out = "# input list: the structure files of " + a.folder + " that hold ligand " +
                      choices_text(choices) + (a.all_copies ? "; every copy" : "; the first copy of each") +
                      ". Run: kavolta --ligand-cutoff R -i THIS_FILE\n";
    int lines = 0, skipped = 0;
    for (const std::string& path : files) {
        try {
            for (const LigandCopy& c : ligand_copies(read_structure_atoms(path))) {
                if (c.kind == HeteroKind::NoHeavyAtom ||
                    std::none_of(choices.begin(), choices.end(),
                                 [&](const LigandChoice& choice) { return matches(choice, c); }))
                    continue;
                // A file name with white space cannot stand in an input list.
                if (path.find_first_of(" \t\n\r\v\f") != std::string::npos) {
                    err << "WARNING:\tSkipping \"" << path << "\": its name holds white space.\n";
                    ++skipped;
                    break;
                }
                out += path + " " + kLigandWordPrefix + choice_word(c) + "\n";
                ++lines;
                if (!a.all_copies) break;
            }
        } catch (const Error& e) {
            std::string message = e.what();
            if (message.rfind("ERROR:\t", 0) == 0) message = message.substr(7);
            err << "WARNING:\tSkipping \"" << path << "\": " << message;
            if (message.empty() || message.back() != '\n') err << "\n";
            ++skipped;
        }
    }
    if (lines == 0)
        throw Error(
            format("ERROR:\tNo structure file of folder %s holds ligand %s (%zu structure files, %d skipped).\n",
                   a.folder.c_str(), choices_text(choices).c_str(), files.size(), skipped),
            ErrorKind::InputList);
    return out;
}

void write_output(const std::string& path, const std::string& text, std::ostream& out) {
    if (path.empty() || path == "-") {
        out << text;
        return;
    }
    std::error_code ec;
    std::ofstream file;
    if (!std::filesystem::is_directory(path, ec)) file.open(path, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) throw Error(format("ERROR:\tCannot open %s for writing\n", path.c_str()), ErrorKind::Output);
    file << text;
    file.close();
    if (!file) throw Error(format("ERROR:\tCannot write %s\n", path.c_str()), ErrorKind::Output);
}

}  // namespace

int run_site_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        const SiteArgs a = parse_args(args);
        if (a.help) {
            out << kUsage;
            return 0;
        }
        if (a.version) {
            out << "kavolta-site " << kavolta_version << "\n";
            return 0;
        }
        std::string text;
        if (!a.folder.empty()) {
            if (!a.structure.empty()) throw usage("Give either a structure file or --folder, not both.");
            if (!a.ligand) throw usage("--folder needs --ligand NAME.");
            if (!a.ligand_file.empty()) throw usage("--folder takes no --ligand-file.");
            if (a.cutoff) throw usage("--folder takes no --cutoff: give the cutoff to kavolta as --ligand-cutoff.");
            if (a.pockets || a.pocket) throw usage("--folder takes no --pockets or --pocket.");
            text = folder_text(a, err);
        } else if (a.pockets || a.pocket) {
            if (a.structure.empty()) throw usage("Give a structure file.");
            if (a.pockets && a.pocket) throw usage("Give either --pockets or --pocket N, not both.");
            if (a.ligand || !a.ligand_file.empty() || a.all_copies)
                throw usage("--pockets and --pocket take no --ligand, --ligand-file or --all-copies.");
            const double cutoff = a.cutoff ? parse_cutoff(*a.cutoff, ErrorKind::Usage) : kDefaultLigandCutoff;
            const int number = a.pocket ? parse_pocket_number(*a.pocket, ErrorKind::Usage) : 0;
            text = pockets_text(a.structure, number, cutoff);
        } else {
            if (a.structure.empty()) throw usage("Give a structure file.");
            if (a.all_copies) throw usage("--all-copies goes with --folder.");
            const double cutoff = a.cutoff ? parse_cutoff(*a.cutoff, ErrorKind::Usage) : kDefaultLigandCutoff;
            if (!a.ligand && a.ligand_file.empty()) {
                if (a.cutoff) throw usage("--cutoff needs --ligand or --ligand-file.");
                text = ligands_text(a.structure);
            } else {
                LigandSiteRequest request;
                request.structure = a.structure;
                if (a.ligand) request.ligand = parse_ligand_choice(*a.ligand, ErrorKind::Usage);
                request.ligand_file = a.ligand_file;
                request.cutoff = cutoff;
                const LigandSite site = find_ligand_site(request);
                text = residue_list_text(site, std::string("kavolta-site ") + kavolta_version);
            }
        }
        write_output(a.output, text, out);
        out.flush();
        if (!out) throw Error("ERROR:\tCannot write the standard output\n", ErrorKind::Output);
        return 0;
    } catch (const Error& e) {
        err << e.what();
        return e.status();
    } catch (const std::bad_alloc&) {
        err << "ERROR:\tOut of memory\n";
        return 1;
    }
}

}  // namespace kavolta
