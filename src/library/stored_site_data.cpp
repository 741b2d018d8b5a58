#include "library/stored_site_data.h"

#include <array>

#include "site/site_descriptor.h"

namespace kavolta {

namespace {

// The prefilter ranks a library by these alone, without loading a prepared site.
std::string descriptor_of(const PreparedSite& site) { return encode_descriptor(site_descriptor(site.site)); }
bool is_descriptor(std::string_view stored) { return decode_descriptor(stored).has_value(); }

constexpr std::array kColumns{
    StoredSiteColumn{"descriptor", "prefilter descriptors", descriptor_of, is_descriptor},
};

}  // namespace

std::span<const StoredSiteColumn> stored_site_columns() { return kColumns; }

}  // namespace kavolta
