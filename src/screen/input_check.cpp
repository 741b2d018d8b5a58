#include "screen/input_check.h"

#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/executor.h"
#include "core/text.h"
#include "screen/run.h"
#include "screen/target_scoring.h"
#include "screen/target_source.h"

namespace kavolta {

namespace {

// What loading one site gave: the warnings it wrote, and its error if it failed.
struct SiteCheck {
    ScreenTarget site;
    std::string warnings;
    std::string error;  // empty: the site loads
};

SiteCheck check_site(const ScreenTarget& target, SiteRole role, const TargetSites& sites, const SiteLoading& loading) {
    SiteCheck check{target, {}, {}};
    std::ostringstream log;
    try {
        if (role == SiteRole::Reference)
            refuse_empty_reference(load_site(SiteLine{target.structure, target.site}, role, loading, log));
        else
            sites.load(target, loading, log);
    } catch (const Error& e) {
        check.error = e.what();
    } catch (const std::bad_alloc&) {
        check.error = "ERROR:\tOut of memory\n";
    }
    check.warnings = log.str();
    return check;
}

// "Input list line 4 (t.pdb, sites/t.txt): " — the site a message is about.
std::string where(const ScreenTarget& site) {
    return format("Input list line %lld (%s, %s): ", site.line, site.structure.c_str(),
                  site.site.empty() ? "no residue list" : site.site.c_str());
}

// Writes the warnings of a site's loading, each line naming the site's line, then its error.
void report(const SiteCheck& check, std::ostream& log) {
    std::istringstream warnings(check.warnings);
    std::string line;
    const std::string tag = "WARNING:\t";
    while (std::getline(warnings, line))
        log << tag << format("Input list line %lld: ", check.site.line)
            << (line.compare(0, tag.size(), tag) == 0 ? line.substr(tag.size()) : line) << "\n";
    if (!check.error.empty()) log << "ERROR:\t" << where(check.site) << one_line_message(check.error) << "\n";
}

std::string line_list(const std::vector<long long>& lines) {
    constexpr std::size_t kMostShown = 20;
    std::string out;
    for (std::size_t i = 0; i < lines.size() && i < kMostShown; ++i) out += (i ? ", " : "") + std::to_string(lines[i]);
    if (lines.size() > kMostShown) out += format(" and %zu more", lines.size() - kMostShown);
    return out;
}

}  // namespace

int check_input_list(const RunSettings& settings, std::istream& in, std::ostream& log) {
    validate_settings(settings);
    const Shard shard = settings.shard.empty() ? Shard{} : parse_shard(settings.shard);
    InputListSource list(in, shard);
    const std::optional<InputListEntry> first = list.reference();
    if (!first) throw Error("ERROR:\tInput file empty.\n", ErrorKind::InputList);

    SiteLoading loading = site_loading(settings);
    loading.verbose = false;
    loading.view = false;
    loading.plain_files = MissingChains::ChainOnce;

    const SiteLine reference_line = parse_site_line(first->text);
    const SiteCheck reference =
        check_site(ScreenTarget{0, first->line, reference_line.structure, reference_line.residue_list},
                   SiteRole::Reference, list, loading);
    report(reference, log);
    std::vector<long long> failed;
    if (!reference.error.empty()) failed.push_back(reference.site.line);

    long long checked = 0;
    OrderedExecutor<ScreenTarget, SiteCheck> executor(
        ExecutorSettings{thread_count(settings), 0, settings.stop}, [&list] { return list.next(); },
        [&list, &loading](ScreenTarget& target, const JobContext&) {
            return check_site(target, SiteRole::Target, list, loading);
        });
    while (std::optional<SiteCheck> target = executor.next()) {
        ++checked;
        report(*target, log);
        if (!target->error.empty()) failed.push_back(target->site.line);
    }

    const std::string share = shard.count > 1 ? format(" of share %d/%d", shard.index, shard.count) : std::string();
    log << format("Checked %lld site%s (the reference and %lld target%s%s): ", checked + 1, checked + 1 == 1 ? "" : "s",
                  checked, checked == 1 ? "" : "s", share.c_str());
    if (failed.empty()) {
        log << "every site loads.\n";
    } else {
        log << format("%zu do%s not load (input list line%s %s)", failed.size(), failed.size() == 1 ? "es" : "",
                      failed.size() == 1 ? "" : "s", line_list(failed).c_str());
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
