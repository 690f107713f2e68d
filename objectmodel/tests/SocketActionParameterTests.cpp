// Socket-action inputs: the value comes from the best input creator of socket actions.
#include "SlotTestSupport.hpp"

#include <Flovane/SocketActionParameter.hpp>

#include <gtest/gtest.h>

using namespace slottest;

namespace {
// The one action handed out; the tests compare its address.
VSocketAction theAction;

class ActionCreator : public VInputCreator<VSocketAction> {
public:
    // A null gives stands for a creator that is found but makes nothing. create() returns the same
    // pointer on each call and gives no ownership away.
    ActionCreator(int priority, VSocketAction* gives) : VInputCreator<VSocketAction>(priority), gives(gives) {}
    void* create() const override { return gives; }
    VSocketAction* gives;
};

// Offered for socket actions, but not a socket-action creator.
class StrangeCreator : public VInputCreatorBase {
public:
    // Registers under the type_info of socket actions without deriving from
    // VInputCreator<VSocketAction>. A search by type finds it, but it cannot be used as a creator
    // of that type.
    explicit StrangeCreator(int priority) { registerInputCreator(typeid(VSocketAction), priority); }
};

// Takes the new creator into a strong pointer at once. The caller has to keep the result for as
// long as the creator should be available.
template <class C, class... A> Kelbo::StrongPtr<C, VManagedObjectBase> held(A... args)
{
    return Kelbo::StrongPtr<C, VManagedObjectBase>(
        static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new C(args...)));
}

// Copying, local variables and setting the value are all refused, even for a value of the right
// type, because the value may only come from an input creator.
void expectAbstract(const ParameterPtr& p)
{
    ValuePoolPtr pool = newPool();
    EXPECT_FALSE(p->copy());
    EXPECT_FALSE(p->createLocalVariable(pool));
    EXPECT_FALSE(p->setGlobalValue(ValueBasePtr(new VValue<VSocketAction>(&theAction)), ""));
}
} // namespace

TEST(SocketActionParameter, TakesItsValueFromTheBestInputCreator)
{
    // The creator with the lower priority is made first and gives null, so taking the first one
    // found would not deliver theAction.
    auto low = held<ActionCreator>(1, nullptr);
    auto best = held<ActionCreator>(2, &theAction);
    ObjectPtr object = newObject();
    TypedSlot<VSocketAction> socket(object.rawptr(), "socket", VSocketAction(), CreationPreferencesPtr(), 0, true);
    ASSERT_TRUE(socket);
    const ParameterPtr& p = socket->getParameter();
    const auto* value = dynamic_cast<const VValue<VSocketAction>*>(p->getGlobalValue().rawptr());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->action, &theAction);
    EXPECT_EQ(value->state, 0u);
    expectAbstract(p);
    ValueBasePtr fresh = p->newValue();
    ASSERT_TRUE(fresh);
    // newValue() makes another value object and does not hand out the global one.
    EXPECT_NE(fresh, p->getGlobalValue());
}

TEST(SocketActionParameter, HasNoValueWithoutAFittingCreator)
{
    struct Case {
        const char* what;
        int creators; // 0 none, 1 one that makes nothing, 2 one of another kind
    };
    // The first case also relies on no creator being left over from the test before.
    for (const Case& c : {Case{"no creator", 0}, Case{"makes nothing", 1}, Case{"another kind", 2}}) {
        Kelbo::StrongPtr<ActionCreator, VManagedObjectBase> empty;
        Kelbo::StrongPtr<StrangeCreator, VManagedObjectBase> strange;
        if (c.creators == 1)
            empty = held<ActionCreator>(1, nullptr);
        if (c.creators == 2)
            strange = held<StrangeCreator>(5);
        ObjectPtr object = newObject();
        TypedSlot<VSocketAction> socket(object.rawptr(), "socket", VSocketAction(), CreationPreferencesPtr(), 0, true);
        // The slot is made in all three cases; only its value is missing, so reads come back empty
        // and the write below reports false.
        ASSERT_TRUE(socket) << c.what;
        const ParameterPtr& p = socket->getParameter();
        EXPECT_FALSE(p->getGlobalValue()) << c.what;
        EXPECT_FALSE(p->getValueBase(newPool(), "", false)) << c.what;
        EXPECT_FALSE(p->newValue()) << c.what;
        expectAbstract(p);
        EXPECT_FALSE(socket << newPool() << VSocketAction()) << c.what;
    }
}
