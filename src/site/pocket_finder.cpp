#include "site/pocket_finder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <tuple>

#include "core/text.h"
#include "site/ligand_perception.h"

namespace kavolta {

namespace {

// The heavy atoms the pockets are made of: ATOM records and the modified
// residues of the chain, first alternate location only.
std::vector<Point> protein_atoms(const std::string& structure, const std::vector<StructureAtom>& atoms) {
    std::set<std::tuple<std::string, int, char, std::string>> modified;
    bool any_hetero = false;
    for (const StructureAtom& a : atoms) any_hetero = any_hetero || a.hetero;
    if (any_hetero)
        for (const LigandCopy& c : ligand_copies(atoms))
            if (c.kind == HeteroKind::ModifiedResidue) modified.emplace(c.chain, c.number, c.insertion, c.name);

    std::vector<Point> points;
    std::set<std::tuple<std::string, int, char>> residues;
    for (const StructureAtom& a : atoms) {
        if (a.is_hydrogen() || (a.altloc != ' ' && a.altloc != 'A' && a.altloc != '1')) continue;
        if (a.hetero && !modified.count(std::make_tuple(a.chain, a.number, a.insertion, a.residue_name))) continue;
        if (!std::isfinite(a.coord.x) || !std::isfinite(a.coord.y) || !std::isfinite(a.coord.z))
            throw Error(format("ERROR:\tAn atom has a coordinate that is not a finite number in file \"%s\".\n",
                               structure.c_str()),
                        ErrorKind::Structure);
        points.push_back(a.coord);
        residues.emplace(a.chain, a.number, a.insertion);
    }
    const int residue_count = static_cast<int>(residues.size());
    if (residue_count < kMinPocketResidues)
        throw Error(
            format("ERROR:\tNo pockets in file \"%s\": it holds %d protein residues (ATOM records), and pockets "
                   "are looked for in a protein of at least %d.\n",
                   structure.c_str(), residue_count, kMinPocketResidues),
            ErrorKind::Structure);
    if (static_cast<double>(points.size()) < kMinHeavyAtomsPerResidue * residue_count)
        throw Error(format("ERROR:\tNo pockets in file \"%s\": its %d residues have %zu heavy atoms, as a coarse model "
                           "with only C-alpha atoms has; pockets need every heavy atom of the protein.\n",
                           structure.c_str(), residue_count, points.size()),
                    ErrorKind::Structure);
    return points;
}

// A box of grid points around the atoms; points outside it are empty.
struct Grid {
    Point origin;
    double spacing = 1.0;
    int nx = 0, ny = 0, nz = 0;
    std::vector<std::uint8_t> cells;  // kClosing | kCrowded

    std::size_t index(int x, int y, int z) const {
        return (static_cast<std::size_t>(z) * static_cast<std::size_t>(ny) + static_cast<std::size_t>(y)) *
                   static_cast<std::size_t>(nx) +
               static_cast<std::size_t>(x);
    }
    Point at(int x, int y, int z) const {
        return Point{origin.x + x * spacing, origin.y + y * spacing, origin.z + z * spacing};
    }
};
constexpr std::uint8_t kClosing = 1;  // within the atom radius: closes a direction
constexpr std::uint8_t kCrowded = 2;  // within the clearance: no probe point

// The grid's cells marked around every atom, each distance decided in double precision.
Grid mark_atoms(const std::vector<Point>& atoms, const PocketOptions& options) {
    Point low = atoms.front(), high = atoms.front();
    for (const Point& p : atoms) {
        low = Point{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = Point{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    constexpr double kMaxSpan = 1000.0;
    if (high.x - low.x > kMaxSpan || high.y - low.y > kMaxSpan || high.z - low.z > kMaxSpan)
        throw Error(format("ERROR:\tThe protein's atoms lie more than %.0f A apart.\n", kMaxSpan),
                    ErrorKind::Structure);
    Grid g;
    g.spacing = options.spacing;
    // A margin of the clearance: every probe point has protein on more than one side.
    const double margin = options.clearance;
    g.origin = Point{low.x - margin, low.y - margin, low.z - margin};
    auto count = [&](double span) { return static_cast<int>(std::floor((span + 2 * margin) / g.spacing)) + 1; };
    g.nx = count(high.x - low.x);
    g.ny = count(high.y - low.y);
    g.nz = count(high.z - low.z);
    g.cells.assign(static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.ny) * static_cast<std::size_t>(g.nz), 0);
    const double crowd2 = options.clearance * options.clearance;
    const double close2 = options.atom_radius * options.atom_radius;
    const double reach = std::max(options.clearance, options.atom_radius);
    for (const Point& p : atoms) {
        auto range = [&](double v, double o, int n, int& from, int& to) {
            from = std::max(0, static_cast<int>(std::ceil((v - reach - o) / g.spacing)));
            to = std::min(n - 1, static_cast<int>(std::floor((v + reach - o) / g.spacing)));
        };
        int x0, x1, y0, y1, z0, z1;
        range(p.x, g.origin.x, g.nx, x0, x1);
        range(p.y, g.origin.y, g.ny, y0, y1);
        range(p.z, g.origin.z, g.nz, z0, z1);
        for (int z = z0; z <= z1; ++z)
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const Point q = g.at(x, y, z);
                    const double dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
                    const double d2 = dx * dx + dy * dy + dz * dz;
                    std::uint8_t& cell = g.cells[g.index(x, y, z)];
                    if (d2 < crowd2) cell |= kCrowded;
                    if (d2 <= close2) cell |= kClosing;
                }
    }
    return g;
}

struct Direction {
    int dx, dy, dz;
    int steps;  // grid steps within the reach
};

std::array<Direction, kPocketDirections> directions(const PocketOptions& options) {
    std::array<Direction, kPocketDirections> out{};
    std::size_t n = 0;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0 && dz == 0) continue;
                const double step = options.spacing * std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz));
                out[n++] = Direction{dx, dy, dz, static_cast<int>(std::floor(options.reach / step))};
            }
    return out;
}

// How many directions from the grid point are closed by protein within the
// reach; 0 as soon as fewer than `needed` can be (most points of the box are
// open, and no count below `needed` is ever used).
int closed_directions(const Grid& g, int x, int y, int z, const std::array<Direction, kPocketDirections>& dirs,
                      int needed) {
    int closed = 0, left = kPocketDirections;
    for (const Direction& d : dirs) {
        if (closed + left < needed) return 0;
        --left;
        int cx = x, cy = y, cz = z;
        for (int k = 0; k < d.steps; ++k) {
            cx += d.dx;
            cy += d.dy;
            cz += d.dz;
            if (cx < 0 || cy < 0 || cz < 0 || cx >= g.nx || cy >= g.ny || cz >= g.nz) break;
            if (g.cells[g.index(cx, cy, cz)] & kClosing) {
                ++closed;
                break;
            }
        }
    }
    return closed;
}

}  // namespace

std::vector<Pocket> find_pockets(const std::string& structure, const std::vector<StructureAtom>& atoms,
                                 const PocketOptions& options) {
    const std::vector<Point> protein = protein_atoms(structure, atoms);
    const Grid g = mark_atoms(protein, options);
    const auto dirs = directions(options);

    // The closed directions of every buried probe point; 0 elsewhere.
    std::vector<std::uint8_t> closed(g.cells.size(), 0);
    for (int z = 0; z < g.nz; ++z)
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x) {
                const std::size_t i = g.index(x, y, z);
                if (g.cells[i] & kCrowded) continue;
                const int n = closed_directions(g, x, y, z, dirs, options.min_closed);
                if (n >= options.min_closed) closed[i] = static_cast<std::uint8_t>(n);
            }

    // Buried points joined face to face, each group grown from its first
    // point in grid order.
    std::vector<Pocket> pockets;
    std::vector<std::size_t> first_point;
    std::vector<std::size_t> queue;
    const std::array<std::array<int, 3>, 6> faces{
        {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}}};
    for (int z = 0; z < g.nz; ++z)
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x) {
                const std::size_t start = g.index(x, y, z);
                if (closed[start] == 0) continue;
                queue.clear();
                queue.push_back(start);
                std::vector<std::size_t> members;
                closed[start] = static_cast<std::uint8_t>(closed[start] | 0x80);
                for (std::size_t q = 0; q < queue.size(); ++q) {
                    const std::size_t i = queue[q];
                    members.push_back(i);
                    const int ix = static_cast<int>(i % static_cast<std::size_t>(g.nx));
                    const int iy =
                        static_cast<int>((i / static_cast<std::size_t>(g.nx)) % static_cast<std::size_t>(g.ny));
                    const int iz =
                        static_cast<int>(i / (static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.ny)));
                    for (const auto& f : faces) {
                        const int jx = ix + f[0], jy = iy + f[1], jz = iz + f[2];
                        if (jx < 0 || jy < 0 || jz < 0 || jx >= g.nx || jy >= g.ny || jz >= g.nz) continue;
                        const std::size_t j = g.index(jx, jy, jz);
                        if (closed[j] == 0 || (closed[j] & 0x80)) continue;
                        closed[j] = static_cast<std::uint8_t>(closed[j] | 0x80);
                        queue.push_back(j);
                    }
                }
                if (static_cast<int>(members.size()) < options.min_points) continue;
                // Grid order within the pocket, so that the sums below never depend on the walk.
                std::sort(members.begin(), members.end());
                Pocket p;
                Point sum;
                double share = 0.0;
                for (std::size_t i : members) {
                    const int ix = static_cast<int>(i % static_cast<std::size_t>(g.nx));
                    const int iy =
                        static_cast<int>((i / static_cast<std::size_t>(g.nx)) % static_cast<std::size_t>(g.ny));
                    const int iz =
                        static_cast<int>(i / (static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.ny)));
                    const Point at = g.at(ix, iy, iz);
                    p.points.push_back(at);
                    sum.x += at.x;
                    sum.y += at.y;
                    sum.z += at.z;
                    share += static_cast<double>(closed[i] & 0x7f) / kPocketDirections;
                }
                const double n = static_cast<double>(members.size());
                p.centre = Point{sum.x / n, sum.y / n, sum.z / n};
                p.score = share;
                p.buriedness = share / n;
                p.volume = n * options.spacing * options.spacing * options.spacing;
                pockets.push_back(std::move(p));
                first_point.push_back(start);
            }

    std::vector<std::size_t> order(pockets.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (pockets[a].score != pockets[b].score) return pockets[a].score > pockets[b].score;
        return first_point[a] < first_point[b];
    });
    std::vector<Pocket> ranked;
    ranked.reserve(order.size());
    for (std::size_t i : order) ranked.push_back(std::move(pockets[i]));
    return ranked;
}

bool is_pocket_word(const std::string& word) { return word.rfind(kPocketWordPrefix, 0) == 0; }

int parse_pocket_number(const std::string& text, ErrorKind kind) {
    bool ok = false;
    std::size_t used = 0;
    const int n = text.empty() || !is_digit(text[0]) ? 0 : parse_int(text, &ok, &used);
    if (!ok || used != text.size() || n < 1)
        throw Error(
            format("ERROR:\tBad pocket number \"%s\": give a whole number from 1 (the pocket's rank).\n", text.c_str()),
            kind);
    return n;
}

}  // namespace kavolta
