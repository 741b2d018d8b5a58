#include "report/details.h"

#include "core/text.h"

namespace kavolta {

namespace {
char chain_letter(char chain) { return chain == ' ' ? '-' : chain; }

std::string cell_text(const FingerprintCell& c) {
    std::string side = c.occupied
                           ? format("%c%-4d [%c] : ", c.residue.type, c.residue.number, chain_letter(c.residue.chain))
                           : std::string("empty     : ");
    const auto& v = c.values;
    return side + format("%d,%d,%d,%d,%d,%d,%d,%d", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}
}  // namespace

std::string point_text(const Point& p) { return format("x: %8.3f\ty: %8.3f\tz: %8.3f\n", p.x, p.y, p.z); }

void transfo_print(std::ostream& out, const Transfo& t) {
    out << "Translation\t:\t" << point_text(t.translation);
    out << "Rotation angle\t:\t"
        << format("alpha: %8.3f\tbeta: %8.3f\tgamma: %8.3f\n", t.rotation.alpha, t.rotation.beta, t.rotation.gamma);
}

void print_match_table(std::ostream& out, const std::vector<MatchedPair>& pairs) {
    out << "Reference\t:\tTarget\tLocal distance\tDistance between rotamer specific side chain atoms\n";
    for (const MatchedPair& p : pairs) {
        const ResidueLabel &r = p.reference, &t = p.target;
        out << format("%c%-4d [%c]\t:\t%c%-4d [%c]\t%.4f\t%.4f\n", r.type, r.number, chain_letter(r.chain), t.type,
                      t.number, chain_letter(t.chain), p.local_distance, p.side_chain_distance);
    }
    out << "\n";
}

void print_fingerprint_dump(std::ostream& out, const FingerprintDump& reference, const FingerprintDump& target) {
    out << "Full Fingerprint\tSite1\tSite2\n";
    for (int k = 0; k < kTriangleCount; ++k)
        out << format("%d\t", k + 1) << cell_text(reference[static_cast<std::size_t>(k)]) << "\t"
            << cell_text(target[static_cast<std::size_t>(k)]) << "\n";
    out << "\n";
}

}  // namespace kavolta
