#include "library/library_schema.h"

#include <algorithm>

#include "core/text.h"

namespace kavolta {

SiteId SiteId::of_pocket(const std::string& entry, int rank) {
    SiteId id;
    id.entry = entry;
    id.ligand = std::string(kPocketSiteLigand);
    id.number = rank;
    id.pocket = true;
    return id;
}

std::string SiteId::text() const {
    if (pocket) return entry + ":" + ligand + ":" + std::to_string(number);
    std::string out = entry + ":" + ligand + ":" + (chain == " " ? std::string("_") : chain) + ":" +
                      std::to_string(number);
    if (insertion != ' ') out += insertion;
    return out;
}

namespace {

// "ENTRY:POCKET:N", N a whole number from 1 written without a sign or leading zero.
std::optional<SiteId> parse_pocket_site_id(std::string_view text) {
    const std::size_t last = text.rfind(':');
    if (last == std::string_view::npos || last == 0) return std::nullopt;
    const std::size_t before = text.rfind(':', last - 1);
    if (before == std::string_view::npos || before == 0) return std::nullopt;
    if (text.substr(before + 1, last - before - 1) != kPocketSiteLigand) return std::nullopt;
    const std::string_view number = text.substr(last + 1);
    if (number.empty() || number.size() > 9 || number[0] == '0' ||
        !std::all_of(number.begin(), number.end(), [](char c) { return is_digit(c); }))
        return std::nullopt;
    bool ok = false;
    const int rank = parse_int(number, &ok);
    if (!ok) return std::nullopt;
    return SiteId::of_pocket(std::string(text.substr(0, before)), rank);
}

}  // namespace

std::optional<SiteId> parse_site_id(std::string_view text) {
    if (std::optional<SiteId> pocket = parse_pocket_site_id(text)) return pocket;
    const std::size_t third = text.rfind(':');
    if (third == std::string_view::npos || third == 0) return std::nullopt;
    const std::size_t second = text.rfind(':', third - 1);
    if (second == std::string_view::npos || second == 0) return std::nullopt;
    const std::size_t first = text.rfind(':', second - 1);
    if (first == std::string_view::npos || first == 0) return std::nullopt;
    SiteId id;
    id.entry = std::string(text.substr(0, first));
    id.ligand = std::string(text.substr(first + 1, second - first - 1));
    const std::string_view chain = text.substr(second + 1, third - second - 1);
    id.chain = chain == "_" ? std::string(" ") : std::string(chain);
    std::string_view number = text.substr(third + 1);
    if (id.ligand.empty() || chain.empty() || number.empty()) return std::nullopt;
    if (!is_digit(number.back())) {
        id.insertion = number.back();
        number.remove_suffix(1);
    }
    bool ok = false;
    std::size_t used = 0;
    id.number = parse_int(number, &ok, &used);
    if (!ok || used != number.size() || (number[0] != '-' && !is_digit(number[0]))) return std::nullopt;
    return id;
}

namespace {

// Equal but for the case of ASCII letters.
bool same_letters(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

}  // namespace

std::string entry_name(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto strip = [&](std::string_view suffix) {
        if (name.size() > suffix.size() && same_letters(name.substr(name.size() - suffix.size()), suffix)) {
            name.remove_suffix(suffix.size());
            return true;
        }
        return false;
    };
    strip(".gz");
    for (std::string_view suffix : {".pdb", ".ent", ".cif", ".mmcif", ".mol2"})
        if (strip(suffix)) break;
    return std::string(name);
}

}  // namespace kavolta
