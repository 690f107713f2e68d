#pragma once
// Element-type descriptors: one process-wide object per element type that tells the field library
// what an element is made of (components, sizes, chart, component names) and makes chunks of it.
#include <Hoxel/PhysicalSpace.hpp>
#include <Ackra/FiberTypeBase.hpp>
#include <fiberarrays/SimplexCell.hpp>
#include <objectmodel/Chunk.hpp>

#include <string>
#include <type_traits>
#include <typeinfo>

namespace Fiber {

// What the descriptor of T answers. A type without traits of its own is one opaque component:
// its own component type, no chart, no component names.
template <class T> struct FiberTypeTraits {
    using component_type = T;
    using chart_type = void;
    static constexpr int multiplicity = 1;
    static constexpr int rank = 0;
    static constexpr int grade = 0;
    static constexpr int chart_dimension = 0;
    static constexpr int indexing_scheme = 0;
    static std::string componentName(int) { return std::string(); }
};

// Components named by a chart tag. The tags name exactly their dims components; any other index
// answers the empty name rather than reading past the table.
template <class Component, class Chart, int Rank, int Grade, int IndexingScheme> struct ChartFiberTraits {
    using component_type = Component;
    using chart_type = Chart;
    static constexpr int multiplicity = Chart::dims;
    static constexpr int rank = Rank;
    static constexpr int grade = Grade;
    static constexpr int chart_dimension = Chart::dims;
    static constexpr int indexing_scheme = IndexingScheme;
    static std::string componentName(int k)
    {
        return k >= 0 && k < Chart::dims ? std::string(Chart::coordinate_name(k)) : std::string();
    }
};

template <> struct FiberTypeTraits<Eagle::PhysicalSpace::point>
    : ChartFiberTraits<double, Eagle::Cartesian3D, 0, 0, 0> {
};
template <> struct FiberTypeTraits<Eagle::PhysicalSpace::vector>
    : ChartFiberTraits<double, Eagle::Cartesian3D, 1, 1, 1> {
};
template <> struct FiberTypeTraits<Eagle::rgb8_t> : ChartFiberTraits<unsigned char, Eagle::RGB, 1, 0, 0> {
};
// Not one of the array layer's types; stand-ins that store bivectors (the terrain's normals) make
// their own arrays of it.
template <> struct FiberTypeTraits<Eagle::PhysicalSpace::bivector>
    : ChartFiberTraits<double, Eagle::Cartesian3D, 2, 2, 2> {
};

// A simplex cell is its own chart; its vertex indices are named by its naming convention.
template <int D, class Index, class Naming> struct FiberTypeTraits<SimplexCell<D, Index, Naming>> {
    using component_type = Index;
    using chart_type = SimplexCell<D, Index, Naming>;
    static constexpr int multiplicity = D + 1;
    static constexpr int rank = 0;
    static constexpr int grade = 0;
    static constexpr int chart_dimension = D;
    static constexpr int indexing_scheme = 0;
    static std::string componentName(int k) { return Naming::ComponentName(k); }
};

template <class T> class FiberType : public FiberTypeBase {
    using Traits = FiberTypeTraits<T>;
    using Component = typename Traits::component_type;

public:
    using element_t = T;

    // The descriptor of T, made on the first call from whichever thread comes first.
    static FiberType& getFiberType();

    const std::type_info& getType() const override { return typeid(T); }

    Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase> newChunk(unsigned long long n) const override
    {
        return Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>(new Kelbo::Chunk<T>(n, false));
    }

    int multiplicity() const override { return Traits::multiplicity; }
    int mem_size() const override { return int(sizeof(T)); }
    int rank() const override { return Traits::rank; }
    int grade() const override { return Traits::grade; }
    int element_index(const int* indices) const override { return indices[0]; }
    int element_size() const override { return int(sizeof(Component)); }

    const FiberTypeBase& element_type() const override
    {
        if constexpr (std::is_same<Component, T>::value)
            return getFiberType();
        else
            return FiberType<Component>::getFiberType();
    }

    std::string coordinate_component_name(int k) const override { return Traits::componentName(k); }
    const std::type_info& chart_type() const override { return typeid(typename Traits::chart_type); }
    int chart_dimension() const override { return Traits::chart_dimension; }
    int indexing_scheme(int) const override { return Traits::indexing_scheme; }
    int nontensor() const override { return 0; }

private:
    FiberType() : FiberTypeBase(true) {}
};

// Out of line, so that a module using another module's explicit instantiation shares its object.
template <class T> FiberType<T>& FiberType<T>::getFiberType()
{
    static FiberType<T> myType;
    return myType;
}

// Only the type identity of "no element".
template <> class FiberType<void> {
public:
    const std::type_info& getType() const { return typeid(void); }
};

} // namespace Fiber
