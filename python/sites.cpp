#include "sites.h"

#include <pybind11/numpy.h>

#include <climits>
#include <cmath>
#include <sstream>

#include "core/text.h"
#include "library.h"
#include "python_errors.h"
#include "site/ligand_site.h"
#include "site/site_loader.h"
#include "structure/structure_reader.h"

namespace kavolta::python {

ResidueView residue_view(const Residue& r) {
    return ResidueView{r.long_chain.empty() ? std::string(1, r.chain) : r.long_chain, r.number, r.name,
                       std::string(1, r.type == '\0' ? '?' : r.type)};
}

ResidueView residue_view(const ResidueLabel& r) {
    return ResidueView{std::string(1, r.chain), r.number, r.name, std::string(1, r.type)};
}

py::object residue_object(const ResidueView& r) { return py::cast(r); }

py::array_t<double> vector3(const Point& p) {
    py::array_t<double> a(3);
    auto v = a.mutable_unchecked<1>();
    v(0) = p.x;
    v(1) = p.y;
    v(2) = p.z;
    return a;
}

namespace {

// Reads a site with the GIL released (reading a large structure takes a
// while), then issues the warnings of its log.
template <class Read>
PythonSite read_released(Read&& read) {
    std::ostringstream log;
    PythonSite site;
    {
        py::gil_scoped_release release;
        site.protein = std::make_shared<const Protein>(read(log));
    }
    site.log = log.str();
    warn_log(site.log);
    return site;
}

PythonSite from_files(const py::object& structure, const py::object& residue_list) {
    const SiteLine line{path_bytes(structure), path_bytes(residue_list)};
    // Without a ligand cutoff every residue list is a file, whatever its name.
    return read_released([&](std::ostream& log) { return read_prepared_site(line, SiteLoading{}, log); });
}

// The chain of a listed residue: blank (" ", "" or "-", as a residue list
// writes it), one character, or several for an mmCIF structure.
void set_chain(Residue& r, const std::string& chain, const std::string& structure) {
    if (chain.empty() || chain == " " || chain == "-") {
        r.chain = ' ';
        return;
    }
    for (char c : chain)
        if (is_space(c) || c == '[' || c == ']' || c == '\0')
            throw Error(format("ERROR:\tBad chain name \"%s\" of residue %d for file %s.\n", chain.c_str(), r.number,
                               structure.c_str()),
                        ErrorKind::SiteList);
    r.chain = chain[0];
    if (chain.size() == 1) return;
    if (!is_mmcif_name(structure))
        throw Error(format("ERROR:\tChain \"%s\" of residue %d has several characters: only mmCIF files (.cif, "
                           ".mmcif) name chains so, not file %s.\n",
                           chain.c_str(), r.number, structure.c_str()),
                    ErrorKind::SiteList);
    r.long_chain = chain;
}

int residue_number(const py::handle& value) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        throw py::type_error("a residue number is an int, not " + py::repr(value).cast<std::string>());
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || n < INT_MIN || n > INT_MAX)
        throw py::value_error("residue number out of range: " + py::repr(value).cast<std::string>());
    return static_cast<int>(n);
}

PythonSite from_residues(const py::object& structure, const py::iterable& residues) {
    Protein site;
    site.file_name = path_bytes(structure);
    for (const py::handle item : residues) {
        Residue r;
        std::string chain;
        if (py::isinstance<ResidueView>(item)) {
            const ResidueView& given = item.cast<const ResidueView&>();
            chain = given.chain;
            r.number = given.number;
        } else if (py::isinstance<py::sequence>(item) && !py::isinstance<py::str>(item) && py::len(item) == 2 &&
                   py::isinstance<py::str>(item[py::int_(0)])) {
            chain = item[py::int_(0)].cast<std::string>();
            r.number = residue_number(item[py::int_(1)]);
        } else {
            throw py::type_error("a residue is a (chain, number) pair such as ('A', 145), or a kavolta.Residue, not " +
                                 py::repr(item).cast<std::string>());
        }
        set_chain(r, chain, site.file_name);
        site.residues.push_back(std::move(r));
    }
    return read_released([&](std::ostream& log) { return read_listed_site(site, log); });
}

// A ligand choice as kavolta-site and input lists write it: NAME[:CHAIN[:NUMBER]].
std::string ligand_word(const std::string& name, const py::object& chain, const py::object& number) {
    std::string word = name;
    if (chain.is_none() && number.is_none()) return word;
    std::string c = chain.is_none() ? "_" : chain.cast<std::string>();
    if (c.empty() || c == " " || c == "-") c = "_";
    word += ":" + c;
    if (!number.is_none()) {
        if (py::isinstance<py::str>(number))
            word += ":" + number.cast<std::string>();
        else
            word += ":" + std::to_string(residue_number(number));
    }
    return word;
}

PythonSite from_ligand(const py::object& structure, const py::object& name, const py::object& chain,
                       const py::object& number, double cutoff, const py::object& ligand_file) {
    LigandSiteRequest request;
    request.structure = path_bytes(structure);
    std::string residue_list;
    if (!name.is_none()) {
        residue_list = ligand_word(name.cast<std::string>(), chain, number);
        request.ligand = parse_ligand_choice(residue_list, ErrorKind::SiteList);
        if (chain.is_none()) request.ligand->chain.reset();  // a number in any chain
        residue_list = kLigandWordPrefix + residue_list;
    } else if (ligand_file.is_none()) {
        throw py::value_error("name the ligand (name='ATP') or give the file of its atoms (ligand_file=...)");
    } else if (!chain.is_none() || !number.is_none()) {
        throw py::value_error("a chain or number names a ligand: give its name too");
    }
    if (!ligand_file.is_none()) {
        request.ligand_file = path_bytes(ligand_file);
        if (name.is_none()) residue_list = request.ligand_file;
    }
    // The cutoff as kavolta-site and --ligand-cutoff accept it: a finite number above 0.
    if (!is_valid_cutoff(cutoff)) parse_cutoff(format("%g", cutoff), ErrorKind::SiteList);
    request.cutoff = cutoff;
    std::optional<std::string> ligand;
    PythonSite site = read_released([&](std::ostream& log) {
        const LigandSite found = find_ligand_site(request);
        ligand = found.ligand + " (" + found.ligand_source + ")";
        Protein p;
        p.file_name = request.structure;
        p.residue_file_name = residue_list;
        p.residues = listed_residues(found);
        read_listed_site(p, log, MissingChains::EachResidue, PdbElements::ColumnsOrName);
        return p;
    });
    site.ligand = ligand;
    return site;
}

std::string site_repr(const PythonSite& s) {
    const Protein& p = *s.protein;
    std::string text = "<kavolta.Site " + py::repr(text_of(p.file_name)).cast<std::string>();
    if (!p.residue_file_name.empty()) text += " " + py::repr(text_of(p.residue_file_name)).cast<std::string>();
    return text + format(": %d residues>", p.residue_count());
}

}  // namespace

void bind_sites(py::module_& m) {
    py::class_<ResidueView>(m, "Residue",
                            "A residue of a site: chain (\" \" for the blank chain; an mmCIF chain may have several\n"
                            "characters), number, three-letter name and one-letter type (\"?\" for a name that is not\n"
                            "one of the 20 standard amino acids, HID, HIE or HIP).")
        .def(py::init([](std::string chain, int number, std::string name, std::string type) {
                 return ResidueView{std::move(chain), number, std::move(name), std::move(type)};
             }),
             py::arg("chain"), py::arg("number"), py::arg("name") = "", py::arg("type") = "?")
        .def_readonly("chain", &ResidueView::chain, "The chain: \" \" for the blank chain.")
        .def_readonly("number", &ResidueView::number, "The residue number (author numbering for mmCIF).")
        .def_readonly("name", &ResidueView::name, "The three-letter residue name, as in the structure file.")
        .def_readonly("type", &ResidueView::type, "The one-letter code; \"?\" for an unknown name.")
        .def("__repr__",
             [](const ResidueView& r) {
                 return format("Residue(%s, %d, %s, %s)", py::repr(py::str(r.chain)).cast<std::string>().c_str(),
                               r.number, py::repr(py::str(r.name)).cast<std::string>().c_str(),
                               py::repr(py::str(r.type)).cast<std::string>().c_str());
             })
        .def("__eq__",
             [](const ResidueView& a, const ResidueView& b) {
                 return a.chain == b.chain && a.number == b.number && a.name == b.name && a.type == b.type;
             })
        .def("__hash__",
             [](const ResidueView& r) { return py::hash(py::make_tuple(r.chain, r.number, r.name, r.type)); });

    py::class_<PythonSite>(
        m, "Site",
        R"(A binding site: the listed residues of a structure file, read as the kavolta executable reads them.

Make one with Site.from_files, Site.from_residues or Site.from_ligand. The structure file may be PDB
(.pdb, .ent), MOL2 with a SUBSTRUCTURE section (.mol2) or mmCIF (.cif, .mmcif), each also gzipped (.gz).
Only the first model is read. A site is read once and can then be compared any number of times, as the
reference or as a target, with or without a search. Reading warnings are issued as KavoltaWarning and
kept in `log`; failures raise kavolta.Error.)")
        .def_static("from_files", &from_files, py::arg("structure"), py::arg("residue_list"),
                    R"(The site of an input list line: a structure file and a residue list file.

The residue list names one residue per line by chain and number ("A 145"; "-" for the blank chain;
"[AA] 12" for a chain of several characters in an mmCIF file); lines that are empty or begin with "#" or
a space are skipped.)")
        .def_static("from_residues", &from_residues, py::arg("structure"), py::arg("residues"),
                    R"(The site made of the given residues of a structure file.

`residues` is an iterable of (chain, number) pairs, such as [("A", 145), ("A", 146)], or of
kavolta.Residue. The chain "", " " or "-" is the blank chain; a chain of several characters needs an
mmCIF structure. Every residue must be present in the file.)")
        .def_static("from_ligand", &from_ligand, py::arg("structure"), py::arg("name") = py::none(),
                    py::arg("chain") = py::none(), py::arg("number") = py::none(),
                    py::arg("cutoff") = kDefaultLigandCutoff, py::arg("ligand_file") = py::none(),
                    R"(The site around a ligand: the standard amino-acid residues with a heavy atom within
`cutoff` angstrom of a heavy atom of the ligand, in file order (the residues kavolta-site lists).

The ligand is the HETATM group `name` of the structure (a PDB or mmCIF file), in chain `chain` ("_",
"-", " " or "" for the blank chain) with number `number` (an int, or a str with an insertion code such
as "29A"); when several copies match, the first in the file is taken. With `ligand_file` (a PDB, mmCIF
or MOL2 file, such as a docked pose) every heavy atom of that file is the ligand, and `name` only names
it.)")
        .def_static("from_library", &from_library, py::arg("library"), py::arg("id"),
                    R"(The site of a site library (kavolta.Library, or the library file's path) by its id,
"ENTRY:LIGAND:CHAIN:NUMBER" ("1ldn_A:NAD:A:352") or "ENTRY:POCKET:N" (a pocket of a library built with
--pockets), or a kavolta.LibrarySite.

The site is the library's prepared site: its structure file is not read. It equals Site.from_ligand on the
entry's file with that ligand at the library's cutoff (the same residues and centre, the same numbers in
every comparison); structure is the entry's file (relative paths are resolved against the library's
folder) and residue_list the input-list word of its ligand ("ligand:NAD:A:352"). A pocket's site equals
Site.from_pocket on the entry's file at the library's cutoff, and its residue_list is "pocket:N".)")
        .def_property_readonly(
            "structure", [](const PythonSite& s) { return text_of(s.protein->file_name); },
            "The structure file, as given.")
        .def_property_readonly(
            "residue_list", [](const PythonSite& s) { return text_of(s.protein->residue_file_name); },
            "Where the residues came from: the residue list file; \"ligand:NAME[:CHAIN[:NUMBER]]\" for a site made\n"
            "from a ligand (the ligand file, when one was given without a name); \"pocket:N\" for a site made from\n"
            "a pocket; \"\" for a site made from residues.")
        .def_property_readonly(
            "residues",
            [](const PythonSite& s) {
                py::list out;
                for (const Residue& r : s.protein->residues) out.append(residue_object(residue_view(r)));
                return out;
            },
            "The listed residues, in their order, as kavolta.Residue.")
        .def_property_readonly(
            "center",
            [](const PythonSite& s) { return vector3(s.protein->center); },
            "The site centre in the structure file's coordinates (angstrom, NumPy array of 3): the C-alpha\n"
            "positions of the known residues summed and divided by the number of all listed residues, as the\n"
            "executable's reference report shows it.")
        .def_property_readonly(
            "ligand", [](const PythonSite& s) { return s.ligand ? py::object(py::str(*s.ligand)) : py::none(); },
            "For a site made from a ligand, the copy taken and where its atoms came from; None otherwise.")
        .def_property_readonly(
            "pocket", [](const PythonSite& s) { return s.pocket ? py::object(py::int_(*s.pocket)) : py::none(); },
            "For a site made from a pocket found in its structure (Site.from_pocket, a library's ENTRY:POCKET:N),\n"
            "the pocket's rank; None otherwise.")
        .def_property_readonly(
            "library_id",
            [](const PythonSite& s) { return s.library_id ? py::object(py::str(*s.library_id)) : py::none(); },
            "For a site of a site library, its id (\"1ldn_A:NAD:A:352\"); None otherwise.")
        .def_property_readonly(
            "log", [](const PythonSite& s) { return text_of(s.log); },
            "The warnings written while reading the site, as the executable's log shows them.")
        .def("__len__", [](const PythonSite& s) { return s.protein->residues.size(); })
        .def("__repr__", &site_repr);
}

}  // namespace kavolta::python
