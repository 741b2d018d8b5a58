/*
 * Runs a whole job: the first usable line of the input list becomes the reference, and each later
 * one is loaded, scored against it and reported before the next is read. load_site() builds both
 * kinds of site in the same way, and the reference's map is computed once and used for all
 * targets. Errors are thrown and end the run, so results already flushed for earlier targets
 * remain in the output.
 */
#include "cli/run.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "align/search.h"
#include "input/structure_reader.h"
#include "input/text.h"
#include "output/aligned_writer.h"
#include "output/details.h"
#include "site/residue_prepare.h"
#include "site/side_chain.h"

namespace kavolta {

namespace {

// Text ends at its first NUL byte, as a C string would.
void cut_at_nul(std::string& line) {
    std::size_t nul = line.find('\0');
    // A line that begins with a NUL becomes empty, so is_skipped_line() then passes over it.
    if (nul != std::string::npos) line.resize(nul);
}

// The flush comes first because a buffered stream may show a failed write only when its buffer
// goes out. Called after the reference block and after each target, it stops the run at the first
// failure instead of computing results that cannot be stored.
void check_output(std::ostream& out, const RunSettings& settings) {
    out.flush();
    if (!out)
        throw Error(format("ERROR:\tCannot write the results to %s\n",
                           settings.outfile.empty() ? "the standard output" : settings.outfile.c_str()));
}

// Works from the file name, not from the loaded atoms, which load_site() may have moved.
// site.center still holds the centre in the file's coordinates. Any format other than PDB goes to
// the MOL2 writer.
void write_aligned_file(const Protein& site, const Alignment& alignment) {
    if (structure_format(site.file_name) == StructureFormat::Pdb)
        align_pdb_file(site.file_name, alignment.transfo, site.center);
    else
        align_mol2_file(site.file_name, alignment.transfo, site.center);
}

void validate(const RunSettings& s) {
    // The values checked below are used only by align(), which is not called without a search. One
    // nonzero count is enough for a search, so "--nrot 0 --ntrans 4" is checked.
    if (!s.search()) return;
    if (s.nb_passes < 1)
        throw Error(format("ERROR:\tThe number of passes must be at least 1 (--nb_passes %d).\n", s.nb_passes));
    if (s.explore.nrot < 0)
        throw Error(format("ERROR:\tThe number of rotation steps cannot be negative (--nrot %d).\n", s.explore.nrot));
    if (s.explore.ntrans < 0)
        throw Error(
            format("ERROR:\tThe number of translation steps cannot be negative (--ntrans %d).\n", s.explore.ntrans));
    // A negative or non-finite intensity leaves the search grid empty or undefined.
    if (!(std::isfinite(s.explore.irot) && s.explore.irot >= 0.0))
        throw Error(format("ERROR:\tThe total rotation intensity must be a finite number of at least 0 (--irot %g).\n",
                           s.explore.irot));
    if (!(std::isfinite(s.explore.itrans) && s.explore.itrans >= 0.0))
        throw Error(format(
            "ERROR:\tThe total translation intensity must be a finite number of at least 0 (--itrans %g).\n",
            s.explore.itrans));
    if (s.threads < 0)
        throw Error(format("ERROR:\tThe number of threads cannot be negative (--threads %d).\n", s.threads));
}

}  // namespace

bool is_skipped_line(const std::string& line) {
    // Only the first character counts, so a line that starts with a tab is not skipped.
    return line.empty() || line[0] == '#' || line[0] == '\n' || line[0] == ' ';
}

void read_residue_list(Protein& site) {
    std::ifstream in;
    std::error_code ec;
    // On some platforms a directory can be opened as a stream and then yields no lines, which
    // would look like an empty list. The error_code overload keeps is_directory() from throwing on
    // a missing file, which then fails at open().
    if (!site.residue_file_name.empty() && !std::filesystem::is_directory(site.residue_file_name, ec))
        in.open(site.residue_file_name, std::ios::binary);
    if (!in.is_open())
        throw Error(format("ERROR:\tCannot open file %s for reading\n", site.residue_file_name.c_str()));
    LineReader reader(in);
    std::string line;
    site.residues.clear();
    while (reader.next(line)) {
        cut_at_nul(line);
        if (is_skipped_line(line)) continue;
        Residue r;
        residue_initialize(r);
        // The chain is the first character and the number is read from the rest: "A 45" gives 'A'
        // and 45, and "- 124" gives a blank chain and 124.
        r.chain = line[0] == '-' ? ' ' : line[0];
        r.number = parse_int(std::string_view(line).substr(1));
        site.residues.push_back(std::move(r));
    }
}

Point site_center(const Protein& site) {
    Point sum;
    for (const Residue& r : site.residues) {
        if (r.type == '?') continue;
        const Point& ca = r.atoms[static_cast<std::size_t>(r.index_ca)].coord;
        sum.x += ca.x;
        sum.y += ca.y;
        sum.z += ca.z;
    }
    // Unknown residues add nothing to the sum but do count in the divisor: known x values 2, 4 and
    // 6 with one unknown residue give 12 / 4 = 3.
    const double inverse = 1.0 / static_cast<double>(site.residue_count());
    return Point{sum.x * inverse, sum.y * inverse, sum.z * inverse};
}

// Moves the atoms only. site.center keeps its old value, which the reports and
// write_aligned_file() rely on.
Protein& protein_to_origin(Protein& site) {
    Transfo t;
    transfo_set(t, 0.0, 0.0, 0.0, -site.center.x, -site.center.y, -site.center.z);
    for (Residue& r : site.residues) residue_transform(r, t);
    return site;
}

void load_site(Protein& site, const std::string& line, const RunSettings& settings, bool reference,
               std::ostream& log) {
    protein_initialize(site);
    std::string_view words[2];
    int count = 0;
    split_words(line, words, 2, count);
    if (count > 0) site.file_name = std::string(words[0]);
    if (count > 1) site.residue_file_name = std::string(words[1]);

    // The list has to be read before the structure: it clears and refills site.residues, so
    // running it later would discard what input_read_protein() stored there.
    read_residue_list(site);
    input_read_protein(site, log);
    for (Residue& r : site.residues) residue_prepare(r, log);
    site.center = site_center(site);
    if (settings.verbose)
        log << format("WARNING:\tRead file %s with residues in file %s. %d residues in site G = [%8.3f %8.3f %8.3f]\n",
                      site.file_name.c_str(), site.residue_file_name.c_str(), site.residue_count(), site.center.x,
                      site.center.y, site.center.z);
    // Without a search the sites stay in their files' coordinates, because they are compared
    // exactly where they stand.
    if (settings.search()) protein_to_origin(site);
    int missing = 0;
    // Prepares the residues again, now at their final position. Only this pass adds up the
    // returned counts, so a residue with missing atoms is not counted twice.
    for (Residue& r : site.residues) missing += residue_prepare(r, log);
    if (missing != 0)
        log << format(reference ? "WARNING:\tThere were missing CAa and CBs in file \"%s\".\n"
                                : "WARNING:\tThere were missing CAs and CBs in file \"%s\".\n",
                      site.file_name.c_str());
}

int run(const RunSettings& settings, std::istream& in, std::ostream& out, std::ostream& log) {
    validate(settings);
    SearchOptions options;
    // hardware_concurrency() may return 0 when the number of cores is unknown, hence the minimum
    // of 1.
    options.threads = settings.threads == 0 ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))
                                            : settings.threads;

    LineReader reader(in);
    std::string line;
    bool found = false;
    while (reader.next(line)) {
        cut_at_nul(line);
        if (!is_skipped_line(line)) {
            found = true;
            break;
        }
    }
    // A list with nothing but skipped lines counts as empty too. One that holds only the reference
    // is accepted and gives a report without targets.
    if (!found) throw Error("ERROR:\tInput file empty.\n");

    Protein reference;
    load_site(reference, line, settings, true, log);
    Alignment reference_alignment;
    alignment_initialize(reference_alignment);
    map_compute(reference_alignment.map, reference, log);

    // Written only after the reference has loaded, so a reference that fails leaves no partial
    // header in the results.
    print_credentials(out);
    out << "Reference:\n";
    out << format(" - Filename\t:\t%s\n", reference.file_name.c_str());
    out << format(" - Residue count\t:\t%d\n", reference.residue_count());
    out << " - Site center\t:\t" << point_text(reference.center);
    out << "\n";
    check_output(out, settings);
    if (settings.align_protein_files) write_aligned_file(reference, reference_alignment);

    while (reader.next(line)) {
        cut_at_nul(line);
        if (is_skipped_line(line)) continue;
        Protein target;
        load_site(target, line, settings, false, log);
        Alignment alignment;
        alignment_initialize(alignment);
        // Here alignment.transfo keeps the value alignment_initialize() gave it, and that is what
        // the details and the aligned file then use.
        if (!settings.search()) {
            map_compute(alignment.map, target, log);
            map_compare(alignment.score, reference_alignment.map, alignment.map, 0);
            calculate_d3_d4(reference, target, reference_alignment, alignment, log);
        } else {
            align(reference, target, reference_alignment, alignment, settings.explore, settings.nb_passes,
                  settings.verbose, log, options);
        }
        const Score& s = alignment.score;
        out << "Target\tResidue_count\tDistance1\tDistance2\tDistance3\tDistance4\tN\tN2\tN3\tN4\n";
        out << format("%s\t%d\t%.4f\t%.4f\t%.4f\t%.4f\t%d\t%d\t%d\t%d\n", target.file_name.c_str(),
                      target.residue_count(), s.d1, s.d2, s.d3, s.d4, s.nb_either, s.nb_both, s.nb_similar,
                      s.nb_polar);
        out << "\n";
        if (settings.output_details) {
            out << "Site center\t:\t" << point_text(target.center);
            transfo_print(out, alignment.transfo);
            out << "\n";
            output_print_dist_local(out, reference, reference_alignment, target, alignment, log);
            output_print_fingerprints(out, reference, reference_alignment, target, alignment);
        }
        check_output(out, settings);
        if (settings.align_protein_files) write_aligned_file(target, alignment);
        protein_free(target);
    }
    protein_free(reference);
    return 0;
}

}  // namespace kavolta
