#include "screen/input_check.h"

#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/executor.h"
#include "core/text.h"
#include "screen/library_reference.h"
#include "screen/library_source.h"
#include "screen/run.h"
#include "screen/target_scoring.h"
#include "screen/target_source.h"
#include "site/ligand_site.h"

namespace kavolta {

namespace {

// What loading one site gave: the warnings it wrote, and its error if it failed.
struct SiteCheck {
    ScreenTarget site;
    std::string warnings;
    std::string error;  // empty: the site loads
    std::optional<Protein> reference;  // the reference as loaded, for a library's prefilter
};

SiteCheck check_site(const ScreenTarget& target, SiteRole role, const TargetSites& sites, const SiteLoading& loading) {
    SiteCheck check{target, {}, {}, {}};
    std::ostringstream log;
    try {
        if (role == SiteRole::Reference) {
            Protein site = load_site(SiteLine{target.structure, target.site}, role, loading, log);
            refuse_empty_reference(site);
            check.reference = std::move(site);
        } else {
            sites.load(target, loading, log);
        }
    } catch (const Error& e) {
        check.error = e.what();
    } catch (const std::bad_alloc&) {
        check.error = "ERROR:\tOut of memory\n";
    }
    check.warnings = log.str();
    return check;
}

// "Input list line 4 (t.pdb, sites/t.txt): " or, for a site of a site
// library (no input-list line), "Library site 1abc:NAD:A:1 (entry 1abc.cif): ".
std::string where(const ScreenTarget& site) {
    if (site.line == 0) return format("Library site %s (entry %s): ", site.site.c_str(), site.structure.c_str());
    return format("Input list line %lld (%s, %s): ", site.line, site.structure.c_str(),
                  site.site.empty() ? "no residue list" : site.site.c_str());
}

// Writes the warnings of a site's loading, each line naming the site, then its error.
void report(const SiteCheck& check, std::ostream& log) {
    std::istringstream warnings(check.warnings);
    std::string line;
    const std::string tag = "WARNING:\t";
    const std::string name = check.site.line == 0 ? "Library site " + check.site.site + ": "
                                                  : format("Input list line %lld: ", check.site.line);
    while (std::getline(warnings, line))
        log << tag << name << (line.compare(0, tag.size(), tag) == 0 ? line.substr(tag.size()) : line) << "\n";
    if (!check.error.empty()) log << "ERROR:\t" << where(check.site) << one_line_message(check.error) << "\n";
}

// The sites that did not load: input-list lines by number, library sites by id.
struct Failures {
    std::vector<long long> lines;
    std::vector<std::string> library_sites;

    void add(const ScreenTarget& site) {
        if (site.line == 0)
            library_sites.push_back(site.site);
        else
            lines.push_back(site.line);
    }
    std::size_t size() const { return lines.size() + library_sites.size(); }
    bool empty() const { return size() == 0; }
};

template <class T>
std::string shown_list(const std::vector<T>& items) {
    constexpr std::size_t kMostShown = 20;
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < kMostShown; ++i) {
        if constexpr (std::is_same_v<T, std::string>)
            out += (i ? ", " : "") + items[i];
        else
            out += (i ? ", " : "") + std::to_string(items[i]);
    }
    if (items.size() > kMostShown) out += format(" and %zu more", items.size() - kMostShown);
    return out;
}

// "input list lines 4, 7", "library sites 1abc:NAD:A:1, ...", or both.
std::string failure_list(const Failures& failed) {
    std::string out;
    if (!failed.lines.empty())
        out = format("input list line%s ", failed.lines.size() == 1 ? "" : "s") + shown_list(failed.lines);
    if (!failed.library_sites.empty())
        out += (out.empty() ? "" : "; ") +
               format("library site%s ", failed.library_sites.size() == 1 ? "" : "s") +
               shown_list(failed.library_sites);
    return out;
}

// The targets of a library screen, as the run would take them: the library's
// sites after its filters, the prefilter's kept sites when the reference
// loaded to rank them by.
struct LibraryTargets {
    SiteLibrary library;
    std::optional<LibraryRanking> ranking;
    std::optional<LibrarySource> source;

    LibraryTargets(const RunSettings& settings, const Shard& shard, const InputListEntry& reference,
                   const std::optional<Protein>& reference_site)
        : library(SiteLibrary::open(settings.library)) {
        if (settings.prefilter && reference_site)
            ranking = rank_library(library, library_filter(settings),
                                   prefilter_query(*reference_site, settings.search()), settings.prefilter->keep,
                                   prefilter_ranking(settings), thread_count(settings));
        source.emplace(library, library_filter(settings), shard, reference, settings.align_protein_files,
                       ranking ? &*ranking : nullptr);
    }
};

}  // namespace

int check_input_list(const RunSettings& given, std::istream& in, std::ostream& log) {
    validate_settings(given);
    const Shard shard = given.shard.value_or(Shard{});
    InputListSource list(in, shard);
    const std::optional<InputListEntry> first = list.reference();
    if (!first) throw Error("ERROR:\tInput file empty.\n", ErrorKind::InputList);
    // A reference named by its ligand takes the library's cutoff, as the screen does.
    const RunSettings settings =
        !given.library.empty() && names_site_by_ligand(first->text)
            ? library_screen_settings(given, SiteLibrary::open(given.library), first->text, log)
            : given;

    SiteLoading loading = site_loading(settings);
    loading.verbose = false;
    loading.view = false;
    loading.plain_files = MissingChains::ChainOnce;

    const SiteLine reference_line = parse_site_line(first->text);
    const SiteCheck reference =
        check_site(ScreenTarget{0, first->line, reference_line.structure, reference_line.residue_list},
                   SiteRole::Reference, list, loading);
    report(reference, log);
    Failures failed;
    if (!reference.error.empty()) failed.add(reference.site);

    // With --library the targets are the library's sites, as the run's.
    std::optional<LibraryTargets> library;
    if (!settings.library.empty()) {
        while (list.next()) {
        }
        if (list.targets() > 0) log << unscreened_lines_warning(list.targets());
        library.emplace(settings, shard, *first, reference.reference);
    }
    TargetSource& targets = library ? static_cast<TargetSource&>(*library->source) : list;

    long long checked = 0;
    OrderedExecutor<ScreenTarget, SiteCheck> executor(
        ExecutorSettings{thread_count(settings), 0, settings.stop}, [&targets] { return targets.next(); },
        [&targets, &loading](ScreenTarget& target, const JobContext&) {
            return check_site(target, SiteRole::Target, targets, loading);
        });
    while (std::optional<SiteCheck> target = executor.next()) {
        ++checked;
        report(*target, log);
        if (!target->error.empty()) failed.add(target->site);
    }

    const std::string share = shard.count > 1 ? format(" of share %d/%d", shard.index, shard.count) : std::string();
    log << format("Checked %lld site%s (the reference and %lld target%s%s): ", checked + 1, checked + 1 == 1 ? "" : "s",
                  checked, checked == 1 ? "" : "s", share.c_str());
    if (failed.empty()) {
        log << "every site loads.\n";
    } else {
        log << format("%zu do%s not load (%s)", failed.size(), failed.size() == 1 ? "es" : "",
                      failure_list(failed).c_str());
        if (!reference.error.empty())
            log << "; the reference among them, so no run can start.\n";
        else
            log << (failed.size() == 1 ? "; a run with --keep-going would skip it.\n"
                                       : "; a run with --keep-going would skip them.\n");
    }
    log.flush();
    if (!log) throw Error("ERROR:\tCannot write the log\n", ErrorKind::Output);
    if (!reference.error.empty()) return 1;
    return failed.empty() ? 0 : kExitSomeTargetsFailed;
}

}  // namespace kavolta
