#pragma once
// Inputs through which a network object takes data of the bundle model: a grid ("snapGrid00"
// connected to a display's "VisibleGrid"), the time that picks a slice of a bundle, and the
// refinement level of a grid. An object takes them as bases: Fish<Fiber::Grid>, Fish<Fiber::Slice>.
//
// Header only: the inputs are typed slots of the module that builds the object, so their slot
// creators are that module's own.
#include <Garbix/Bundle.hpp>
#include <Garbix/GridSelector.hpp>
#include <Gratling/SliceTime.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Driftel/VSaveable.hpp>
#include <Kravo/VTime.hpp>
#include <Garbix/BundleValueRules.hpp>

#include <string>

namespace Wizt {

template <class T> class Fish;

// The refinement level to take of a grid; 0, the coarsest, unless set.
template <> class Fish<double> : public virtual VSlotContainer {
public:
    Fish() : refinement(this, "refinement", 0.0, 4) {}

    TypedSlot<double> refinement;
};

// The time input: "time" (a VTime) scaled by "timescale" (1 unless set).
template <> class Fish<Fiber::Slice> : public virtual VSlotContainer {
public:
    Fish(const std::string& timeName, const std::string& scaleName)
        : time(this, timeName, VTime(0.0), 3), timescale(this, scaleName, 1.0, 3)
    {
    }

    // The time to take of the bundle in the pool: the time of the bundle's latest slice at or
    // before the input's time, or the input's time itself when the bundle has no such slice.
    double getTime(const ValuePoolPtr& pool, const Fiber::BundlePtr& bundle) const
    {
        const double t = time.getValue(pool, time.getDefault()).time * timescale.getValue(pool, 1.0);
        return latestSliceTime(bundle, t);
    }

    TypedSlot<VTime> time;
    TypedSlot<double> timescale;
};

// A grid input: the bundle and the grid's name, as a grid output ("VisibleGrid") publishes them.
template <> class Fish<Fiber::Grid> : public virtual Fish<double> {
public:
    Fish(const std::string& name, int expertLevel) : grid(this, name, Fiber::GridSelector(), expertLevel) {}

    // The selector in the pool, or an empty one.
    Fiber::GridSelector getGridSelector(const ValuePoolPtr& pool) const
    {
        return grid.getValue(pool, grid.getDefault());
    }

    TypedSlot<Fiber::GridSelector> grid;
};

// Saves which grids the object's grid inputs took along with the object.
class FishGridSavable : public virtual VSaveable, public VSaveable::Part {
public:
    FishGridSavable() { attachSavePart(this); }
    ~FishGridSavable() override { detachSavePart(this); }
};

// A grid output: publishes a bundle and a grid name to the grid inputs connected to it.
template <> class VOutput<Fiber::Grid> : public VOutput<Fiber::GridSelector> {
public:
    VOutput(VSlotContainer* that, const std::string& name, const Fiber::GridSelector& initialValue,
            const CreationPreferencesPtr& preferences)
        : VOutput<Fiber::GridSelector>(that, name, initialValue, preferences)
    {
    }
};

// `output << pool << selector`.
inline VOutputAssignmentContext<Fiber::GridSelector> operator<<(const VOutput<Fiber::Grid>& output,
                                                                const ValuePoolPtr& pool)
{
    return VOutputAssignmentContext<Fiber::GridSelector>(output, pool);
}

} // namespace Wizt
