// The control server as a network object: its name, its inputs and their types.
#include <Kravo/GeometryTraits.hpp>
#include <Remmik/QuonTarn.hpp>
#include <Flovane/SocketActionParameter.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Kravo/VAction.hpp>
#include <Wumbel/VFrameBuffer.hpp>

#include <objectmodel/Reference.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Wizt;

namespace {

using ActionRef = Kelbo::StrongPtr<VAction, VAction>;
using BoxRef = Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>;

// As the program does: the slot creators of the server's inputs come from the deliverable.
const bool slotCreatorsRegistered = registerSlotCreators<bool, VSocketAction, VFrameBuffer, ActionRef, BoxRef>() &&
                                    registerValueCreators<bool, VFrameBuffer, ActionRef, BoxRef>();

// The cast to the parameter class of T is the type test: a slot whose parameter holds another type
// gives null, and so false. Each instance has the signature of Input::typed, so the table below
// can name the type it expects.
template <class T> bool holds(const SlotPtr& slot)
{
    return dynamic_cast<const VValueParameter<T>*>(slot->getParameter().rawptr()) != nullptr;
}

} // namespace

TEST(QuonTarn, ControlServerWithItsFiveInputs)
{
    ASSERT_TRUE(slotCreatorsRegistered);
    Kelbo::Ref<QuonTarn> server(std::string("Remmik"), 0, CreationPreferencesPtr());
    EXPECT_EQ(server->Name(), "Remmik");
    EXPECT_EQ(server->greeting(1), "QuonTarn control server Remmik\n");
    // Compares addresses as VObject pointers, so the name must lead to this very object and not to
    // another of the same name.
    EXPECT_EQ(VObject::find("Remmik").rawptr(), static_cast<VObject*>(server.rawptr()));

    struct Input {
        const char* name;
        std::function<bool(const SlotPtr&)> typed;
        const char* text; // the value's text, where it has one to compare
    };
    // Rows stand in the order in which getSlots lists the inputs, as the loop pairs both by index.
    // An input added to the server needs its row at the same place.
    const std::vector<Input> expected = {
        {"socket", holds<VSocketAction>, nullptr}, {"viewer", holds<VFrameBuffer>, "(null)"},
        {"Publish", holds<ActionRef>, nullptr},    {"EnableLiveUpdates", holds<bool>, "false"},
        {"BoundingBox", holds<BoxRef>, nullptr},
    };
    const std::vector<SlotPtr> inputs = server->getSlots();
    // Must stop the test on a mismatch: with a sixth input the loop would read expected[5], past
    // the end of the table.
    ASSERT_EQ(inputs.size(), expected.size());
    const ValuePoolPtr noPool;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(inputs[i]->getSlotName(), expected[i].name);
        EXPECT_TRUE(expected[i].typed(inputs[i]));
        // The owner is known by its VSlotContainer base, whose address may differ from that of the
        // whole server, hence the cast before comparing.
        EXPECT_EQ(inputs[i]->getOwner().rawptr(), static_cast<VSlotContainer*>(server.rawptr()));
        // Rows with a null text, such as "socket", are checked for name, order, type and owner
        // only.
        if (expected[i].text) {
            const ValueBasePtr value = inputs[i]->getValueBase(noPool);
            // Ends the test on a null value, which the next line would dereference.
            ASSERT_TRUE(value);
            EXPECT_EQ(value->Text(), expected[i].text);
        }
    }

    // Until a camera is there, nothing moves.
    EXPECT_FALSE(server->setCamera(QuonTarn::bbox2d{1, 2, 3, 4}));
}
