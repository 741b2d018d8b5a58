// The least-squares rigid fit of one set of points onto another (Kabsch problem).
#pragma once

#include <optional>
#include <vector>

#include "core/geometry.h"

namespace kavolta {

// x -> rotation * x + translation
struct RigidFit {
    Matrix3 rotation{};
    Point translation;
};

// The proper rotation and translation minimising the sum of |R m_i + t - f_i|^2
// over the pairs (moving[i], fixed[i]), or nothing when there are fewer than
// three pairs or the sizes differ. Solved with unit quaternions (the largest
// eigenvector of a symmetric 4x4 matrix), so that the result is always a
// rotation, never a reflection.
std::optional<RigidFit> fit_rigid(const std::vector<Point>& moving, const std::vector<Point>& fixed);

}  // namespace kavolta
