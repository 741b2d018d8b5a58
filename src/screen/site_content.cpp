#include "screen/site_content.h"

#include "core/text.h"
#include "library/content_digest.h"
#include "site/ligand_site.h"
#include "structure/structure_text.h"

namespace kavolta {

SiteContent listed_site_content(const std::string& structure, const std::string& site) {
    SiteContent content;
    content.structure_sha256 = sha256_of_file(structure, kMaxStructureBytes);
    // A ligand word names the site within the structure: the structure's digest covers it.
    if (site.rfind(kLigandWordPrefix, 0) != 0) content.site_sha256 = sha256_of_file(site, kMaxStructureBytes);
    return content;
}

SiteContent library_site_content(const std::string& entry_sha256) { return SiteContent{entry_sha256, {}}; }

std::string content_change(const SiteContent& was, const SiteContent& now) {
    auto shown = [](const std::string& digest) { return digest.empty() ? std::string("none") : digest; };
    std::string text;
    if (was.structure_sha256 != now.structure_sha256)
        text = format("its structure file's SHA-256 was %s and is now %s", shown(was.structure_sha256).c_str(),
                      shown(now.structure_sha256).c_str());
    if (was.site_sha256 != now.site_sha256)
        text += format("%sits residue list file's SHA-256 was %s and is now %s", text.empty() ? "" : ", ",
                       shown(was.site_sha256).c_str(), shown(now.site_sha256).c_str());
    return text;
}

std::string content_digest_line(long long index, const std::string& id, const SiteContent& content) {
    return std::to_string(index) + "\t" + id + "\t" + content.structure_sha256 + "\n";
}

}  // namespace kavolta
