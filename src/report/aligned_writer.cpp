#include "report/aligned_writer.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/text.h"
#include "core/version.h"
#include "report/details.h"
#include "structure/mmcif_reader.h"
#include "structure/structure_reader.h"
#include "structure/structure_text.h"

namespace kavolta {

namespace {

std::string rotation_text(const Transfo& t) {
    return format("alpha: %8.3f\tbeta: %8.3f\tgamma: %8.3f\n", t.rotation.alpha, t.rotation.beta, t.rotation.gamma);
}

struct Files {
    std::ifstream file;
    std::istringstream inflated;  // the text of a gzipped file
    std::istream* in = &file;
    std::ofstream out;
    std::string out_name;
};

// Opens the structure file (inflating a gzipped one) and its copy.
void open_files(Files& f, const std::string& path, const std::string& out_name) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) f.file.open(path, std::ios::binary);
    if (!f.file.is_open()) throw Error(format("ERROR:\tCannot open %s for reading", path.c_str()), ErrorKind::Output);
    if (is_gzip_name(path)) {
        f.file.close();
        f.inflated.str(read_structure_text(path));
        f.in = &f.inflated;
    }
    if (!std::filesystem::is_directory(out_name, ec)) f.out.open(out_name, std::ios::binary | std::ios::trunc);
    if (!f.out.is_open())
        throw Error(format("ERROR:\tCannot open %s for reading", out_name.c_str()), ErrorKind::Output);
    f.out_name = out_name;
}

void close_files(Files& f) {
    f.out.flush();
    if (!f.out) throw Error(format("ERROR:\tCannot write %s\n", f.out_name.c_str()), ErrorKind::Output);
    f.out.close();
    if (f.out.fail()) throw Error(format("ERROR:\tCannot write %s\n", f.out_name.c_str()), ErrorKind::Output);
}

Point move(const Transfo& centring, const Transfo& t, const Point& p) {
    return transfo_apply(t, transfo_apply(centring, p));
}

Transfo centring_transfo(const Point& center) { return Transfo::from(Angle{}, Point{-center.x, -center.y, -center.z}); }

}  // namespace

std::string aligned_file_name(const std::string& path, const std::string& extension, const std::string& suffix) {
    std::size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.size() >= extension.size() &&
        base.compare(base.size() - extension.size(), extension.size(), extension) == 0)
        base.resize(base.size() - extension.size());
    return base + suffix;
}

void align_pdb_file(const std::string& path, const std::string& out_path, const Transfo& t, const Point& center) {
    const Transfo centring = centring_transfo(center);
    Files f;
    open_files(f, path, out_path);
    f.out << format("REMARK    Modified by Kavolta Version %s\n", kavolta_version);
    f.out << "REMARK    Site center: " << point_text(center);
    f.out << "REMARK    Translation : " << point_text(t.translation);
    f.out << "REMARK    Rotation angle : " << rotation_text(t);

    LineReader reader(*f.in);
    std::string line;
    while (reader.next(line)) {
        bool atom = line.compare(0, 4, "ATOM") == 0 || line.compare(0, 6, "HETATM") == 0;
        // A line too short to hold all three coordinate columns before its
        // line end is copied unchanged (the line end is never overwritten).
        std::size_t text_length = line.size();
        if (text_length > 0 && line[text_length - 1] == '\n') --text_length;
        if (text_length > 0 && line[text_length - 1] == '\r') --text_length;
        if (atom && text_length >= 54) {
            Point p{parse_double(line.substr(30, 8)), parse_double(line.substr(38, 8)),
                    parse_double(line.substr(46, 8))};
            Point q = move(centring, t, p);
            const double values[3] = {q.x, q.y, q.z};
            for (int i = 0; i < 3; ++i) {
                std::string text = format("%8.3f", values[i]);
                line.replace(static_cast<std::size_t>(30 + 8 * i), 8, text.substr(0, 8));
            }
        }
        f.out << line;
    }
    close_files(f);
}

void align_mol2_file(const std::string& path, const std::string& out_path, const Transfo& t, const Point& center) {
    const Transfo centring = centring_transfo(center);
    Files f;
    open_files(f, path, out_path);
    f.out << format("#\tModified by Kavolta Version %s\n", kavolta_version);
    f.out << "#\tSite center: " << point_text(center);
    f.out << "#\tTranslation : " << point_text(t.translation);
    f.out << "#\tRotation angle : " << rotation_text(t);
    f.out << "\n";

    LineReader reader(*f.in);
    std::string line;
    bool inside = false;
    while (reader.next(line)) {
        if (line.compare(0, 13, "@<TRIPOS>ATOM") == 0) {
            inside = true;
        } else if (inside && line.compare(0, 8, "@<TRIPOS") == 0) {
            inside = false;
        } else if (inside) {
            std::string_view fields[5];
            int count = 0;
            split_words(line, fields, 5, count);
            bool ok = false;
            int number = count == 5 ? parse_int(fields[0], &ok) : 0;
            // A line without an atom number, a name and three coordinates is copied unchanged.
            if (ok) {
                Point q =
                    move(centring, t, Point{parse_double(fields[2]), parse_double(fields[3]), parse_double(fields[4])});
                std::size_t rest = static_cast<std::size_t>(fields[4].data() + fields[4].size() - line.data());
                std::string name(fields[1]);
                f.out << format("%7d %-8s", number, name.c_str()) << format(" %9.4f %9.4f %9.4f", q.x, q.y, q.z)
                      << line.substr(rest);
                continue;
            }
        }
        f.out << line;
    }
    close_files(f);
}

void align_mmcif_file(const std::string& path, const std::string& out_path, const Transfo& t, const Point& center) {
    const Transfo centring = centring_transfo(center);
    // The whole copy is made before the file is opened: nothing half written.
    std::string text =
        mmcif_with_moved_atoms(read_structure_text(path), path, [&](const Point& p) { return move(centring, t, p); });
    std::string header = format("# Modified by Kavolta Version %s\n", kavolta_version);
    header += "# Site center: " + point_text(center);
    header += "# Translation : " + point_text(t.translation);
    header += "# Rotation angle : " + rotation_text(t);
    Files f;
    std::error_code ec;
    if (!std::filesystem::is_directory(out_path, ec)) f.out.open(out_path, std::ios::binary | std::ios::trunc);
    if (!f.out.is_open())
        throw Error(format("ERROR:\tCannot open %s for writing\n", out_path.c_str()), ErrorKind::Output);
    f.out_name = out_path;
    f.out << header << text;
    close_files(f);
}

namespace {

// The suffix of a structure file name that its aligned copy replaces.
std::string structure_suffix(const std::string& name) {
    for (const char* suffix :
         {".pdb.gz", ".ent.gz", ".mol2.gz", ".cif.gz", ".mmcif.gz", ".pdb", ".ent", ".mol2", ".cif", ".mmcif"}) {
        std::string_view s(suffix);
        if (name.size() >= s.size() && std::string_view(name).substr(name.size() - s.size()) == s)
            return std::string(s);
    }
    return std::string();
}

}  // namespace

std::string AlignedCopyWriter::copy_name(const std::string& structure, long long index) const {
    const StructureFormat format = structure_format(structure);
    const std::string suffix = structure_suffix(structure);
    std::string name = format == StructureFormat::Pdb    ? aligned_file_name(structure, suffix, PDB_EXT_ALIGN)
                       : format == StructureFormat::Mol2 ? aligned_file_name(structure, suffix, MOL_EXT_ALIGN)
                                                         : aligned_file_name(structure, suffix, CIF_EXT_ALIGN);
    if (where_.directory.empty()) return name;
    std::string dir = where_.directory;
    if (dir.back() != '/') dir += '/';
    return dir + std::to_string(index) + "_" + name;
}

void AlignedCopyWriter::copy(const std::string& structure, long long index, const Transfo& t, const Point& center) {
    const std::string name = copy_name(structure, index);
    if (where_.directory.empty()) {
        // Two sites whose files share a base name share one copy: say so.
        if (written_.count(name) != 0 && sources_.count({name, structure}) == 0)
            log_ << format(
                "WARNING:\tThe aligned copy %s of \"%s\" replaces one written earlier in this run "
                "(use --aligned-dir to keep both).\n",
                name.c_str(), structure.c_str());
        written_.insert(name);
        sources_.insert({name, structure});
    }
    switch (structure_format(structure)) {
        case StructureFormat::Pdb:
            align_pdb_file(structure, name, t, center);
            break;
        case StructureFormat::Mol2:
            align_mol2_file(structure, name, t, center);
            break;
        case StructureFormat::Mmcif:
            align_mmcif_file(structure, name, t, center);
            break;
    }
}

void AlignedCopyWriter::begin(const RunInfo& run) { copy(run.reference, 0, run.reference_transfo, run.center); }

void AlignedCopyWriter::write(const TargetResult& result) {
    if (result.ok()) copy(result.target, result.index, result.transfo, result.center);
}

}  // namespace kavolta
