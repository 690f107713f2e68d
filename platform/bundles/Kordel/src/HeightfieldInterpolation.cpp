#include <Kordel/HeightfieldInterpolation.hpp>

#include <Ackra/MemBase.hpp>
#include <fiberarrays/MultiArray.hpp>
#include <Ackra/UniformCartesianArray.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Fiber {

using Eagle::PhysicalSpace::point;

namespace {

// The element at linear index i of an array of the layer's storage (first index fastest).
template <class T> T& element(MemBase& data, uint64_t i)
{
    const HyperslabParameters* run = data.getHyperslabParameters();
    return static_cast<T*>(data.getPtr())[(i + (run ? run->offset : 0)) * (run ? run->stride : 1)];
}

// One block of node heights: the nodes from (i0, j0) of the raster, ni x nj of the lowest layer.
struct Block {
    uint64_t i0, j0, ni, nj;
    MemBase::ArrayRef data;
    bool isDouble;

    double at(uint64_t i, uint64_t j) const
    {
        const uint64_t lin = (i - i0) + ni * (j - j0);
        return isDouble ? element<double>(*data, lin) : double(element<float>(*data, lin));
    }
};

// The heights of the raster's nodes, found by block.
class NodeHeights {
public:
    NodeHeights(uint64_t nx, uint64_t ny) : nx_(nx), ny_(ny) {}

    // Adds the heights of a block whose first node lies at the given place of the raster; false
    // when they are not one double or float per node.
    bool add(const point& first, const UniformCartesianArray& whole, const MemBase::ArrayRef& data, uint64_t ni,
             uint64_t nj)
    {
        if (!data || data->rank() != 3 || !data->getPtr())
            return false;
        const bool isDouble = data->getType() == typeid(double);
        if (!isDouble && data->getType() != typeid(float))
            return false;
        const DynamicSize size = data->getSize();
        if (size[0] != ni || size[1] != nj || size[2] == 0)
            return false;
        const double u = std::round((first[0] - whole.getOrigin()[0]) / whole.getDelta()[0]);
        const double v = std::round((first[1] - whole.getOrigin()[1]) / whole.getDelta()[1]);
        if (!(u >= 0 && v >= 0 && u + double(ni) <= double(nx_) && v + double(nj) <= double(ny_)))
            return false;
        blocks_.push_back(Block{uint64_t(u), uint64_t(v), ni, nj, data, isDouble});
        return true;
    }

    void index()
    {
        for (const Block& b : blocks_) {
            xs_.push_back(b.i0);
            ys_.push_back(b.j0);
        }
        for (auto* axis : {&xs_, &ys_}) {
            std::sort(axis->begin(), axis->end());
            axis->erase(std::unique(axis->begin(), axis->end()), axis->end());
        }
        table_.assign(xs_.size() * ys_.size(), -1);
        for (std::size_t k = 0; k < blocks_.size(); ++k) {
            const Block& b = blocks_[k];
            const std::size_t a = std::lower_bound(xs_.begin(), xs_.end(), b.i0) - xs_.begin();
            const std::size_t c = std::lower_bound(ys_.begin(), ys_.end(), b.j0) - ys_.begin();
            table_[a + xs_.size() * c] = long(k);
        }
    }

    // The height of node (i, j); NaN where no block holds it.
    double at(uint64_t i, uint64_t j) const
    {
        auto a = std::upper_bound(xs_.begin(), xs_.end(), i);
        auto c = std::upper_bound(ys_.begin(), ys_.end(), j);
        if (a == xs_.begin() || c == ys_.begin())
            return std::nan("");
        const long k = table_[std::size_t(a - xs_.begin() - 1) + xs_.size() * std::size_t(c - ys_.begin() - 1)];
        if (k < 0)
            return std::nan("");
        const Block& b = blocks_[std::size_t(k)];
        if (i >= b.i0 + b.ni || j >= b.j0 + b.nj)
            return std::nan("");
        return b.at(i, j);
    }

    // The bilinear height at raster coordinates (u, v); NaN outside or without the nodes needed.
    double interpolate(double u, double v) const
    {
        if (!(u >= 0 && v >= 0 && u <= double(nx_ - 1) && v <= double(ny_ - 1)))
            return std::nan("");
        const uint64_t i = std::min(uint64_t(u), nx_ - 1), j = std::min(uint64_t(v), ny_ - 1);
        const double s = u - double(i), t = v - double(j);
        double h = 0;
        for (int dj = 0; dj < 2; ++dj)
            for (int di = 0; di < 2; ++di) {
                const double w = (di ? s : 1 - s) * (dj ? t : 1 - t);
                if (w != 0)
                    h += w * at(i + uint64_t(di), j + uint64_t(dj));
            }
        return h;
    }

private:
    uint64_t nx_, ny_;
    std::vector<Block> blocks_;
    std::vector<uint64_t> xs_, ys_;
    std::vector<long> table_;
};

// Sets the z of a creator's points; true when it changed any.
bool interpolateInto(const CreatorRef& creator, const NodeHeights& heights, const UniformCartesianArray& whole)
{
    if (!creator)
        return false;
    const MemBase::ArrayRef data = creator->create(false);
    if (!data || data->getType() != typeid(point) || data->rank() != 1 || !data->getPtr())
        return false;
    const point& o = whole.getOrigin();
    const auto& d = whole.getDelta();
    bool changed = false;
    for (uint64_t k = 0, n = data->nElements(); k < n; ++k) {
        point& p = element<point>(*data, k);
        const double h = heights.interpolate((p[0] - o[0]) / d[0], (p[1] - o[1]) / d[1]);
        if (!std::isnan(h)) {
            p[2] = h;
            changed = true;
        }
    }
    if (changed)
        creator->touch();
    return changed;
}

} // namespace

bool InterpolateUniformHeightfieldOnGrid(const Grid::Ref& target, const FragmentedUniformGrid3D& raster,
                                         const Field::Ref& heights, int method)
{
    if (method != 2 || !target || !raster.vertexRaster || !heights)
        return false;
    const Field::Ref positions = target->CartesianPositions();
    if (!positions)
        return false;
    const UniformCartesianArray& whole = *raster.vertexRaster;
    if (!whole.extent(0) || !whole.extent(1) || !whole.extent(2))
        return false;

    NodeHeights nodes(whole.extent(0), whole.extent(1));
    // A raster in fragments: each fragment's heights lie where its positions' raster begins.
    if (const Field::Ref& places = raster.cartesianPositions)
        for (const FragmentIDRef& id : heights->getFragmentIDs()) {
            const Kelbo::StrongPtr<UniformCartesianArray, Kelbo::Cacheable> part(places->getData(id));
            if (part)
                nodes.add(part->getOrigin(), whole, heights->getData(id), part->extent(0), part->extent(1));
        }
    // Or the whole raster at once.
    nodes.add(whole.getOrigin(), whole, heights->getData(FragmentIDRef()), whole.extent(0), whole.extent(1));
    nodes.index();

    for (const FragmentIDRef& id : positions->getFragmentIDs())
        interpolateInto(positions->getCreator(id), nodes, whole);
    interpolateInto(positions->getUnfragmentedCreator(), nodes, whole);
    return true;
}

} // namespace Fiber
