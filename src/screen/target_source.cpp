#include "screen/target_source.h"

#include <cstdlib>

#include "core/text.h"

namespace kavolta {

LoadedSite TargetSites::load(const ScreenTarget& target, const SiteLoading& loading, std::ostream& log) const {
    return load_site_and_view(SiteLine{target.structure, target.site}, SiteRole::Target, loading, log);
}

void InputListSource::add_to_digest(const InputListEntry& entry) {
    const std::string text = std::to_string(entry.line) + "\t" + entry.text + "\n";
    for (unsigned char c : text) {
        hash_ ^= c;
        hash_ *= 1099511628211ull;
    }
}

std::optional<InputListEntry> InputListSource::reference() {
    std::optional<InputListEntry> first = list_.next();
    if (first) add_to_digest(*first);
    return first;
}

std::optional<ScreenTarget> InputListSource::next() {
    while (std::optional<InputListEntry> entry = list_.next()) {
        add_to_digest(*entry);
        const long long index = ++targets_;
        if (!shard_.holds(index)) continue;
        const SiteLine line = parse_site_line(entry->text);
        return ScreenTarget{index, entry->line, line.structure, line.residue_list};
    }
    return std::nullopt;
}

std::string InputListSource::digest() const { return format("%016llx", static_cast<unsigned long long>(hash_)); }

Shard parse_shard(const std::string& text) {
    const std::size_t slash = text.find('/');
    auto whole = [](const std::string& s, long& value) {
        if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        value = std::strtol(s.c_str(), nullptr, 10);
        return true;
    };
    long index = -1, count = 0;
    if (slash == std::string::npos || !whole(text.substr(0, slash), index) || !whole(text.substr(slash + 1), count) ||
        count < 1 || index >= count)
        throw Error(
            format("ERROR:\t--shard takes I/N, the share I (0 to N-1) of N shares: \"%s\" is not one.\n", text.c_str()),
            ErrorKind::Settings);
    return Shard{static_cast<int>(index), static_cast<int>(count)};
}

long long share_size(long long total, const Shard& shard) {
    if (total <= shard.index) return 0;
    return (total - shard.index + shard.count - 1) / shard.count;
}

}  // namespace kavolta
