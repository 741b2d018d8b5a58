#include "search/grid_blocks.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kavolta {

namespace {

// The rotation matrices of a grid, each exactly as transfo_cos_sin and
// rotation_matrix make it.
class GridRotations {
public:
    explicit GridRotations(const Grid& grid) : grid_(grid), trig_(grid) {}
    Matrix3 operator()(std::size_t r) const {
        const std::size_t ng = grid_.gamma.size(), nb = grid_.beta.size();
        return rotation_matrix(trig_.transfo(grid_, r / ng / nb, r / ng % nb, r % ng, Point{}));
    }

private:
    const Grid& grid_;
    const GridTrig trig_;
};

double largest_entry_difference(const Matrix3& a, const Matrix3& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            const double e = std::fabs(a[i][j] - b[i][j]);
            if (!(e <= d)) d = e;  // a difference that is not a number wins
        }
    return d;
}

}  // namespace

namespace {

// Matrices sorted by a hash of their entries rounded to a coarse step:
// equal rotations nearly always share a key, and a pair that a rounding
// boundary separates only stays apart (each its own class). Sorting by the
// hash (a run of equal hashes holds every matrix of a key, in grid order)
// costs far less than sorting by the nine entries; within a run the keys
// themselves are compared.
struct KeyedRotation {
    std::uint64_t hash;
    std::int32_t rotation;
    std::array<std::int32_t, 9> key;
    bool operator<(const KeyedRotation& o) const { return hash < o.hash || (hash == o.hash && rotation < o.rotation); }
};
KeyedRotation keyed_rotation(const Matrix3& m, std::int32_t rotation) {
    KeyedRotation k;
    k.rotation = rotation;
    k.hash = 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = 0; i < 9; ++i) {
        const double v = m[i / 3][i % 3];
        // Entries of a rotation lie in [-1, 1]; a matrix with anything else
        // (not a number) is compared and stays alone.
        k.key[i] = std::fabs(v) <= 1.0 ? static_cast<std::int32_t>(std::lround(v * 1e6)) : INT32_MIN;
        std::uint64_t h = k.hash ^ static_cast<std::uint32_t>(k.key[i]);
        h *= 0xBF58476D1CE4E5B9ULL;
        k.hash = h ^ (h >> 31);
    }
    return k;
}
std::size_t rotation_count(const Grid& grid, std::size_t max_rotations) {
    const std::size_t na = grid.alpha.size(), nb = grid.beta.size(), ng = grid.gamma.size();
    if (na == 0 || nb == 0 || ng == 0 || na > max_rotations / nb || na * nb > max_rotations / ng) return 0;
    return na * nb * ng;
}
std::vector<KeyedRotation> sorted_rotations(const GridRotations& rotation, std::size_t count) {
    std::vector<KeyedRotation> keyed(count);
    for (std::size_t r = 0; r < count; ++r) keyed[r] = keyed_rotation(rotation(r), static_cast<std::int32_t>(r));
    std::sort(keyed.begin(), keyed.end());
    return keyed;
}

}  // namespace

RotationClasses rotation_classes(const Grid& grid, double tolerance, std::size_t max_rotations) {
    RotationClasses classes;
    const std::size_t count = rotation_count(grid, max_rotations);
    if (count == 0) return classes;
    const GridRotations rotation(grid);
    const std::vector<KeyedRotation> keyed = sorted_rotations(rotation, count);
    classes.first.resize(count);
    std::vector<std::pair<std::size_t, Matrix3>> firsts;  // of the current hash (at keyed[first]), in grid order
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 0 || keyed[i].hash != keyed[i - 1].hash) firsts.clear();
        const std::int32_t r = keyed[i].rotation;
        const Matrix3 m = rotation(static_cast<std::size_t>(r));
        std::int32_t first = r;
        for (const auto& [at, other] : firsts) {
            if (keyed[at].key != keyed[i].key) continue;
            const double difference = largest_entry_difference(m, other);
            if (difference <= tolerance) {
                first = keyed[at].rotation;
                classes.largest_difference = std::max(classes.largest_difference, difference);
                break;
            }
        }
        if (first == r) firsts.emplace_back(i, m);
        classes.first[static_cast<std::size_t>(r)] = first;
    }
    return classes;
}

std::vector<std::int32_t> equal_rotations(const Grid& from, const Grid& to, double tolerance,
                                          std::size_t max_rotations) {
    const std::size_t from_count = rotation_count(from, max_rotations), to_count = rotation_count(to, max_rotations);
    if (from_count == 0 || to_count == 0) return {};
    const GridRotations from_rotation(from), to_rotation(to);
    const std::vector<KeyedRotation> keyed = sorted_rotations(from_rotation, from_count);
    std::vector<std::int32_t> equal(to_count, -1);
    for (std::size_t r = 0; r < to_count; ++r) {
        const Matrix3 m = to_rotation(r);
        const KeyedRotation k = keyed_rotation(m, -1);
        auto it = std::lower_bound(keyed.begin(), keyed.end(), k);
        for (; it != keyed.end() && it->hash == k.hash; ++it)
            if (it->key == k.key &&
                largest_entry_difference(m, from_rotation(static_cast<std::size_t>(it->rotation))) <= tolerance) {
                equal[r] = it->rotation;
                break;
            }
    }
    return equal;
}

std::vector<TranslationBox> translation_boxes(const Grid& grid, std::size_t width) {
    struct Run {
        std::size_t first, count;
        double centre, half;
    };
    auto runs = [width](const std::vector<double>& values) {
        std::vector<Run> out;
        for (std::size_t i = 0; i < values.size(); i += width) {
            const std::size_t count = std::min(width, values.size() - i);
            const double lo = values[i], hi = values[i + count - 1];
            const double centre = lo + (hi - lo) * 0.5;
            out.push_back(Run{i, count, centre, std::max(std::fabs(hi - centre), std::fabs(centre - lo))});
        }
        return out;
    };
    const std::vector<Run> xs = runs(grid.tx), ys = runs(grid.ty), zs = runs(grid.tz);
    std::vector<TranslationBox> boxes;
    for (const Run& x : xs)
        for (const Run& y : ys)
            for (const Run& z : zs) {
                TranslationBox b;
                b.first = {x.first, y.first, z.first};
                b.count = {x.count, y.count, z.count};
                b.centre = Point{x.centre, y.centre, z.centre};
                b.half = Point{x.half, y.half, z.half};
                boxes.push_back(b);
            }
    return boxes;
}

std::size_t translation_box_width(const Grid& grid) {
    double widest = 0.0;
    for (const std::vector<double>* axis : {&grid.tx, &grid.ty, &grid.tz})
        for (std::size_t i = 1; i < axis->size(); ++i) widest = std::max(widest, (*axis)[i] - (*axis)[i - 1]);
    return widest <= 0.5 ? kMaxBoxWidth : 1;
}

}  // namespace kavolta
