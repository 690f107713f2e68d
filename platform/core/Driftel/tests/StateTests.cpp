// What render objects rely on besides the network: a state per value pool, inputs that count as
// unchanged at the first update, the inputs taken by the framework's unique objects, and the
// status line (one pool asked from many threads: threads/StateThreadTests.cpp).
#include "NetworkTestSupport.hpp"
#include "StateMaker.hpp"

#include <Driftel/StatusIndicator.hpp>
#include <Driftel/VConnectable.hpp>
#include <Driftel/VSaveable.hpp>
#include <Driftel/VStateCreator.hpp>

#include <gtest/gtest.h>

#include <vector>

using namespace networktest;

namespace {

// getState() only looks up, whereas myState() makes the state when the pool has none yet. The
// serial numbers tell a state made anew from one returned again.
TEST(VStateCreatorBase, MakesOneStatePerPoolOnItsFirstUseAndForgetsDeadPools)
{
    MakerPtr maker = newMaker();
    ValuePoolPtr pool(new ValuePool), other(new ValuePool);
    // Taken before any state exists, as the lower bound for the age a new state gets.
    const uint64_t before = Kelbo::Ageable::currentAge();

    EXPECT_FALSE(maker->getState(pool));
    const auto first = maker->myState<Counted>(pool);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->serial, 1);
    EXPECT_GE(first->getAge(), before);
    // The typed and untyped calls share one state per pool, so asking again makes nothing.
    EXPECT_EQ(maker->myState(pool).rawptr(), first.rawptr());
    EXPECT_EQ(maker->getState<Counted>(pool).rawptr(), first.rawptr());
    EXPECT_EQ(maker->myState<Counted>(other)->serial, 2);
    EXPECT_EQ(maker->stateCount(), 2u);

    // The state goes with its pool.
    Kelbo::WeakPtrImpl<VStateCreatorBase::State, VStateCreatorBase::State> kept(maker->getState(other));
    // Drops the last holder of that pool. The weak pointer then shows that the maker kept no state
    // alive for it, while `made` stays at 2 because looking does not create.
    other.reset();
    EXPECT_EQ(maker->stateCount(), 1u);
    EXPECT_FALSE(kept);
    EXPECT_EQ(maker->made, 2);
}

TEST(VStateCreatorBase, AnEmptyNewStateIsAskedForAgain)
{
    MakerPtr maker = newMaker();
    ValuePoolPtr pool(new ValuePool);
    maker->refuse = true;
    // The empty result is handed to the caller but not remembered for the pool; otherwise the
    // second call would return it again instead of asking newState().
    EXPECT_FALSE(maker->myState(pool));
    maker->refuse = false;
    EXPECT_TRUE(maker->myState(pool));
    EXPECT_EQ(maker->made, 1);
}

// An input normally counts as changed until its first update. A value carrying the oldest age is
// the exception, which lets an untouched default pass as unchanged.
TEST(VSlotContainer, AValueOfTheOldestAgeIsUnchangedAtTheFirstUpdate)
{
    MakerPtr maker = newMaker();
    ValuePoolPtr pool(new ValuePool);
    SlotPtr fresh = maker->addSlot("fresh", 0, numberParameter("fresh", 1), true);
    SlotPtr old = maker->addSlot("old", 0, numberParameter("old", 1), true);
    old->getParameter()->getGlobalValue()->age().setAge(Kelbo::Ageable::Ooooold.getAge());

    EXPECT_TRUE(maker->hasChanged(fresh, pool));
    EXPECT_FALSE(maker->hasChanged(old, pool));

    // Once touched it counts; so does a connection.
    old->getParameter()->touchValue(ValuePoolPtr());
    EXPECT_TRUE(maker->hasChanged(old, pool));
    SlotPtr connected = maker->addSlot("connected", 0, numberParameter("connected", 1), true);
    // Both the input's own value and the producer's value get the oldest age, so the change
    // reported at the end can come only from the connection.
    connected->getParameter()->getGlobalValue()->age().setAge(Kelbo::Ageable::Ooooold.getAge());
    ObjectPtr producer = newObject();
    ParameterPtr produced = numberParameter("result", 1);
    produced->getGlobalValue()->age().setAge(Kelbo::Ageable::Ooooold.getAge());
    producer->registerOutput(produced, "result");
    ASSERT_TRUE(maker->connect("connected", *producer, "result"));
    EXPECT_TRUE(maker->hasChanged(connected, pool));
}

TEST(VConnectable, MarksInputsOfUniqueObjectsThatExist)
{
    MakerPtr maker = newMaker();
    maker->addSlot("device", 0, numberParameter("device", 0), true);
    // The last argument chooses between marking and unmarking. The result tells whether an input
    // of that name exists, so a missing one is neither marked nor an error.
    EXPECT_TRUE(maker->attachUniqueObject("device", CreationPreferencesPtr(), true));
    EXPECT_FALSE(maker->attachUniqueObject("missing", CreationPreferencesPtr(), true));
    EXPECT_TRUE(maker->isUniqueObjectInput("device"));
    EXPECT_FALSE(maker->isUniqueObjectInput("missing"));
    EXPECT_TRUE(maker->attachUniqueObject("device", CreationPreferencesPtr(), false));
    EXPECT_TRUE(maker->uniqueObjectInputs().empty());
}

TEST(StatusIndicator, KeepsOneTextPerPool)
{
    MakerPtr maker = newMaker();
    ValuePoolPtr pool(new ValuePool), other(new ValuePool);
    // A pool without a text reads as an empty string.
    EXPECT_EQ(maker->getStatusInfo(pool), "");
    EXPECT_TRUE(maker->setStatusInfo(pool, "busy"));
    // Replaces the earlier text of this pool instead of adding to it, and leaves the other pool's
    // text alone.
    EXPECT_TRUE(maker->setStatusInfo(pool, "done"));
    EXPECT_TRUE(maker->setStatusInfo(other, "idle"));
    EXPECT_EQ(maker->getStatusInfo(pool), "done");
    EXPECT_EQ(maker->getStatusInfo(other), "idle");
}

// Parts are kept by address. Attaching `a` a second time neither doubles it nor moves it behind
// `b`, and a single detach is therefore enough to remove it.
TEST(VSaveable, KeepsItsPartsOnceInOrder)
{
    struct Part : VSaveable::Part {};
    MakerPtr maker = newMaker();
    Part a, b;
    maker->attachSavePart(&a);
    maker->attachSavePart(&b);
    maker->attachSavePart(&a);
    EXPECT_EQ(maker->getSaveParts(), (std::vector<VSaveable::Part*>{&a, &b}));
    maker->detachSavePart(&a);
    EXPECT_EQ(maker->getSaveParts(), std::vector<VSaveable::Part*>{&b});
}

} // namespace
