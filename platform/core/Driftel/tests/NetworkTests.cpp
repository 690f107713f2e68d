// The object network on its own: pools, notification, slots, containers, connections.
#include "NetworkTestSupport.hpp"

#include <Driftel/VInputCreator.hpp>

#include <gtest/gtest.h>

using namespace networktest;

TEST(Vprintf, WritesOnlyLinesAtOrBelowTheVerbosity)
{
    CapturedLines captured(50);
    // The limit is inclusive: level 50 passes at verbosity 50, while 51 is dropped. Two of the
    // three calls are therefore captured.
    Vprintf(50, "got %s and %d\n", "text", 7);
    Vprintf(51, "hidden\n");
    Vprintf(0, "always\n");
    ASSERT_EQ(captured.lines.size(), 2u);
    EXPECT_EQ(captured.lines[0], std::make_pair(50, std::string("got text and 7\n")));
    EXPECT_EQ(captured.lines[1].second, "always\n");
}

TEST(Vprintf, RestoresTheEarlierVerbosityAndSink)
{
    const int before = getVerbosity();
    {
        CapturedLines outer(10);
        {
            // The inner capture takes over both the level and the sink. Its end has to give them
            // back to the outer one, or the next line would be lost.
            CapturedLines inner(100);
            Vprintf(100, "inner\n");
            EXPECT_EQ(inner.lines.size(), 1u);
        }
        Vprintf(10, "outer\n");
        // A count of one also shows that the inner line did not reach the outer capture.
        ASSERT_EQ(outer.lines.size(), 1u);
        EXPECT_EQ(outer.lines[0].second, "outer\n");
    }
    EXPECT_EQ(getVerbosity(), before);
}

TEST(ValuePool, KeepsOneVariablePerParameterAndFindsItByName)
{
    ValuePoolPtr pool(new ValuePool);
    ParameterPtr a = numberParameter("width", 1);
    ParameterPtr b = numberParameter("height", 2);
    EXPECT_FALSE(pool->retrieveValue("width"));

    ValueBasePtr first = a->createLocalVariable(pool);
    ValueBasePtr second = b->createLocalVariable(pool);
    EXPECT_EQ(pool->retrieveValue("width"), first);
    EXPECT_EQ(pool->getVariable(a.rawptr()), first);
    EXPECT_EQ(pool->getVariable(b.rawptr()), second);
    // The variable is an object of its own, so changing it leaves the global value alone.
    EXPECT_NE(first, a->getGlobalValue());

    // Asked again, the pool hands back the variable it keeps; the pool is a shadow once.
    EXPECT_EQ(a->createLocalVariable(pool), first);
    EXPECT_EQ(a->getShadows().size(), 1u);
    EXPECT_EQ(pool->variableCount(), 2u);
}

TEST(ValuePool, ForgetsTheVariableOfAParameterThatGoes)
{
    ValuePoolPtr pool(new ValuePool);
    ParameterPtr a = numberParameter("width", 1);
    // The strong pointer returned here ends with the statement. From then on the weak reference is
    // valid only because the pool holds the variable.
    Kelbo::WeakPtrImpl<VValueBase, VValueBase> local(a->createLocalVariable(pool));
    ASSERT_TRUE(local.valid());
    // Drops the only strong reference to the parameter, and its variable must leave the pool with
    // it, without any further call to the pool.
    a.reset();
    EXPECT_FALSE(local.valid());
    EXPECT_EQ(pool->variableCount(), 0u);
    EXPECT_FALSE(pool->retrieveValue("width"));
}

TEST(VParameter, LocalValueTakesPrecedenceOnlyWithThePerPoolFlag)
{
    ValuePoolPtr pool(new ValuePool);
    ParameterPtr p = numberParameter("x", 1);
    ValueBasePtr local = p->createLocalVariable(pool);
    // Written straight into the object, without a notification. The checks below compare which
    // object is returned and not its number.
    dynamic_cast<Number&>(*local).number = 5;

    EXPECT_EQ(p->getValueBase(pool, "", false), p->getGlobalValue());
    p->setPerPool(true);
    EXPECT_EQ(p->getValueBase(pool, "", false), local);
    // Without a pool there is no local value to prefer, even with the flag set.
    EXPECT_EQ(p->getValueBase(ValuePoolPtr(), "", false), p->getGlobalValue());
    // An unknown member of the local value: no local answer, the global value stands in.
    EXPECT_EQ(p->getValueBase(pool, "nosuchmember", false), p->getGlobalValue());
}

TEST(VParameter, TouchValueStampsExactlyOneValue)
{
    ValuePoolPtr pool(new ValuePool);
    ParameterPtr p = numberParameter("x", 1);
    ValueBasePtr local = p->createLocalVariable(pool);
    const auto globalAge = p->getGlobalValue()->age().getAge();

    p->touchValue(pool); // flag clear: the global value
    EXPECT_EQ(p->getGlobalValue()->age().getAge(), Kelbo::Ageable::currentAge());
    EXPECT_GT(p->getGlobalValue()->age().getAge(), globalAge);

    p->setPerPool(true);
    const auto before = Kelbo::Ageable::currentAge();
    // With the flag set, the touch moves the common age on by one and stamps the local value with
    // it. The global value stays at the age of its own earlier touch, which is why it equals
    // before.
    p->touchValue(pool);
    EXPECT_EQ(Kelbo::Ageable::currentAge(), before + 1);
    EXPECT_EQ(local->age().getAge(), before + 1);
    EXPECT_EQ(p->getGlobalValue()->age().getAge(), before);

    // A parameter without a value has nothing to stamp, so the touch must not move the common age
    // either.
    ParameterPtr empty(new NumberParameter("none", ValueBasePtr()));
    const auto still = Kelbo::Ageable::currentAge();
    empty->touchValue(pool);
    EXPECT_EQ(Kelbo::Ageable::currentAge(), still);
}

TEST(VParameter, NotifiesEveryNotifierButTheSkippedOneBeforeReturning)
{
    ValuePoolPtr pool(new ValuePool);
    ParameterPtr p = numberParameter("x", 3);
    RecorderPtr one = newRecorder(), two = newRecorder();
    p->addNotifier(one);
    p->addNotifier(two);
    p->addNotifier(one); // once only

    const auto before = Kelbo::Ageable::currentAge();
    // The empty reference means that nobody is skipped.
    p->notifyValueChange(p->getGlobalValue(), pool, "m", ValueNotifierRef(), nullptr, nullptr);
    // An ASSERT and not an EXPECT, because the lines below index the first record and must not run
    // on an empty list.
    ASSERT_EQ(one->seen.size(), 1u);
    EXPECT_EQ(one->seen[0].number, 3);
    EXPECT_EQ(one->seen[0].pool, pool.rawptr());
    EXPECT_EQ(one->seen[0].member, "m");
    EXPECT_EQ(two->seen.size(), 1u);
    EXPECT_EQ(p->getGlobalValue()->age().getAge(), before + 1) << "a told change is stamped";

    // Skipping the second recorder leaves it at one record, while the first goes to two.
    p->notifyValueChange(p->getGlobalValue(), pool, "", ValueNotifierRef(two), nullptr, nullptr);
    EXPECT_EQ(one->seen.size(), 2u);
    EXPECT_EQ(two->seen.size(), 1u);

    // A notifier that went away is simply no longer told.
    Kelbo::WeakPtrImpl<ValueNotifier, ValueNotifier> gone(one);
    // The parameter holds its notifiers weakly, so this ends the recorder although it was never
    // removed from the list.
    one.reset();
    EXPECT_FALSE(gone.valid());
    p->notifyValueChange(p->getGlobalValue(), pool, "", ValueNotifierRef(), nullptr, nullptr);
    EXPECT_EQ(two->seen.size(), 2u);
    EXPECT_EQ(p->getNotifiers().size(), 1u);
}

TEST(VParameter, PropertiesAreStoredByName)
{
    ParameterPtr p = numberParameter("x", 0);
    // The property map does not exist until the first property is set.
    EXPECT_EQ(p->getProperties(), nullptr);
    p->setProperty("max", ValueBasePtr(new Number(5)), {}, nullptr, {});
    // A second value under the same name replaces the first, so 6 is read back and not 5.
    p->setProperty("max", ValueBasePtr(new Number(6)), {}, nullptr, {});
    ASSERT_NE(p->getProperties(), nullptr);
    EXPECT_EQ(numberOf(p->getProperties()->getValue("max")), 6);
    EXPECT_FALSE(p->getProperties()->getValue("min"));
}

TEST(VSlotContainer, AddsInputsInOrderAndReplacesOnlyWhenAsked)
{
    ObjectPtr object = newObject();
    ParameterPtr a = numberParameter("a", 1), b = numberParameter("b", 2), a2 = numberParameter("a", 3);
    SlotPtr sa = VSlotGlobals::addParameter(object.rawptr(), "a", 2, a, true);
    SlotPtr sb = VSlotGlobals::addParameter(object.rawptr(), "b", 0, b, true);
    ASSERT_TRUE(sa && sb);
    EXPECT_EQ(sa->getOwner().rawptr(), object.rawptr());
    EXPECT_EQ(sa->getParameter(), a);
    EXPECT_EQ(sa->getExpertLevel(), 2);
    // Comparing with the mask itself requires all of its bits to be set, not just one.
    EXPECT_EQ(sa->getFlags() & VSlot::Unclaimed, VSlot::Unclaimed);

    // Without permission to replace, a taken name gives null and the first slot stays in place.
    EXPECT_FALSE(VSlotGlobals::addParameter(object.rawptr(), "a", 0, a2, false));
    EXPECT_EQ(object->getSlot("a"), sa);
    SlotPtr replaced = VSlotGlobals::addParameter(object.rawptr(), "a", 0, a2, true);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(object->getSlot("a"), replaced);
    ASSERT_EQ(object->getSlots().size(), 2u);
    // The replacement takes over the position of the slot it replaces. Had it been appended, the
    // order would be b, a.
    EXPECT_EQ(object->getSlots()[0], replaced);
    EXPECT_EQ(object->getSlots()[1], sb);

    // A missing container or a missing parameter gives no slot and no exception.
    EXPECT_FALSE(VSlotGlobals::addParameter(nullptr, "c", 0, a, true));
    EXPECT_FALSE(VSlotGlobals::addParameter(object.rawptr(), "c", 0, ParameterPtr(), true));
}

TEST(VSlotContainer, OutputsAreNamedParameters)
{
    ObjectPtr object = newObject();
    ParameterPtr out = numberParameter("height", 0);
    object->registerOutput(out, "height");
    SlotPtr p0 = object->addSlot("p0", 0, numberParameter("p0", 1), true);
    // A slot can be registered without a name: the output appears under the slot's name and leads
    // to the slot's parameter.
    object->registerOutput(p0);
    EXPECT_EQ(object->getOutput("height"), out);
    EXPECT_EQ(object->getOutput("p0"), p0->getParameter());
    EXPECT_FALSE(object->getOutput("nothing"));
    EXPECT_EQ(object->getOutputNames(), (std::vector<std::string>{"height", "p0"}));
}

TEST(VSlot, ConnectionGivesTheInputItsSourceAndTellsItsNotifiers)
{
    ObjectPtr producer = newObject(), consumer = newObject();
    ParameterPtr produced = numberParameter("result", 7);
    producer->registerOutput(produced, "result");
    SlotPtr input = consumer->addSlot("in", 0, numberParameter("in", 1), true);
    RecorderPtr recorder = newRecorder();
    input->getParameter()->addNotifier(recorder);
    ValuePoolPtr pool(new ValuePool);

    // Unconnected, the input answers with its own value. Connected, it gives the 7 of the
    // producer.
    EXPECT_EQ(numberOf(input->getValueBase(pool)), 1);
    ASSERT_TRUE(consumer->connect("in", *producer, "result"));
    EXPECT_TRUE(input->isConnected());
    EXPECT_EQ(numberOf(input->getValueBase(pool)), 7);

    // The direct write tells nobody. The recorder on the input hears of it only through the
    // notification on the next line.
    dynamic_cast<Number&>(*produced->getGlobalValue()).number = 8;
    produced->notifyValueChange(produced->getGlobalValue(), pool, "", {}, nullptr, nullptr);
    ASSERT_EQ(recorder->seen.size(), 1u);
    // The input's notifiers are given the source's value 8, not the input's own 1.
    EXPECT_EQ(recorder->seen[0].number, 8);

    input->disconnect();
    // The input's own value has survived the connection and counts again once it is cut.
    EXPECT_EQ(numberOf(input->getValueBase(pool)), 1);
    produced->notifyValueChange(produced->getGlobalValue(), pool, "", {}, nullptr, nullptr);
    // Still one record, as the producer's change no longer reaches the input after the disconnect.
    EXPECT_EQ(recorder->seen.size(), 1u);
}

TEST(VSlot, RefusesConnectionsOfAnotherTypeOrToItself)
{
    ObjectPtr object = newObject();
    SlotPtr input = object->addSlot("in", 0, numberParameter("in", 1), true);
    // Word derives from Number, so a cast to Number would let it pass. What sets it apart is the
    // type it reports.
    ParameterPtr word(new NumberParameter("w", ValueBasePtr(new Word)));
    EXPECT_FALSE(input->connect(word));
    // An input fed by its own parameter would be its own source.
    EXPECT_FALSE(input->connect(input->getParameter()));
    EXPECT_FALSE(input->connect(ParameterPtr()));
    EXPECT_FALSE(input->isConnected());
}

TEST(VSlot, ChangesTravelAlongChainsAndStopWhereTheyStarted)
{
    // a -> b -> c -> a: every input hears one change once, and it comes to an end.
    ObjectPtr object = newObject();
    SlotPtr a = object->addSlot("a", 0, numberParameter("a", 1), true);
    SlotPtr b = object->addSlot("b", 0, numberParameter("b", 2), true);
    SlotPtr c = object->addSlot("c", 0, numberParameter("c", 3), true);
    ASSERT_TRUE(b->connect(a->getParameter()));
    ASSERT_TRUE(c->connect(b->getParameter()));
    // Closes the ring, which connect allows. It is the notification that has to stop by itself.
    ASSERT_TRUE(a->connect(c->getParameter()));
    RecorderPtr ra = newRecorder(), rb = newRecorder(), rc = newRecorder();
    a->getParameter()->addNotifier(ra);
    b->getParameter()->addNotifier(rb);
    c->getParameter()->addNotifier(rc);

    const ParameterPtr& pa = a->getParameter();
    pa->notifyValueChange(pa->getGlobalValue(), ValuePoolPtr(), "", {}, nullptr, nullptr);
    // The change starts at a, and its way back through c must not tell a again.
    EXPECT_EQ(ra->seen.size(), 1u);
    EXPECT_EQ(rb->seen.size(), 1u);
    EXPECT_EQ(rc->seen.size(), 1u);
    // The value that arrives at c is the 1 from a, passed through b, and not the 3 that c holds
    // itself.
    EXPECT_EQ(rc->seen[0].number, 1);
}

TEST(VSlotContainer, HasChangedComparesAgesWithTheLastUpdateInThePool)
{
    ObjectPtr object = newObject();
    SlotPtr slot = object->addSlot("x", 0, numberParameter("x", 1), true);
    ValuePoolPtr pool(new ValuePool), other(new ValuePool);

    EXPECT_TRUE(object->hasChanged(slot, pool)) << "initial values count as changed at the first update";
    // The update is recorded for this pool alone, so the other pool still sees the slot as
    // changed.
    object->markUpdated(pool);
    EXPECT_FALSE(object->hasChanged(slot, pool));
    EXPECT_TRUE(object->hasChanged(slot, other));

    const ParameterPtr& p = slot->getParameter();
    // The notification stamps the value with a new age, which is then later than the last update
    // in the pool.
    p->notifyValueChange(p->getGlobalValue(), pool, "", {}, nullptr, nullptr);
    EXPECT_TRUE(object->hasChanged(slot, pool));
    object->markUpdated(pool);
    EXPECT_FALSE(object->hasChanged(slot, pool));

    ObjectPtr producer = newObject();
    ParameterPtr produced = numberParameter("result", 1);
    producer->registerOutput(produced, "result");
    ASSERT_TRUE(object->connect("x", *producer, "result"));
    // The produced value was never announced as changed. Making the connection is enough.
    EXPECT_TRUE(object->hasChanged(slot, pool)) << "a new connection is a change";
    // A null slot is simply unchanged.
    EXPECT_FALSE(object->hasChanged(SlotPtr(), pool));
}

TEST(VSlotContainer, LetsGoOfSlotNotifiersThatHoldTheSlot)
{
    // A notifier kept by its slot and holding that slot itself: the container's end frees both.
    struct Holder : ValueNotifier {
        SlotPtr slot;
        void valueChanged(const ValueBasePtr&, const ValuePoolPtr&, const std::string&) override {}
    };
    Kelbo::WeakPtrImpl<VSlot, VSlot> watched;
    Kelbo::WeakPtrImpl<ValueNotifier, ValueNotifier> notifier;
    {
        ObjectPtr object = newObject();
        SlotPtr slot = object->addSlot("x", 0, numberParameter("x", 1), true);
        Kelbo::StrongPtr<Holder, ValueNotifier> holder(new Holder);
        // Closes a cycle of strong references: the holder keeps the slot, and the slot keeps the
        // holder once it is added. Counting alone would never free either.
        holder->slot = slot;
        slot->addNotifier(holder);
        // Weak references let the test look at both after the block without keeping them alive.
        watched = slot;
        notifier = holder;
    }
    // The local pointers have ended by now, so a slot that was still valid would be held by the
    // cycle alone.
    EXPECT_FALSE(watched.valid());
    EXPECT_FALSE(notifier.valid());
}

TEST(VSlotGlobals, ReportsAnInputWithoutContainer)
{
    // Verbosity 0 is enough, so the report has to be written at level 0 or below.
    CapturedLines captured(0);
    VSlotGlobals::assertionFail(nullptr, "lineWidth", typeid(double));
    ASSERT_EQ(captured.lines.size(), 1u);
    // The message must carry a readable type name. The raw name from typeid depends on the
    // compiler and is just "d" on some.
    EXPECT_NE(captured.lines[0].second.find("\"lineWidth\" of type double"), std::string::npos);
}

namespace {
// Has no content, as its type_info is all the creator lookup needs.
struct Socket {};

class SocketCreator : public VInputCreator<Socket> {
public:
    SocketCreator(int priority, bool picky) : VInputCreator<Socket>(priority), picky(picky) {}
    // Null is enough here, since the tests only check which creator is chosen and never use what
    // it makes.
    void* create() const override { return nullptr; }
    bool acceptsPreferences(const CreationPreferencesPtr& preferences) const override
    {
        // A picky creator refuses null preferences as well as those that lack "socket". Others
        // accept anything.
        return !picky || (preferences && preferences->has("socket"));
    }
    bool picky;
};

using SocketCreatorPtr = Kelbo::StrongPtr<SocketCreator, VManagedObjectBase>;
SocketCreatorPtr newSocketCreator(int priority, bool picky)
{
    return SocketCreatorPtr(
        static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new SocketCreator(priority, picky)));
}
} // namespace

TEST(FindBestVInputCreator, ChoosesTheHighestPriorityThatAcceptsThePreferences)
{
    // Holds only while no creator for Socket is alive, so each test has to let go of its own
    // before it ends.
    EXPECT_FALSE(findBestVInputCreator(typeid(Socket), {}));
    SocketCreatorPtr low = newSocketCreator(1, false);
    SocketCreatorPtr alsoLow = newSocketCreator(1, false);
    SocketCreatorPtr high = newSocketCreator(5, true);

    // The creator with priority 5 is picky and refuses empty preferences. That leaves two with
    // priority 1, and the one registered first wins.
    EXPECT_EQ(findBestVInputCreator(typeid(Socket), {}).rawptr(), low.rawptr()) << "earliest among equals";
    CreationPreferencesPtr prefs(new VCreationPreferences);
    prefs->set("socket", "yes");
    InputCreatorPtr best = findBestVInputCreator(typeid(Socket), prefs);
    EXPECT_EQ(best.rawptr(), high.rawptr());
    EXPECT_EQ(&best->getDomainType(), &typeid(VInputCreatorBase));
    EXPECT_TRUE(dynamic_cast<SocketCreator*>(best.rawptr()));
    // Matching preferences do not help when no creator exists for the requested type.
    EXPECT_FALSE(findBestVInputCreator(typeid(int), prefs));

    // best is a second strong reference to the same creator, so both must be dropped before it
    // goes.
    best.reset();
    high.reset(); // withdrawn when it goes
    // The preferences are still given, but the remaining creators accept any, so the earliest of
    // them is chosen again.
    EXPECT_EQ(findBestVInputCreator(typeid(Socket), prefs).rawptr(), low.rawptr());
}

TEST(FindBestVInputCreator, NeverHandsOutACreatorNobodyHolds)
{
    // Held by a raw pointer alone, so its strong count is zero. With priority 9 it would win if
    // the search considered it.
    auto* loose = new SocketCreator(9, false);
    Kelbo::WeakPtrImpl<VInputCreatorBase, VManagedObjectBase> seen(
        static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(loose));
    EXPECT_FALSE(findBestVInputCreator(typeid(Socket), {}));
    // The search must not take a strong reference even for a moment, because releasing it would
    // delete the object.
    EXPECT_TRUE(seen.valid());
    // No strong pointer owns the creator, so the test deletes it by hand.
    delete loose;
}
