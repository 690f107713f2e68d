// The inputs every render object has from its base.
#include <Wumbel/VRenderObject.hpp>
#include <objectmodel/VValue.hpp>

#include <gtest/gtest.h>

namespace {

using namespace Wizt;

// Adds nothing to the base, so the test sees only the inputs and defaults that VRenderObject
// itself provides.
class Drawn : public VRenderObject {
public:
    Drawn() : VRenderObject("Drawn", 399998, CreationPreferencesPtr()) {}
};
using DrawnPtr = Kelbo::StrongPtr<Drawn, VManagedObjectBase>;

TEST(VRenderObject, IsVisibleInTheCartesianChartUntilTold)
{
    DrawnPtr object(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new Drawn));
    const ValuePoolPtr pool(new ValuePool);
    EXPECT_EQ(object->getOrder(), 399998);
    // Nothing has been set yet, so these two checks cover the defaults.
    EXPECT_TRUE(object->isVisible(pool));
    EXPECT_EQ(object->getChart(pool).name, "Cartesian");

    struct Case {
        const char* input;
        const char* text;
        bool visible;
        const char* chart;
    };
    // The rows run in order on one object and each builds on the last: "maybe" must leave it
    // invisible, as "false" did, and setting the chart must not touch the visibility, nor the
    // other way round.
    const Case cases[] = {
        {"visibility", "false", false, "Cartesian"},
        {"visibility", "maybe", false, "Cartesian"},
        {"chart", "Geographic", false, "Geographic"},
        {"visibility", "true", true, "Geographic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.text);
        const SlotPtr slot = object->getSlot(c.input);
        // Stops the test here, since the next line uses the slot.
        ASSERT_TRUE(slot);
        slot->getValueBase(pool)->setValueFromText(c.text);
        EXPECT_EQ(object->isVisible(pool), c.visible);
        EXPECT_EQ(object->getChart(pool).name, c.chart);
    }
    EXPECT_EQ(object->visibilitySlot()->getSlotName(), "visibility");
    EXPECT_EQ(object->chartSlot()->getSlotName(), "chart");
}

} // namespace
