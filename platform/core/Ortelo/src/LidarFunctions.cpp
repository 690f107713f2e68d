/*
 * Turns a point into three grid integers and builds both the hash and the equality of a point set
 * on them. Because equality first demands equal integers, equal points have equal hashes, as the
 * set requires.
 */
#include <Ortelo/LidarFunctions.hpp>

#include <cmath>
#include <cstring>

namespace Marivolt::LidarFunctions {

namespace {

int64_t cut(double v, double scale, bool shift) noexcept
{
    const double q = shift ? std::floor(v * scale + 0.5) : std::floor(v * scale);
    // 2^63 itself does not fit, so the bound is exclusive; NaN fails both comparisons.
    if (q >= -9223372036854775808.0 && q < 9223372036854775808.0)
        return int64_t(q);
    int64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

uint64_t mix(uint64_t h, uint64_t v) noexcept
{
    // splitmix64's finaliser over the running value.
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h;
}

} // namespace

HashStruct::HashStruct(double scale, bool halfCellShift, double tolerance) noexcept
    : scale_(scale), shift_(halfCellShift), tolerance_(tolerance)
{
}

HashStruct::Key HashStruct::key(const Eagle::PhysicalSpace::point& p) const noexcept
{
    return Key{{cut(p[0], scale_, shift_), cut(p[1], scale_, shift_), cut(p[2], scale_, shift_)}};
}

std::size_t HashStruct::operator()(const Eagle::PhysicalSpace::point& p) const noexcept
{
    const Key k = key(p);
    return std::size_t(mix(mix(mix(0, uint64_t(k.i[0])), uint64_t(k.i[1])), uint64_t(k.i[2])));
}

bool HashStruct::operator()(const Eagle::PhysicalSpace::point& a, const Eagle::PhysicalSpace::point& b) const noexcept
{
    const Key ka = key(a), kb = key(b);
    // The == test admits equal coordinates at zero tolerance, and equal infinities, whose
    // difference is NaN.
    for (int k = 0; k < 3; ++k)
        if (ka.i[k] != kb.i[k] || !(a[k] == b[k] || std::fabs(a[k] - b[k]) < tolerance_))
            return false;
    return true;
}

PointSet makePointSet(const HashStruct& hashing)
{
    // hashing serves as hasher and as equality; HashStruct has no default constructor, so both
    // must be passed.
    return PointSet(0, hashing, hashing);
}

} // namespace Marivolt::LidarFunctions
