#pragma once
// Test and benchmark fixture of the raster mapping: a fragmented uniform raster with cell types and
// heights per cell, the fields the raster workers write, and the workers filled with them.
#include <Lattix/Grid.hpp>
#include <fiberarrays/MemArray.hpp>
#include <Mescha/TypedGrids.hpp>
#include <Scanforge/MapRasterOnPointCloud.hpp>

#include <functional>
#include <string>
#include <vector>

namespace rasterfields {

using Eagle::PhysicalSpace::point;
using Eagle::PhysicalSpace::vector;
using Fiber::MultiIndex;
using Scanforge::RasterFieldRef;
using Cell = MultiIndex<3>;

// Raster-wide cell (i, j) of a raster one cell thick, with its height and type.
using HeightOf = std::function<float(uint64_t i, uint64_t j)>;
using TypeOf = std::function<unsigned char(uint64_t i, uint64_t j)>;

template <class T> Fiber::Field::data_ref_t rasterOf(const Cell& size, const std::function<T(const Cell&)>& value)
{
    Kelbo::Ref<Fiber::MemArray<3, T>> a(size, Fiber::CreatorLink());
    Cell c;
    if (size.product())
        do
            a->view()[c] = value(c);
        while (c.inc(size));
    return Fiber::Field::data_ref_t(a);
}

struct Raster {
    static constexpr double x0 = 1000.0, y0 = 2000.0; // the origin, at height 0

    uint64_t fragments[3];
    uint64_t cells[3];
    Fiber::Grid::Ref grid;
    Fiber::RepresentationRef vertices;
    RasterFieldRef positions, types, heights, ground, classes, planes, maxGround, minGround;

    // fx x fy fragments of cx x cy cells, spacing 1.
    Raster(uint64_t fx, uint64_t fy, uint64_t cx, uint64_t cy, const HeightOf& height, const TypeOf& type)
        : fragments{fx, fy, 1}, cells{cx, cy, 1}
    {
        grid = Fiber::FragmentedUniformGrid3D::make("DGM", point(x0, y0, 0), vector(1, 1, 1), fragments, cells);
        vertices = grid->getCartesianRepresentation(grid->findVertices(-1), "");
        positions = field(Fiber::FIBER_POSITIONS);
        types = field("CellType");
        heights = field("Height");
        ground = field("MinPoint");
        classes = field("RasterClassification");
        planes = field("PlanarRegression");
        maxGround = field("MaxGround");
        minGround = field("MinGround");
        for (uint64_t b = 0; b < fy; ++b)
            for (uint64_t a = 0; a < fx; ++a) {
                const std::string name = Fiber::FragmentedUniformGrid3D::fragmentName(a, b, 0);
                auto global = [=](const Cell& c) { return std::make_pair(a * cx + c[0], b * cy + c[1]); };
                types->createCreator(rasterOf<unsigned char>(Cell(cx, cy, 1),
                                                             [&](const Cell& c) {
                                                                 const auto g = global(c);
                                                                 return type(g.first, g.second);
                                                             }),
                                     name, 0, Kelbo::Cache::MemCache());
                heights->createCreator(rasterOf<float>(Cell(cx, cy, 1),
                                                       [&](const Cell& c) {
                                                           const auto g = global(c);
                                                           return height(g.first, g.second);
                                                       }),
                                       name, 0, Kelbo::Cache::MemCache());
            }
    }

    RasterFieldRef field(const std::string& name) const
    {
        return RasterFieldRef(static_cast<const Fiber::Field::Ref&>((*vertices)[name]));
    }

    Fiber::FragmentIDRef id(const std::string& name) const
    {
        return grid->getFragmentIDCollection()->findFragmentID(name);
    }

    Scanforge::CreateFields createFields() const
    {
        Scanforge::CreateFields w;
        w.raster = positions;
        w.m_height = heights;
        w.m_minpoint = ground;
        w.m_rasterclassification = classes;
        return w;
    }

    Scanforge::PlanarRegressionAndMinMaxGround planesAndBands() const
    {
        Scanforge::PlanarRegressionAndMinMaxGround w;
        w.raster = positions;
        w.m_minpoint = ground;
        w.m_rasterclassification = classes;
        w.m_density = types;
        w.m_planar_regression = planes;
        w.m_max_ground = maxGround;
        w.m_min_ground = minGround;
        return w;
    }

    // Runs the two raster workers over every fragment; whether both went through all of them.
    bool prepare() const
    {
        Scanforge::CreateFields c = createFields();
        Scanforge::PlanarRegressionAndMinMaxGround p = planesAndBands();
        return types->iterate(c) && types->iterate(p);
    }

    // The mapping worker over this raster, with a box from the origin over all cells in x and y.
    void fill(Scanforge::MapRasterOnPointCloudFragmentIterator& m, int mode) const
    {
        m.raster = positions;
        m.m_minpoint = ground;
        m.m_rasterclassification = classes;
        m.m_planar_regression = planes;
        m.m_max_ground = maxGround;
        m.m_min_ground = minGround;
        m.m_parameters.mode = mode;
        m.m_parameters.cellsize = vector(1, 1, 0);
        m.m_parameters.rastersize[0] = cells[0];
        m.m_parameters.rastersize[1] = cells[1];
        m.m_parameters.rastersize[2] = 1;
        m.m_parameters.raster_bbox = Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>(new Eagle::BoundingBox(
            point(x0, y0, 0), point(x0 + double(fragments[0] * cells[0]), y0 + double(fragments[1] * cells[1]), 0)));
        m.m_raster_grid.assign(grid);
        m.m_fragment_counter = 0;
    }

    // A fragment's value of a raster field at a cell; T() when the fragment has no such array.
    template <class T> T at(const RasterFieldRef& f, const std::string& fragment, const Cell& c) const
    {
        Kelbo::StrongPtr<Fiber::MemArray<3, T>, Kelbo::Cacheable> a(f->getData(id(fragment)));
        return a ? a->view()[c] : T();
    }

    // A raster field's values over the whole raster, cell (i, j) of the raster at i + j * cells in x;
    // T() where a fragment has no such array.
    template <class T> std::vector<T> whole(const RasterFieldRef& f) const
    {
        const uint64_t nx = fragments[0] * cells[0];
        std::vector<T> all(nx * fragments[1] * cells[1], T());
        for (uint64_t b = 0; b < fragments[1]; ++b)
            for (uint64_t a = 0; a < fragments[0]; ++a) {
                Kelbo::StrongPtr<Fiber::MemArray<3, T>, Kelbo::Cacheable> data(
                    f->getData(id(Fiber::FragmentedUniformGrid3D::fragmentName(a, b, 0))));
                if (!data)
                    continue;
                for (uint64_t j = 0; j < cells[1]; ++j)
                    for (uint64_t i = 0; i < cells[0]; ++i)
                        all[(a * cells[0] + i) + nx * (b * cells[1] + j)] = data->view()[Cell(i, j, 0)];
            }
        return all;
    }
};

} // namespace rasterfields
