#include "library/db_tool.h"

#include <optional>
#include <set>
#include <sstream>

#include "core/arguments.h"
#include "core/text.h"
#include "core/version.h"
#include "library/filter_outcome.h"
#include "library/library_build.h"
#include "library/library_upgrade.h"
#include "library/site_warnings.h"
#include "library/site_library.h"
#include "search/stored_prediction.h"
#include "search/triplet_ranking.h"
#include "site/ligand_site.h"
#include "site/site_loader.h"

namespace kavolta {

namespace {

const char* const kUsage =
    "Usage: kavolta-db build LIB [PATH...] [--cutoff R] [--min-heavy-atoms N] [--keep-additives] [--first-copy]\n"
    "                                      [--pockets [--max-pockets M]] [--threads N] [--quiet]\n"
    "       kavolta-db upgrade LIB\n"
    "       kavolta-db info LIB\n"
    "       kavolta-db list LIB [--ligand NAME[,NAME...]] [--entry ENTRY[,ENTRY...]] [--entries | --warnings]\n"
    "       kavolta-db site LIB ID\n"
    "       kavolta-db check LIB\n"
    "\n"
    "A site library is one SQLite file holding every ligand site of a collection of structures, prepared for\n"
    "screening, so that a screen never reads the structure files again.\n"
    "\n"
    "  build LIB [PATH...]    reads every structure file under the PATHs (files, or folders searched\n"
    "                         recursively; .pdb .ent .cif .mmcif .mol2, each also .gz, in any case) into LIB,\n"
    "                         created when missing. Run again, it reads only new and changed files (of the\n"
    "                         PATHs and of the entries stored) and removes the entries whose file is gone from\n"
    "                         under the PATHs; entries elsewhere whose file is gone are kept and counted.\n"
    "                         Without PATH it reads the changed entries again and removes none. Stopped at any\n"
    "                         moment, run it again to finish. A file that cannot be read is recorded (list\n"
    "                         --entries) and counted; the build goes on. A library of an older version is\n"
    "                         brought up to date.\n"
    "    --cutoff R           a site is the standard amino-acid residues with a heavy atom within R angstrom\n"
    "                         of the ligand's heavy atoms (default 6.5, at most 20), as kavolta-site makes it\n"
    "    --min-heavy-atoms N  ligands with fewer heavy atoms make no site (default 6; 1 keeps ions)\n"
    "    --keep-additives     common crystallisation additives and buffers (GOL, SO4, PEG, ...) make sites too\n"
    "    --first-copy         one site per ligand name per entry (the first copy that makes one), not every copy\n"
    "    --pockets            also the pockets found in each entry's protein (as kavolta-site --pockets finds\n"
    "                         them, every entry, with ligands or not), as sites ENTRY:POCKET:N, N the rank\n"
    "    --max-pockets M      with --pockets, only the best M pockets of each entry (default: every pocket)\n"
    "    --threads N          entries read at once (default 1; 0 uses every core)\n"
    "    --quiet              no progress line\n"
    "  upgrade LIB            brings LIB up to date in place without reading an entry file: the schema, and\n"
    "                         what is computed from the stored sites (the prefilter descriptors); never\n"
    "                         removes an entry, so it is safe on a library moved away from its entries\n"
    "  info LIB               counts, schema version and the settings the library was built with\n"
    "  list LIB               one site a line, in library order: id, residues, heavy atoms of the ligand, what\n"
    "                         the ligand is taken for, entry path\n"
    "    --ligand NAMES       only sites of these ligand names (exact, comma-separated)\n"
    "    --entry ENTRIES      only sites of these entries (entry name, stored path or the file's own id)\n"
    "    --entries            one entry a line instead: path, status, sites, id, resolution, method, message\n"
    "    --warnings           the warnings that reading each site gave, one a line: site, warning (a screen\n"
    "                         counts them, without -v, and says so once)\n"
    "  site LIB ID            the residue list of a site (ENTRY:LIGAND:CHAIN:NUMBER, or ENTRY:POCKET:N for a\n"
    "                         pocket), as kavolta-site writes it\n"
    "  check LIB              reads the whole library: SQLite's check of the file, every prepared site and its\n"
    "                         prefilter descriptor, and whether each entry's file is still there unchanged; any\n"
    "                         problem exits with 1\n"
    "  -h, --help             this text\n"
    "  -V, --version          the version\n"
    "\n"
    "Settings are the library's: a build of an existing library must give the same ones.\n";

Error usage(const std::string& message) { return Error("ERROR:\t" + message + "\n" + kUsage, ErrorKind::Usage); }

// A whole-number option within [low, high], strictly read; a usage error otherwise.
int whole_number(const std::string& option, const std::string& text, int low, int high) {
    return static_cast<int>(Arguments(kUsage).integer(option, text, low, high));
}

// The command line: a command, its words, and options (--name VALUE, --name=VALUE, or flags).
struct DbArgs {
    std::string command;
    std::vector<std::string> words;
    std::optional<std::string> cutoff, min_heavy_atoms, threads, ligands, entries, max_pockets;
    bool keep_additives = false, first_copy = false, pockets = false, quiet = false, list_entries = false,
         list_warnings = false;
    bool help = false, version = false;
};

DbArgs parse_args(const std::vector<std::string>& args) {
    DbArgs a;
    auto into = [](std::optional<std::string>& slot) { return [&slot](const std::string& v) { slot = v; }; };
    auto set = [](bool& flag) { return [&flag] { flag = true; }; };
    Arguments options(kUsage);
    options.value({"--cutoff"}, into(a.cutoff))
        .value({"--min-heavy-atoms"}, into(a.min_heavy_atoms))
        .value({"--threads"}, into(a.threads))
        .value({"--ligand"}, into(a.ligands))
        .value({"--entry"}, into(a.entries))
        .value({"--max-pockets"}, into(a.max_pockets))
        .flag({"--pockets"}, set(a.pockets))
        .flag({"--keep-additives"}, set(a.keep_additives))
        .flag({"--first-copy"}, set(a.first_copy))
        .flag({"--quiet", "-q"}, set(a.quiet))
        .flag({"--entries"}, set(a.list_entries))
        .flag({"--warnings"}, set(a.list_warnings))
        .flag({"--help", "-h"}, set(a.help))
        .flag({"--version", "-V"}, set(a.version));
    std::vector<std::string> words = options.parse(args);
    if (!words.empty()) {
        a.command = words.front();
        a.words.assign(words.begin() + 1, words.end());
    }
    return a;
}

// Options that belong to other commands are refused rather than ignored.
void allow_only(const DbArgs& a, std::initializer_list<const char*> allowed) {
    const std::set<std::string> ok(allowed.begin(), allowed.end());
    const std::pair<const char*, bool> given[] = {
        {"--cutoff", a.cutoff.has_value()},
        {"--min-heavy-atoms", a.min_heavy_atoms.has_value()},
        {"--threads", a.threads.has_value()},
        {"--ligand", a.ligands.has_value()},
        {"--entry", a.entries.has_value()},
        {"--keep-additives", a.keep_additives},
        {"--first-copy", a.first_copy},
        {"--pockets", a.pockets},
        {"--max-pockets", a.max_pockets.has_value()},
        {"--quiet", a.quiet},
        {"--entries", a.list_entries},
        {"--warnings", a.list_warnings},
    };
    for (const auto& [name, present] : given)
        if (present && !ok.count(name)) throw usage(format("%s does not go with %s.", name, a.command.c_str()));
}

int build(const DbArgs& a, std::ostream& out, std::ostream& err, bool terminal, std::stop_token stop) {
    allow_only(a, {"--cutoff", "--min-heavy-atoms", "--threads", "--keep-additives", "--first-copy", "--pockets",
                   "--max-pockets", "--quiet"});
    if (a.words.empty()) throw usage("build needs a library, and the files or folders to read into it.");
    LibraryBuildOptions options;
    if (a.cutoff) options.settings.cutoff = parse_cutoff(*a.cutoff, ErrorKind::Usage);
    if (a.min_heavy_atoms)
        options.settings.rules.min_heavy_atoms = whole_number("--min-heavy-atoms", *a.min_heavy_atoms, 1, 100000);
    options.settings.rules.keep_additives = a.keep_additives;
    options.settings.first_copy = a.first_copy;
    if (a.max_pockets && !a.pockets) throw usage("--max-pockets goes with --pockets.");
    options.settings.pockets = a.pockets;
    if (a.max_pockets) options.settings.max_pockets = whole_number("--max-pockets", *a.max_pockets, 1, 100000);
    if (a.threads) options.threads = whole_number("--threads", *a.threads, 0, 256);
    options.progress = terminal && !a.quiet;
    const std::vector<std::string> paths(a.words.begin() + 1, a.words.end());
    options.stop = stop;
    const LibraryBuildSummary s = build_library(a.words[0], paths, options, err);
    if (s.stopped) {
        err << format("WARNING:\tStopped on request: %lld of the %lld entries to read are stored in %s. Run the same "
                      "command again: the build resumes where it stopped.\n",
                      static_cast<long long>(s.read), static_cast<long long>(s.to_read), a.words[0].c_str());
        return kExitInterrupted;
    }
    std::string also;
    if (s.kept_gone > 0)
        also += format("; %lld kept whose file is gone (a build from the paths that held them removes them)",
                       static_cast<long long>(s.kept_gone));
    if (s.skipped > 0)
        also += format("; %lld file(s) of the folders skipped, without a structure suffix",
                       static_cast<long long>(s.skipped));
    out << format(
        "Site library %s: %lld entries (%lld added, %lld updated, %lld unchanged, %lld removed), %lld unreadable, "
        "%lld sites%s.\n",
        a.words[0].c_str(), static_cast<long long>(s.entries), static_cast<long long>(s.added),
        static_cast<long long>(s.updated), static_cast<long long>(s.unchanged), static_cast<long long>(s.removed),
        static_cast<long long>(s.failed), static_cast<long long>(s.sites), also.c_str());
    return 0;
}

int upgrade(const DbArgs& a, std::ostream& out) {
    allow_only(a, {});
    if (a.words.size() != 1) throw usage("upgrade needs a library, and only that.");
    const LibraryUpgradeSummary s = upgrade_library(a.words[0]);
    std::string computed;
    for (const auto& [what, count] : s.computed)
        computed += format("%s%lld %.*s", computed.empty() ? "" : ", ", static_cast<long long>(count),
                           static_cast<int>(what.size()), what.data());
    out << format("Site library %s is up to date: schema version %d, %lld entries, %lld sites; computed from the "
                  "stored sites: %s.\n",
                  a.words[0].c_str(), kLibrarySchemaVersion, static_cast<long long>(s.entries),
                  static_cast<long long>(s.sites), computed.c_str());
    return 0;
}

int info(const DbArgs& a, std::ostream& out) {
    allow_only(a, {});
    if (a.words.size() != 1) throw usage("info needs a library, and only that.");
    const SiteLibrary library = SiteLibrary::open(a.words[0]);
    const LibraryCounts counts = library.counts();
    out << "site library: " << library.path() << "\n";
    out << "schema version: " << kLibrarySchemaVersion << "\n";
    out << "made by: " << library.made_by() << "\n";
    out << "settings: " << library_settings_text(library.settings()) << "\n";
    out << format("entries: %lld (%lld unreadable, %lld without ligand records, %lld with a name taken by another)\n",
                  static_cast<long long>(counts.entries), static_cast<long long>(counts.entries_failed),
                  static_cast<long long>(counts.entries_no_ligands), static_cast<long long>(counts.entries_duplicate));
    // A library with pockets says how many of its sites are pockets; one without prints what it always has.
    const std::string pockets =
        library.settings().pockets ? format(" (%lld of them pockets)", static_cast<long long>(counts.pockets)) : "";
    out << format("sites: %lld%s, of %lld ligand names\n", static_cast<long long>(counts.sites), pockets.c_str(),
                  static_cast<long long>(counts.ligand_names));
    return 0;
}

// Text for one field of a tab-separated line: no tab or line end inside.
std::string field(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

int list(const DbArgs& a, std::ostream& out, std::ostream& err) {
    allow_only(a, {"--ligand", "--entry", "--entries", "--warnings"});
    if (a.words.size() != 1) throw usage("list needs a library, and only that.");
    const SiteLibrary library = SiteLibrary::open(a.words[0]);
    if (a.list_entries) {
        if (a.ligands || a.entries) throw usage("--entries lists every entry: give no --ligand or --entry with it.");
        if (a.list_warnings) throw usage("--entries and --warnings list different things: give one.");
        out << "# path\tstatus\tsites\tid\tresolution\tmethod\tmessage\n";
        library.for_each_entry([&](const LibraryEntry& e) {
            out << field(e.path) << "\t" << e.status << "\t" << e.site_count << "\t" << field(e.info.id) << "\t"
                << (e.info.resolution ? format("%g", *e.info.resolution) : std::string()) << "\t"
                << field(e.info.method) << "\t" << field(e.message) << "\n";
            return static_cast<bool>(out);
        });
        return 0;
    }
    SiteFilter filter;
    if (a.ligands) filter.ligands = comma_list(*a.ligands);
    if (a.entries) filter.entries = comma_list(*a.entries);
    // An empty answer says why: a name that matches nothing, or one in another case.
    err << filter_outcome(library, filter, FilterNames{}, "nothing is listed").warnings;
    if (a.list_warnings) {
        out << "# site\twarning\n";
        library.for_each_site(filter, [&](const LibrarySite& s) {
            const std::string id = s.id.text();
            // What reading the entry stored, then what placing the site writes (a residue without its CB).
            const std::string file = library.entry_file(s.entry_path);
            PreparedSite prepared = library.load(id);
            std::ostringstream placing;
            prepared.site.file_name = file;
            place_site(prepared.site, SiteRole::Target, SiteLoading{}, placing);
            for (const std::string& line : site_warning_lines(prepared.log_for(file) + placing.str()))
                out << field(id) << "\t" << field(line) << "\n";
            return static_cast<bool>(out);
        });
        return 0;
    }
    out << "# site\tresidues\theavy_atoms\tkind\tentry\n";
    library.for_each_site(filter, [&](const LibrarySite& s) {
        out << field(s.id.text()) << "\t" << s.residue_count << "\t" << s.heavy_atoms << "\t" << s.kind << "\t"
            << field(s.entry_path) << "\n";
        return static_cast<bool>(out);
    });
    return 0;
}

int site(const DbArgs& a, std::ostream& out) {
    allow_only(a, {});
    if (a.words.size() != 2) throw usage("site needs a library and a site id.");
    const SiteLibrary library = SiteLibrary::open(a.words[0]);
    if (!parse_site_id(a.words[1]))
        throw Error(format("ERROR:\tBad site id \"%s\": give ENTRY:LIGAND:CHAIN:NUMBER, for example 1abc:NAD:A:352, "
                           "or ENTRY:POCKET:N for a pocket (kavolta-db list shows them).\n",
                           a.words[1].c_str()),
                    ErrorKind::Usage);
    out << library.residue_list(a.words[1]);
    return 0;
}

int check(const DbArgs& a, std::ostream& out, std::ostream& err) {
    allow_only(a, {});
    if (a.words.size() != 1) throw usage("check needs a library, and only that.");
    const SiteLibrary library = SiteLibrary::open(a.words[0]);
    const std::string pages = library.database_check();
    if (pages != "ok")
        throw Error(format("ERROR:\tSite library %s is damaged: %s\n", library.path().c_str(), pages.c_str()),
                    ErrorKind::InputList);
    std::int64_t sites = 0, damaged = 0, undescribed = 0, unpredicted = 0, untripled = 0, entries = 0, changed = 0;
    library.for_each_site({}, [&](const LibrarySite& s) {
        ++sites;
        const std::string id = s.id.text();
        try {
            const PreparedSite prepared = library.load(id);
            // The prefilter ranks by the stored descriptor alone: one that no
            // longer matches its site would keep the wrong sites silently.
            const std::optional<SiteDescriptor> stored = library.stored_descriptor(id);
            if (!stored) {
                ++undescribed;
            } else if (*stored != site_descriptor(prepared.site)) {
                err << format("ERROR:\tThe prefilter descriptor of site %s in site library %s does not match the "
                              "stored site.\n",
                              id.c_str(), library.path().c_str());
                ++damaged;
            }
            // So do the predicted and the triplet rankings by their stored features.
            auto verify = [&](bool present, bool matches, std::int64_t& missing, const char* what) {
                if (stored && !present) {
                    ++missing;
                } else if (present && !matches) {
                    err << format("ERROR:\tThe %s of site %s in site library %s do not match the stored site.\n",
                                  what, id.c_str(), library.path().c_str());
                    ++damaged;
                }
            };
            const std::optional<PredictionFeatures> features = stored ? library.stored_prediction(id) : std::nullopt;
            verify(features.has_value(),
                   features && encode_prediction(*features) ==
                                   encode_prediction(placed_prediction_features(prepared.site, false)),
                   unpredicted, "predicted-d1 features");
            const std::optional<TripletFingerprint> triplets = stored ? library.stored_triplets(id) : std::nullopt;
            verify(triplets.has_value(),
                   triplets && *triplets == placed_triplet_ranking_features(prepared.site, false).triplets,
                   untripled, "triplet fingerprints");
        } catch (const Error& e) {
            err << e.what();
            ++damaged;
        }
        return true;
    });
    if (undescribed > 0)
        err << format("WARNING:\t%lld site(s) of site library %s have no prefilter descriptor: kavolta-db upgrade %s "
                      "computes them from the stored sites.\n",
                      static_cast<long long>(undescribed), library.path().c_str(), library.path().c_str());
    for (const auto& [missing, what] : {std::pair{unpredicted, "predicted-d1 features"},
                                         std::pair{untripled, "triplet fingerprints"}})
        if (missing > 0)
            err << format("WARNING:\t%lld site(s) of site library %s have no %s: kavolta-db upgrade %s computes them "
                          "from the stored sites.\n",
                          static_cast<long long>(missing), library.path().c_str(), what, library.path().c_str());
    library.for_each_entry([&](const LibraryEntry& e) {
        ++entries;
        const std::string file = library.entry_file(e.path);
        const std::optional<FileStamp> now = file_stamp(file);
        if (!now || *now != FileStamp{e.size, e.mtime_ns}) {
            err << "WARNING:\tEntry " << file << (now ? " has changed" : " is gone") << " since the build ("
                << entry_remedy(library.path(), file, now.has_value()) << ").\n";
            ++changed;
        }
        return true;
    });
    std::string without =
        undescribed > 0 ? format(", %lld without a prefilter descriptor", static_cast<long long>(undescribed)) : "";
    if (unpredicted > 0) without += format(", %lld without predicted-d1 features", static_cast<long long>(unpredicted));
    if (untripled > 0) without += format(", %lld without triplet fingerprints", static_cast<long long>(untripled));
    out << format("Site library %s: %lld sites checked, %lld damaged%s; %lld entries, %lld changed or gone.\n",
                  library.path().c_str(), static_cast<long long>(sites), static_cast<long long>(damaged),
                  without.c_str(), static_cast<long long>(entries), static_cast<long long>(changed));
    return damaged > 0 || undescribed > 0 || unpredicted > 0 || untripled > 0 || changed > 0 ? 1 : 0;
}

}  // namespace

int run_db_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal,
                std::stop_token stop) {
    try {
        const DbArgs a = parse_args(args);
        int status = 0;
        if (a.help) {
            out << kUsage;
        } else if (a.version) {
            out << "kavolta-db " << kavolta_version << "\n";
        } else if (a.command == "build") {
            status = build(a, out, err, terminal, stop);
        } else if (a.command == "upgrade") {
            status = upgrade(a, out);
        } else if (a.command == "info") {
            status = info(a, out);
        } else if (a.command == "list") {
            status = list(a, out, err);
        } else if (a.command == "site") {
            status = site(a, out);
        } else if (a.command == "check") {
            status = check(a, out, err);
        } else {
            throw usage(a.command.empty() ? "Give a command: build, upgrade, info, list, site or check."
                                          : "Unknown command \"" + a.command + "\".");
        }
        out.flush();
        if (!out) throw Error("ERROR:\tCannot write the standard output\n", ErrorKind::Output);
        return status;
    } catch (const Error& e) {
        err << e.what();
        return e.status();
    } catch (const std::bad_alloc&) {
        err << "ERROR:\tOut of memory\n";
        return 1;
    }
}

}  // namespace kavolta
