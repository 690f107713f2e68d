/*
 * Keeps a box's corners and its enclosing ball in step. Code that changes corners finishes by
 * recomputing the ball, so centre and radius can be read at any time without further work.
 * Including a box is reduced to including two points, and emptiness decides both whether that
 * happens and what the ball becomes.
 */
#include <Hoxel/BoundingBox.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Eagle {

using PhysicalSpace::point;

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
} // namespace

BoundingBall::BoundingBall() : centre_(nan, nan, nan), radius_(0.0) {}

BoundingBall::BoundingBall(point const& centre, double radius) : centre_(centre), radius_(radius) {}

BoundingBox::BoundingBox() : lower_(inf, inf, inf), upper_(-inf, -inf, -inf)
{
    updateBall();
}

BoundingBox::BoundingBox(point const& lower, point const& upper) : lower_(lower), upper_(upper)
{
    updateBall();
}

BoundingBox::~BoundingBox() = default;

void BoundingBox::setCorners(point const& lower, point const& upper)
{
    lower_ = lower;
    upper_ = upper;
    updateBall();
}

bool BoundingBox::empty() const
{
    // Negating <= makes a NaN corner count as empty, which lower > upper would not; equal corners
    // are a valid box of one point.
    for (int i = 0; i < 3; ++i)
        if (!(lower_[i] <= upper_[i]))
            return true;
    return false;
}

double BoundingBox::maxEdge() const
{
    return std::max({edge(0), edge(1), edge(2)});
}

bool BoundingBox::inside(point const& p) const
{
    // '\0' names no axis, so skip becomes -1 and all three are tested.
    return inside(p, '\0');
}

bool BoundingBox::inside(point const& p, char ignoredAxis) const
{
    const int skip = ignoredAxis == 'x' ? 0 : ignoredAxis == 'y' ? 1 : ignoredAxis == 'z' ? 2 : -1;
    for (int i = 0; i < 3; ++i) {
        if (i == skip)
            continue;
        // Written so that a NaN coordinate or corner is outside.
        if (!(lower_[i] <= p[i] && p[i] <= upper_[i]))
            return false;
    }
    return true;
}

void BoundingBox::include(point const& p)
{
    // The two tests are independent because the first point must set both corners: 1 is below
    // +infinity and also above -infinity. NaN fails both and leaves its axis alone.
    for (int i = 0; i < 3; ++i) {
        if (p[i] < lower_[i])
            lower_[i] = p[i];
        if (p[i] > upper_[i])
            upper_[i] = p[i];
    }
    updateBall();
}

void BoundingBox::include(BoundingBox const& other)
{
    // Without this, inverted corners such as z from 1 to 0 would be included as ordinary points
    // and widen this box.
    if (other.empty())
        return;
    include(other.lower_);
    include(other.upper_);
}

void BoundingBox::updateBall()
{
    if (empty()) {
        centre_ = point(nan, nan, nan);
        radius_ = 0.0;
        return;
    }
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        centre_[i] = (lower_[i] + upper_[i]) * 0.5;
        const double e = upper_[i] - lower_[i];
        d2 += e * e;
    }
    radius_ = 0.5 * std::sqrt(d2);
}

} // namespace Eagle
