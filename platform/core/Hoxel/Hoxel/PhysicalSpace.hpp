#pragma once
// Geometry value types of physical space: points, vectors, bivectors and colours.
// Every type here is plain data without virtual operations, so arrays of them are arrays of their
// components (a point is exactly three doubles, x first). The default constructors of points,
// vectors and colours are empty on purpose: even value-initialisation leaves the components unset,
// so a chunk of a million points costs no write until its maker fills it.
#include <Kelbo/ChunkParent.hpp>

#include <cstddef>
#include <type_traits>

namespace Eagle {

// n contiguous components of type T; the storage root of every geometry value.
template <class T, int n> struct FixedArray {
    static_assert(n > 0, "a fixed array has at least one component");

    using value_type = T;
    static constexpr int SIZE = n;

    T components[n];

    FixedArray() = default;

    constexpr T& operator[](int i) { return components[i]; }
    constexpr T const& operator[](int i) const { return components[i]; }

    constexpr T* ptr() { return components; }
    constexpr T const* ptr() const { return components; }

    static constexpr int size() { return n; }
};

// The vector layer of the chains; adds nothing to its components.
template <class T, int n> struct Vector : FixedArray<T, n> {
    Vector() = default;
};

template <int rows, int cols, class T> struct Matrix : Vector<T, rows * cols> {
    Matrix() = default;
};

template <int rows, class T> struct Column : Matrix<rows, 1, T> {
    Column() = default;
};

// Chart tags: empty classes that name the components of the values of their domain.
struct Cartesian3D {
    static constexpr int dims = 3;
    static constexpr char const* cnames[3] = {"x", "y", "z"};
    static char const* coordinate_name(int k) { return cnames[k]; }
};

struct RGB {
    static constexpr int dims = 3;
    static constexpr char const* cnames[3] = {"r", "g", "b"};
    static char const* coordinate_name(int k) { return cnames[k]; }
};

// Operations of a domain on its vectors; carries no data.
template <class Domain, class VectorType> struct DomainFunctions {
};

// A vector together with the domain (chart) it lives in.
template <class VectorType, class Domain, class Scalar>
struct DomainVector : VectorType, Domain, DomainFunctions<Domain, VectorType> {
    using vector_type = VectorType;
    using domain_type = Domain;
    using scalar_type = Scalar;

    DomainVector() {}
};

// Points and vectors of a coordinate system.
template <class Chart, class T> struct Coordinates {
    static constexpr int dims = Chart::dims;

    struct point : FixedArray<T, dims>, Chart {
        point() = default;
        constexpr point(FixedArray<T, dims> const& a) : FixedArray<T, dims>(a) {}
    };

    struct vector : DomainVector<Column<dims, T>, Chart, T> {
        vector() = default;
    };
};

namespace PhysicalSpace {

using Chart = Coordinates<Cartesian3D, double>;

// A location: x, y, z.
struct point : Chart::point {
    point() {}
    point(point const&) = default;
    point& operator=(point const&) = default;

    point(double x, double y, double z)
    {
        (*this)[0] = x;
        (*this)[1] = y;
        (*this)[2] = z;
    }

    point(Chart::point const& p) : Chart::point(p) {}
};

// A direction: x, y, z.
struct vector : Chart::vector {
    vector() {}
    vector(vector const&) = default;
    vector& operator=(vector const&) = default;
    vector& operator=(vector&&) = default;

    vector(double x, double y, double z)
    {
        (*this)[0] = x;
        (*this)[1] = y;
        (*this)[2] = z;
    }

    // The vector from the origin to p.
    explicit vector(point const& p) : vector(p[0], p[1], p[2]) {}
};

// An oriented plane element (the axis of rotations, the horizon of a view): three doubles,
// (0, 0, 0) when made without arguments.
struct bivector : Vector<double, 3> {
    bivector() { (*this)[0] = (*this)[1] = (*this)[2] = 0.0; }

    bivector(double x, double y, double z)
    {
        (*this)[0] = x;
        (*this)[1] = y;
        (*this)[2] = z;
    }
};

inline point operator+(point const& p, vector const& v)
{
    return point(p[0] + v[0], p[1] + v[1], p[2] + v[2]);
}

inline point operator-(point const& p, vector const& v)
{
    return point(p[0] - v[0], p[1] - v[1], p[2] - v[2]);
}

inline vector operator*(double const& s, vector const& v)
{
    return vector(s * v[0], s * v[1], s * v[2]);
}

// One reciprocal and three products; the geodetic transformations rely on exactly these roundings,
// which can differ from three divisions in the last bit.
inline vector operator/(vector const& v, double const& d)
{
    double const r = 1.0 / d;
    return vector(v[0] * r, v[1] * r, v[2] * r);
}

} // namespace PhysicalSpace

// A colour of four floats: red, green, blue, alpha. Components are unset when made without arguments.
struct rgba_float_t : Column<4, float> {
    rgba_float_t() {}

    rgba_float_t(float r, float g, float b, float a)
    {
        (*this)[0] = r;
        (*this)[1] = g;
        (*this)[2] = b;
        (*this)[3] = a;
    }
};

// The 8-bit colour of the arrays: r, g, b.
using rgb8_t = DomainVector<Vector<unsigned char, 3>, RGB, unsigned char>;

static_assert(sizeof(PhysicalSpace::point) == 3 * sizeof(double), "a point is three doubles");
static_assert(sizeof(PhysicalSpace::vector) == 3 * sizeof(double), "a vector is three doubles");
static_assert(sizeof(PhysicalSpace::bivector) == 3 * sizeof(double), "a bivector is three doubles");
static_assert(sizeof(rgba_float_t) == 4 * sizeof(float), "a colour is four floats");
static_assert(sizeof(rgb8_t) == 3, "an 8-bit colour is three bytes");
static_assert(std::is_standard_layout<PhysicalSpace::point>::value, "points are plain data");
static_assert(std::is_trivially_copyable<PhysicalSpace::vector>::value, "vectors are plain data");
static_assert(std::is_trivially_copyable<rgb8_t>::value, "colours are plain data");

} // namespace Eagle

// Chains of typed chunk levels: each type names the next one, down to its fixed array.
// Points skip their coordinate-system class, vectors their coordinate-system vector.
namespace Kelbo {

template <class T, int n> struct ChunkParent<Eagle::Vector<T, n>> {
    using type = Eagle::FixedArray<T, n>;
};
template <int rows, int cols, class T> struct ChunkParent<Eagle::Matrix<rows, cols, T>> {
    using type = Eagle::Vector<T, rows * cols>;
};
template <int rows, class T> struct ChunkParent<Eagle::Column<rows, T>> {
    using type = Eagle::Matrix<rows, 1, T>;
};
template <class V, class D, class S> struct ChunkParent<Eagle::DomainVector<V, D, S>> {
    using type = V;
};
template <> struct ChunkParent<Eagle::PhysicalSpace::point> {
    using type = Eagle::FixedArray<double, 3>;
};
template <> struct ChunkParent<Eagle::PhysicalSpace::vector> {
    using type = Eagle::DomainVector<Eagle::Column<3, double>, Eagle::Cartesian3D, double>;
};
template <> struct ChunkParent<Eagle::PhysicalSpace::bivector> {
    using type = Eagle::Vector<double, 3>;
};
template <> struct ChunkParent<Eagle::rgba_float_t> {
    using type = Eagle::Column<4, float>;
};

} // namespace Kelbo
