#pragma once
// Bundle files written and read back: the helpers and the point-cloud fixture of the file tests.
#include "TestArrays.hpp"

#include <objectmodel/Chunk.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testarrays {

// A grid of one representation, the vertices' in the Cartesian chart.
inline RepresentationRef cartesian(const BundlePtr& bundle, const std::string& grid, double time = 0.0)
{
    Grid::Ref g = (*(*bundle)[time])[grid];
    return g->makeCartesianRepresentation(3, "");
}

inline Field::Ref field(const RepresentationRef& rep, const std::string& name)
{
    return Field::Ref(static_cast<const Field::Ref&>((*rep)[name]));
}

inline BundlePtr reload(const std::string& file, bool lazy = true)
{
    bool ok = false;
    BundlePtr b = Bundle::load(ok, file, BundlePtr(), ProgressRef(), lazy);
    EXPECT_TRUE(ok) << file;
    return b;
}

inline RepresentationRef reloadedRepresentation(const BundlePtr& b, const std::string& grid)
{
    double t = 0.0;
    SliceRef slice = (*b)(t);
    if (!slice)
        return RepresentationRef();
    Grid::Ref g = (*slice)(grid);
    return g ? g->getCartesianRepresentation("") : RepresentationRef();
}

class BundleFiles : public ::testing::Test {
protected:
    void SetUp() override { registerAll(); }

    // A point cloud "cloud" of fragments made in the given order, each of n points, positions
    // carrying "CellSize" and "SortingMethod".
    static BundlePtr pointCloud(const std::vector<std::string>& fragments, uint64_t n)
    {
        BundlePtr bundle(new Bundle);
        Field::Ref positions = field(cartesian(bundle, "cloud"), FIBER_POSITIONS);
        double base = 0;
        for (const auto& name : fragments) {
            std::vector<Eagle::PhysicalSpace::point> pts;
            for (uint64_t i = 0; i < n; ++i)
                pts.emplace_back(base + double(i), 2.0 * double(i), base);
            CreatorRef c =
                positions->createCreator(MemBase::ArrayRef(makePoints(pts)), name, 0, Kelbo::Cache::MemCache());
            c->setAttribute("CellSize",
                            Kelbo::Attributes::chunk_ref_t(new Kelbo::Chunk<double>(Kelbo::ChunkFill, 1, base + 0.5)));
            c->setAttribute("SortingMethod",
                            Kelbo::Attributes::chunk_ref_t(new Kelbo::Chunk<unsigned int>(Kelbo::ChunkFill, 1, 1u)));
            base += 100;
        }
        return bundle;
    }
};

} // namespace testarrays
