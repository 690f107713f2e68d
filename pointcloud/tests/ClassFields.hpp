#pragma once
// Test fixture of the classifiers: a classification field and a positions field whose fragments
// match point by point, and the point sets the tests classify.
#include <fiberarrays/ArrayRef.hpp>
#include <Ackra/Field.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace classfields {

using Eagle::PhysicalSpace::point;
using Classes = std::vector<unsigned char>;
using Points = std::vector<point>;

template <class T> Fiber::MemBase::ArrayRef arrayOf(const std::vector<T>& values)
{
    Fiber::ArrayRef<T, 1> a(Fiber::MultiIndex<1>(values.size()));
    a.elements() = values;
    return Fiber::MemBase::ArrayRef(a.getArray());
}

struct ClassFields {
    Fiber::FragmentIDCollectionRef ids{new Fiber::FragmentIDCollection};
    Fiber::Field::Ref classes{new Fiber::Field("Classification", ids)};
    Fiber::Field::Ref positions{new Fiber::Field("Positions", ids)};

    // A fragment of the points with their classes.
    Fiber::FragmentIDRef add(const std::string& name, const Points& p, const Classes& c)
    {
        EXPECT_TRUE(positions->createCreator(arrayOf(p), name, 0, Kelbo::Cache::MemCache()));
        EXPECT_TRUE(classes->createCreator(arrayOf(c), name, 0, Kelbo::Cache::MemCache()));
        return ids->getFragmentID(name);
    }

    Fiber::FragmentIDRef id(const std::string& name) const { return ids->findFragmentID(name); }

    // The classes of a fragment as they are now.
    Classes classesOf(const std::string& name) const
    {
        Kelbo::StrongPtr<Fiber::MemArray<1, unsigned char>, Kelbo::Cacheable> a(classes->getData(id(name)));
        if (!a)
            return {};
        Classes c;
        for (uint64_t i = 0; i < a->Size()[0]; ++i)
            c.push_back((*a)[i]);
        return c;
    }

    uint64_t classChanges(const std::string& name) const { return classes->getCreator(id(name))->dataChanges(); }
};

// Ground every spacing over [0, side] in x and y, at height z, in x-major order.
inline Points lattice(double side, double spacing, double z)
{
    Points p;
    const int n = int(std::lround(side / spacing));
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            p.emplace_back(i * spacing, j * spacing, z);
    return p;
}

// A rough terrain of n points over side x side with some points standing out, for comparisons
// between thread counts.
inline Points terrain(std::size_t n, double side, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, side), lift(0.2, 3.0), chance(0.0, 1.0);
    Points p;
    for (std::size_t k = 0; k < n; ++k) {
        const double x = u(rng), y = u(rng);
        double z = 10.0 + 0.1 * x + 0.5 * std::sin(y / 3.0);
        if (chance(rng) < 0.05)
            z += lift(rng);
        p.emplace_back(x, y, z);
    }
    return p;
}

// The indices where the classes hold the value.
inline std::vector<std::size_t> where(const Classes& c, unsigned char value)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i] == value)
            at.push_back(i);
    return at;
}

} // namespace classfields
