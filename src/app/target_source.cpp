/*
 * Hands out the targets that belong to one share of a run while numbering and hashing the whole
 * input list. reference() has to be called before next(), since both draw from the same list
 * reader and the first entry is the reference. Each entry is hashed as it is read, so the digest
 * covers the whole list only once next() has returned nothing.
 */
#include "app/target_source.h"

#include <cerrno>
#include <cstdlib>

#include "core/text.h"

namespace kavolta {

void TargetSource::add_to_digest(const InputListEntry& entry) {
    const std::string text = std::to_string(entry.line) + "\t" + entry.text + "\n";
    for (unsigned char c : text) {
        hash_ ^= c;
        hash_ *= 1099511628211ull;
    }
}

std::optional<InputListEntry> TargetSource::reference() {
    std::optional<InputListEntry> first = list_.next();
    if (first) add_to_digest(*first);
    return first;
}

std::optional<NumberedTarget> TargetSource::next() {
    while (std::optional<InputListEntry> entry = list_.next()) {
        add_to_digest(*entry);
        // Counted before the share is tested, so a target keeps its index however many shares
        // there are.
        const long long index = ++targets_;
        if (shard_.holds(index)) return NumberedTarget{index, std::move(*entry), std::nullopt, nullptr};
    }
    return std::nullopt;
}

std::string TargetSource::digest() const { return format("%016llx", static_cast<unsigned long long>(hash_)); }

Shard parse_shard(const std::string& text) {
    const std::size_t slash = text.find('/');
    auto whole = [](const std::string& s, long& value) {
        // At most nine digits, so 999999999 is the largest value and the casts to int below cannot
        // overflow.
        if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        value = std::strtol(s.c_str(), nullptr, 10);
        return true;
    };
    long index = -1, count = 0;
    // "3/3" fails on index >= count, and "1/2/3" because "2/3" is not all digits.
    if (slash == std::string::npos || !whole(text.substr(0, slash), index) || !whole(text.substr(slash + 1), count) ||
        count < 1 || index >= count)
        throw Error(
            format("ERROR:\t--shard takes I/N, the share I (0 to N-1) of N shares: \"%s\" is not one.\n", text.c_str()),
            ErrorKind::Settings);
    return Shard{static_cast<int>(index), static_cast<int>(count)};
}

}  // namespace kavolta
