#include "library/stored_site_data.h"

#include <array>

#include "search/predicted_d1.h"
#include "search/stored_prediction.h"
#include "search/stored_triplets.h"
#include "search/triplet_fingerprint.h"
#include "site/site_descriptor.h"
#include "site/site_loader.h"

namespace kavolta {

namespace {

// The prefilter ranks a library by these alone, without loading a prepared site.
std::string descriptor_of(const PreparedSite& site) { return encode_descriptor(site_descriptor(site.site)); }
bool is_descriptor(std::string_view stored) { return decode_descriptor(stored).has_value(); }

// The predicted ranking reads these beside the descriptor: the site's fingerprint is computed once, at build time,
// and a screen never loads a prepared site to rank it.
std::string prediction_of(const PreparedSite& site) {
    return encode_prediction(placed_prediction_features(site.site, false));
}
bool is_prediction(std::string_view stored) { return decode_prediction(stored, {}).has_value(); }

// The triplet ranking reads the fingerprint of the site as a screen places it, beside the predicted-d1 features.
std::string triplets_of(const PreparedSite& site) {
    Protein moved = site.site;
    return encode_triplets(triplet_fingerprint(protein_to_origin(moved)));
}
bool is_triplets(std::string_view stored) { return decode_triplets(stored).has_value(); }

constexpr std::array kColumns{
    StoredSiteColumn{"descriptor", "prefilter descriptors", descriptor_of, is_descriptor},
    StoredSiteColumn{"prediction", "predicted-d1 features", prediction_of, is_prediction},
    StoredSiteColumn{"triplets", "triplet fingerprints", triplets_of, is_triplets},
};

}  // namespace

std::span<const StoredSiteColumn> stored_site_columns() { return kColumns; }

}  // namespace kavolta
