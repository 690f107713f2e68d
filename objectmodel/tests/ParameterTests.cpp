// Parameters over typed values: the shared global value, local values per pool, assignment.
#include "SlotTestSupport.hpp"

#include <gtest/gtest.h>

using namespace slottest;

namespace {
using DoubleParameter = VValueParameter<double>;

// Keeps the concrete parameter type, so the tests can read valueObject()->value directly.
Kelbo::StrongPtr<DoubleParameter, ValueNotifierList> doubleParameter(double v, const std::string& name = "width",
                                                                     const CreationPreferencesPtr& prefs = {})
{
    return Kelbo::StrongPtr<DoubleParameter, ValueNotifierList>(new DoubleParameter(v, name, prefs));
}
} // namespace

TEST(VValueParameter, HoldsANewValueObjectAsItsGlobalValue)
{
    const auto now = Kelbo::Ageable::currentAge();
    CreationPreferencesPtr prefs(new VCreationPreferences);
    auto p = doubleParameter(2.5, "lineWidth", prefs);
    ASSERT_TRUE(p->getGlobalValue());
    // The global value is the same object as valueObject(), seen through its base class, hence the
    // cast before comparing addresses.
    EXPECT_EQ(p->getGlobalValue().rawptr(), static_cast<VValueBase*>(p->valueObject()));
    EXPECT_EQ(p->valueObject()->value, 2.5);
    EXPECT_EQ(p->getGlobalValue()->age().getAge(), now) << "aged with the clock, which does not advance";
    EXPECT_EQ(p->Name(), "lineWidth");
    EXPECT_EQ(p->getCreationPreferences(), prefs);
    EXPECT_FALSE(p->isPerPool());
}

TEST(VValueParameter, MakesALocalValueOncePerPoolAsACopy)
{
    auto p = doubleParameter(1.5);
    ValuePoolPtr pool = newPool();
    // Moves the clock on after the parameter was made, so the local value's age shows that it is
    // stamped at its own creation and does not copy the age of the global value.
    Kelbo::Ageable::nextAge();
    const auto madeAt = Kelbo::Ageable::currentAge();

    ValueBasePtr first = p->createLocalVariable(pool);
    ASSERT_TRUE(first);
    EXPECT_NE(first, p->getGlobalValue());
    EXPECT_EQ(valueOf<double>(first), 1.5);
    EXPECT_EQ(first->age().getAge(), madeAt);
    // The shadows are the pools in which this parameter has a local value; asking again for the
    // same pool must not add an entry.
    EXPECT_EQ(p->getShadows().size(), 1u);

    ValueBasePtr second = p->createLocalVariable(pool);
    EXPECT_EQ(second, first);
    EXPECT_EQ(p->getShadows().size(), 1u);
    EXPECT_EQ(pool->getVariable(p.rawptr()), first);

    // Without a pool there is nowhere to keep a local value, so the result is empty.
    EXPECT_FALSE(p->createLocalVariable(ValuePoolPtr()));
    ValuePoolPtr gone = newPool();
    // The weak pointer outlives the pool, and a strong pointer made from it stands for a dead
    // pool, which must be treated like none at all.
    Kelbo::WeakPtrImpl<ValuePool, ValuePool> dead(gone);
    gone.reset();
    EXPECT_FALSE(p->createLocalVariable(ValuePoolPtr(dead)));
    EXPECT_EQ(p->getShadows().size(), 1u);
}

TEST(VValueParameter, ReplacesAPoolValueOfAnotherTypeByACopy)
{
    ValuePoolPtr pool = newPool();
    auto flag =
        Kelbo::StrongPtr<VValueParameter<bool>, ValueNotifierList>(new VValueParameter<bool>(true, "width", {}));
    ValueBasePtr foreign = flag->createLocalVariable(pool);
    // Takes the default name "width", the same as the bool parameter. The pool finds values by
    // name, so this parameter meets the bool value under its own name and has to replace it.
    auto p = doubleParameter(4);
    ValueBasePtr local = p->createLocalVariable(pool);
    EXPECT_NE(local, foreign);
    EXPECT_EQ(valueOf<double>(local), 4);
    EXPECT_EQ(pool->retrieveValue("width"), local);
}

TEST(VValueParameter, SetGlobalValueAssignsPrintsAndStampsWithTheNextAge)
{
    struct Case {
        ValueBasePtr assigned;
        std::string member;
        double expected;
    };
    // The parameter starts at 3 in every case, so an expected 3 means the assignment was ignored.
    const Case cases[] = {
        {ValueBasePtr(new VValue<double>(7.25)), "", 7.25},
        {ValueBasePtr(new VValue<bool>(true)), "", 3}, // another type: unchanged
        {ValueBasePtr(), "", 3},                       // nothing: unchanged
        {ValueBasePtr(new VValue<double>(9)), "x", 3}, // no such member: unchanged
    };
    for (const Case& c : cases) {
        auto p = doubleParameter(3);
        ValuePoolPtr pool = newPool();
        CapturedLines captured(50);
        const auto before = Kelbo::Ageable::currentAge();
        // True even where the value stays unchanged: the line is still printed and the clock still
        // advances, so the result does not tell whether anything was assigned.
        EXPECT_TRUE(p->setGlobalValue(c.assigned, c.member));
        EXPECT_EQ(p->valueObject()->value, c.expected);
        ASSERT_EQ(captured.lines.size(), 1u);
        EXPECT_EQ(captured.lines[0].first, 50);
        EXPECT_EQ(captured.lines[0].second,
                  "VParameter::setGlobalValue() got variable with " + p->valueObject()->Text() + "\n");
        // The clock moves by one and the value takes the new age, so a value set now is newer than
        // anything stamped before the call.
        EXPECT_EQ(Kelbo::Ageable::currentAge(), before + 1);
        EXPECT_EQ(p->getGlobalValue()->age().getAge(), before + 1);
        // The pool is only a bystander: setting the global value must not create a local one.
        EXPECT_EQ(pool->variableCount(), 0u);
    }
}

TEST(VValueParameter, SetGlobalValueOfBoolPrintsTrueOrFalse)
{
    auto p = Kelbo::StrongPtr<VValueParameter<bool>, ValueNotifierList>(new VValueParameter<bool>(false, "on", {}));
    // The message has level 50, so a capture at 100 receives it as well.
    CapturedLines captured(100);
    const auto before = Kelbo::Ageable::currentAge();
    p->setGlobalValue(ValueBasePtr(new VValue<bool>(true)), "");
    p->setGlobalValue(ValueBasePtr(new VValue<bool>(false)), "");
    ASSERT_EQ(captured.lines.size(), 2u);
    EXPECT_EQ(captured.lines[0].second, "VParameter::setGlobalValue() got variable with true\n");
    EXPECT_EQ(captured.lines[1].second, "VParameter::setGlobalValue() got variable with false\n");
    // One step for each of the two assignments.
    EXPECT_EQ(Kelbo::Ageable::currentAge(), before + 2);
    EXPECT_EQ(p->getGlobalValue()->age().getAge(), before + 2);

    // One below the message's level, so the line is suppressed while the assignment still takes
    // effect.
    CapturedLines quiet(49);
    p->setGlobalValue(ValueBasePtr(new VValue<bool>(true)), "");
    EXPECT_TRUE(quiet.lines.empty()) << "below the level nothing is written";
    EXPECT_TRUE(p->valueObject()->value);
}

TEST(VValueParameter, CopiesShareTheValueAndTakeOverShadows)
{
    auto p = doubleParameter(1);
    // Set before copying, so the check below can tell a flag that was left out from one that was
    // never set.
    p->setPerPool(true);
    ValuePoolPtr pool = newPool();
    p->createLocalVariable(pool);

    ParameterPtr twin = p->copy();
    ASSERT_TRUE(twin);
    EXPECT_NE(twin.rawptr(), static_cast<VParameter*>(p.rawptr()));
    EXPECT_EQ(twin->getGlobalValue(), p->getGlobalValue());
    EXPECT_EQ(twin->Name(), p->Name());
    EXPECT_FALSE(twin->isPerPool()) << "the per-pool flag is not copied";
    ASSERT_EQ(twin->getShadows().size(), 1u);
    EXPECT_EQ(twin->getShadows()[0], pool);
    // The pool finds its value by name and the twin has the same name, so both parameters get the
    // one local value and no second is made.
    EXPECT_EQ(twin->createLocalVariable(pool), p->createLocalVariable(pool)) << "the copy shares the pool's value";

    // Assigned through each parameter in turn, to show that both hold one value object and not two
    // that were equal at the time of copying.
    twin->setGlobalValue(ValueBasePtr(new VValue<double>(8)), "");
    EXPECT_EQ(p->valueObject()->value, 8);
    p->setGlobalValue(ValueBasePtr(new VValue<double>(9)), "");
    EXPECT_EQ(valueOf<double>(twin->getGlobalValue()), 9);

    // The value outlives the original parameter as long as a copy holds it.
    Kelbo::WeakPtrImpl<VValueBase, VValueBase> value(p->getGlobalValue());
    // The weak pointer above does not keep the value alive, so after this line the twin alone
    // does.
    p.reset();
    EXPECT_TRUE(value.valid());
    twin.reset();
    EXPECT_FALSE(value.valid());
}

// A new value is independent of both the global value and earlier results, so changing one leaves
// the others alone.
TEST(VValueParameter, NewValueIsAFreshCopyEveryTime)
{
    auto p = doubleParameter(6);
    ValueBasePtr a = p->newValue(), b = p->newValue();
    EXPECT_NE(a, b);
    EXPECT_NE(a, p->getGlobalValue());
    EXPECT_EQ(valueOf<double>(a), 6);
    EXPECT_EQ(valueOf<double>(b), 6);
}

TEST(VValueParameter, GetValueBaseConsultsThePoolOnlyWithThePerPoolFlag)
{
    auto p = doubleParameter(1);
    ValuePoolPtr pool = newPool();
    // The local value is made before the flag is set, so the first check shows that its existence
    // alone is not enough.
    ValueBasePtr local = p->createLocalVariable(pool);
    EXPECT_EQ(p->getValueBase(pool, "", true), p->getGlobalValue());
    p->setPerPool(true);
    EXPECT_EQ(p->getValueBase(pool, "", true), local);
    // A pool without a local value falls back to the global one, even with the flag set.
    EXPECT_EQ(p->getValueBase(newPool(), "", true), p->getGlobalValue());
}

TEST(VAbstractValueParameter, CopiesNothingAndAcceptsNoGlobalValue)
{
    using Abstract = VAbstractValueParameter<double>;
    // Runs once with a value to copy from and once with none. The cast gives both list elements
    // the same type, without which the list could not be deduced.
    for (VValue<double>* made : {new VValue<double>(2), static_cast<VValue<double>*>(nullptr)}) {
        Kelbo::StrongPtr<Abstract, ValueNotifierList> p(new Abstract(made, "socket", {}));
        ValuePoolPtr pool = newPool();
        CapturedLines captured(100);
        const auto before = Kelbo::Ageable::currentAge();
        EXPECT_FALSE(p->copy());
        EXPECT_FALSE(p->createLocalVariable(pool));
        EXPECT_EQ(pool->variableCount(), 0u);
        // A refused assignment leaves no trace: unlike VValueParameter, it prints nothing and does
        // not advance the clock, as the next two checks confirm.
        EXPECT_FALSE(p->setGlobalValue(ValueBasePtr(new VValue<double>(5)), ""));
        EXPECT_TRUE(captured.lines.empty());
        EXPECT_EQ(Kelbo::Ageable::currentAge(), before);
        // newValue() still works here when there is a value to copy; with none, it returns an
        // empty pointer.
        ValueBasePtr fresh = p->newValue();
        if (made) {
            EXPECT_EQ(valueOf<double>(fresh), 2);
            EXPECT_NE(fresh, p->getGlobalValue());
        } else {
            EXPECT_FALSE(fresh);
            EXPECT_FALSE(p->getValueBase(pool, "", false));
        }
    }
}
