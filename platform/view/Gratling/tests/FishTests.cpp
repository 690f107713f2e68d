// Grid and time inputs, and the grid output they connect to.
#include <Gratling/Fish.hpp>

#include <gtest/gtest.h>

namespace {

using namespace Wizt;

// Runs while the program loads, before a test makes a Taker or Publisher with typed slots.
const bool registered = registerSlotCreators<double, VTime, Fiber::GridSelector>();

// Both inputs derive virtually from VSlotContainer, so all slots of a Taker lie in one container.
// The virtual base Fish<double> is built by its default constructor and adds "refinement".
class Taker : public Fish<Fiber::Slice>, public Fish<Fiber::Grid> {
public:
    Taker() : Fish<Fiber::Slice>("time", "timescale"), Fish<Fiber::Grid>("snapGrid00", 4) {}
};
using TakerPtr = Kelbo::StrongPtr<Taker, VManagedObjectBase>;

class Publisher : public virtual VSlotContainer {
public:
    Publisher() : visibleGrid(this, "VisibleGrid", Fiber::GridSelector(), CreationPreferencesPtr()) {}
    VOutput<Fiber::Grid> visibleGrid;
};
using PublisherPtr = Kelbo::StrongPtr<Publisher, VManagedObjectBase>;

TEST(Fish, TheTimePicksTheLatestSliceAtOrBeforeIt)
{
    ASSERT_TRUE(registered);
    const Fiber::BundlePtr bundle(new Fiber::Bundle);
    // Indexing alone creates the slice at that time; the result is not needed.
    for (double t : {0.0, 1.0, 2.5})
        (*bundle)[t];
    struct Case {
        double time, scale, expected;
    };
    // The scale applies before the search: 0.75 * 2 = 1.5 lies between the slices 1 and 2.5 and
    // gives 1. A time of 2.5 finds its own slice, and -1, before the first slice, comes back
    // unchanged.
    const Case cases[] = {{0, 1, 0}, {0.5, 1, 0}, {2.5, 1, 2.5}, {10, 1, 2.5}, {-1, 1, -1}, {0.75, 2, 1}};
    TakerPtr taker(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new Taker));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        taker->time->getParameter()->setGlobalValue(ValueBasePtr(new VValue<VTime>(VTime(c.time))), "");
        taker->timescale->getParameter()->setGlobalValue(ValueBasePtr(new VValue<double>(c.scale)), "");
        // Exact comparison holds here: the result is a slice's own key or a product that doubles
        // represent exactly.
        EXPECT_EQ(taker->getTime(ValuePoolPtr(), bundle), c.expected);
        EXPECT_EQ(taker->getTime(ValuePoolPtr(), Fiber::BundlePtr()), c.time * c.scale);
    }
}

TEST(Fish, AGridInputReadsTheSelectorItsOutputPublishes)
{
    TakerPtr taker(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new Taker));
    PublisherPtr display(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new Publisher));
    const ValuePoolPtr pool(new ValuePool);
    // Not connected yet, the input falls back to its default, a selector with a null bundle.
    EXPECT_FALSE(taker->getGridSelector(pool).bundle);
    EXPECT_EQ(taker->grid->getExpertLevel(), 4);
    // The input and output have different names, so the connection alone carries the selector read
    // below.
    ASSERT_TRUE(taker->connect("snapGrid00", *display, "VisibleGrid"));

    const Fiber::BundlePtr bundle(new Fiber::Bundle);
    // The first << binds the output to the pool, the second writes the selector there, so the
    // input must be read with the same pool.
    EXPECT_TRUE(display->visibleGrid << pool << Fiber::GridSelector(bundle, "myGrid"));
    const Fiber::GridSelector seen = taker->getGridSelector(pool);
    // Equal addresses show that the input hands on the published bundle itself, not a copy.
    EXPECT_EQ(seen.bundle.rawptr(), bundle.rawptr());
    EXPECT_EQ(seen.gridname, "myGrid");
}

} // namespace
