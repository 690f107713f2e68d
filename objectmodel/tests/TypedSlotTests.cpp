// Typed inputs and outputs: construction, reading with a fallback, writing per pool, properties,
// and the notifiers that hand changes to an object's handler.
#include "SlotTestSupport.hpp"

#include <Kelbo/Diagnostics.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace slottest;

namespace {
// Records the holders' short reports.
struct SpeakRecorder : Kelbo::DiagnosticsRecorder {
    std::vector<std::string> texts;
    void printRSShort(const char* detail, const char* text, const std::type_info&, bool) override
    {
        // Both kinds of report are stored as "text|detail"; an empty detail leaves the bar at the
        // end.
        texts.push_back(std::string(text) + "|" + detail);
    }
    void printRSLong(const char* detail, const char* text, const std::type_info&, long, long, const std::type_info&,
                     const void*, const void*) override
    {
        texts.push_back(std::string(text) + "|" + detail);
    }
    // Member initialisers run in the order of declaration: texts exists before the recorder is
    // installed, and the old quiet state is read before the constructor body changes it.
    Kelbo::DiagnosticsRecorder* previous = Kelbo::setDiagnosticsRecorder(this);
    bool wasQuiet = Kelbo::SpeakPtr::theSpeaker().quiet();
    SpeakRecorder() { Kelbo::SpeakPtr::theSpeaker().setQuiet(true); }
    ~SpeakRecorder() override
    {
        // Puts back what was there before, so recorders can be nested as long as they are
        // destroyed in reverse order.
        Kelbo::setDiagnosticsRecorder(previous);
        Kelbo::SpeakPtr::theSpeaker().setQuiet(wasQuiet);
    }
};

// A number value that is not a VValue<double>.
class OtherNumber : public VTypedValueBase<double> {
public:
    ValueBasePtr copy() const override { return ValueBasePtr(new OtherNumber); }
    bool getValueFrom(const Kelbo::WeakPtrImpl<VValueBase, VValueBase>&) override { return false; }
    bool setValueFromText(const std::string&) override { return false; }
    std::string Text() const override { return "other"; }
    Kelbo::WeakPtrImpl<VManagedObject, VManagedObjectBase> source() override { return {}; }
    Kelbo::Ageable& age() override { return stamp; }
    const Kelbo::Ageable& age() const override { return stamp; }
    Kelbo::WeakPtrImpl<VValueCreator, VValueCreator> getValueCreator() const override { return {}; }
    // This would deliver 0. When the read test below gets its fallback of -1 instead, the slot has
    // not asked this method.
    bool getValue(double& out) const override
    {
        out = number;
        return true;
    }
    // Writing needs no more than the typed base class, so a slot can store a number here although
    // it will not read it back.
    bool setValue(const double& v) override
    {
        number = v;
        return true;
    }
    Kelbo::StrongPtr<Kelbo::Chunk<double>, Kelbo::ChunkBase> getChunkOfValue(unsigned long long) const override
    {
        return {};
    }
    double number = 0;
    Kelbo::Ageable stamp;
};

// Has to match the reported text character for character, including its missing spaces.
const std::string kOwnerText = "TypedSlot(VObject*that, const string&name, const T&initialValue, int expertLevel";
} // namespace

TEST(TypedSlot, DeclaresAnInputOfItsContainer)
{
    ObjectPtr object = newObject();
    SpeakRecorder speak;
    // The recorder is already listening, so a report made during construction would show up in the
    // check at the end.
    TypedSlot<double> width(object.rawptr(), "lineWidth", 2.0, 3);
    ASSERT_TRUE(width);
    // The cast picks the plain slot pointer inside the typed slot, so the comparison is about the
    // identity of the slot record.
    EXPECT_EQ(object->getSlot("lineWidth"), static_cast<const SlotPtr&>(width));
    EXPECT_EQ(width->getOwner().rawptr(), static_cast<VSlotContainer*>(object.rawptr()));
    EXPECT_EQ(width->getExpertLevel(), 3);
    EXPECT_EQ(width->getFlags() & VSlot::Unclaimed, 0);
    EXPECT_EQ(width.getDefault(), 2.0);
    const ParameterPtr& parameter = width->getParameter();
    ASSERT_TRUE(parameter);
    EXPECT_TRUE(dynamic_cast<VValueParameter<double>*>(parameter.rawptr()));
    EXPECT_EQ(parameter->getCreator().rawptr(), static_cast<VSlotContainer*>(object.rawptr()));
    EXPECT_FALSE(parameter->getCreationPreferences());
    // The pool is new and has no value of its own, so the read ends at the global value, the
    // initial 2.0. A result of -1 would mean that no value was found.
    EXPECT_EQ(width.getValue(newPool(), -1), 2.0);
    EXPECT_TRUE(speak.texts.empty());
}

TEST(TypedSlot, WithoutContainerReportsAndFallsBack)
{
    SpeakRecorder speak;
    CapturedLines captured(0);
    // A null container leaves the typed slot empty. It gives one printed line that names the input
    // and one short report, and the object remains usable: reads return the fallback, writes and
    // properties return false.
    TypedSlot<double> orphan(nullptr, "lineWidth", 2.0, 0);
    EXPECT_FALSE(orphan);
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_NE(captured.lines[0].second.find("\"lineWidth\""), std::string::npos);
    ASSERT_EQ(speak.texts.size(), 1u);
    // The bar with nothing after it shows that the report came with an empty detail.
    EXPECT_EQ(speak.texts[0], kOwnerText + "|");
    EXPECT_EQ(orphan.getValue(newPool(), -1), -1);
    EXPECT_FALSE(orphan << newPool() << 4.0);
    EXPECT_FALSE(orphan.setProperty("max", 5.0));
}

TEST(TypedSlot, CreatorFormTakesThePreferencesAndReportsNothing)
{
    SpeakRecorder speak;
    CapturedLines captured(0);
    CreationPreferencesPtr prefs(new VCreationPreferences);
    ObjectPtr object = newObject();
    // The form with preferences and a trailing true is for creators. It behaves like the other one
    // for a valid container, but stays silent when the container is null, as the second half
    // checks.
    TypedSlot<bool> made(object.rawptr(), "visible", true, prefs, 1, true);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getParameter()->getCreationPreferences(), prefs);
    EXPECT_EQ(made->getFlags() & VSlot::Unclaimed, 0);
    TypedSlot<bool> none(nullptr, "visible", true, prefs, 1, true);
    EXPECT_FALSE(none);
    EXPECT_TRUE(speak.texts.empty());
    EXPECT_TRUE(captured.lines.empty());
}

TEST(TypedSlot, CopySharesTheSlotRecord)
{
    ObjectPtr object = newObject();
    TypedSlot<double> width(object.rawptr(), "lineWidth", 2.0, 0);
    // Taken as a baseline because the container holds the slot as well; only the change by one
    // counts.
    const int32_t strong = width.strong_count();
    {
        TypedSlot<double> copy(width);
        EXPECT_EQ(static_cast<const SlotPtr&>(copy), static_cast<const SlotPtr&>(width));
        EXPECT_EQ(width.strong_count(), strong + 1);
        EXPECT_EQ(copy.getDefault(), 2.0);
    }
    EXPECT_EQ(width.strong_count(), strong);
    EXPECT_TRUE(width);
}

TEST(TypedSlot, ReadsTheGlobalOrThePoolsValueAndOnlyFromAVValue)
{
    ObjectPtr object = newObject();
    TypedSlot<double> width(object.rawptr(), "lineWidth", 2.0, 0);
    ValuePoolPtr pool = newPool();
    const ParameterPtr& p = width->getParameter();
    ValueBasePtr local = p->createLocalVariable(pool);
    // The local value is set to 7 directly, past the slot, so that it differs from the global 2.0
    // and each read shows which of the two was used.
    dynamic_cast<VValue<double>&>(*local).value = 7;
    // A local value alone changes nothing. Until the parameter is marked per pool, reads go to the
    // global value.
    EXPECT_EQ(width.getValue(pool, -1), 2.0);
    p->setPerPool(true);
    EXPECT_EQ(width.getValue(pool, -1), 7.0);
    // The result refers into the pool's value object, so it is good only as long as that object
    // lives.
    const double& inside = width.getValue(pool, -1);
    EXPECT_EQ(&inside, &dynamic_cast<VValue<double>&>(*local).value) << "no copy is made";

    // A typed value that is no VValue: read as missing, yet written to.
    ValuePoolPtr other = newPool();
    ValueBasePtr foreign(new OtherNumber);
    // Values are kept in a pool under their parameter, here passed as its notifier-list base. This
    // puts in a value that the slot did not make.
    other->createVariable(Kelbo::WeakPtrImpl<ValueNotifierList, ValueNotifierList>(p), foreign);
    // Reading returns a reference into a VValue<double>, and this value is none, so the fallback
    // comes back.
    EXPECT_EQ(width.getValue(other, -1), -1);
    EXPECT_TRUE(width << other << 3.5);
    EXPECT_EQ(dynamic_cast<OtherNumber&>(*foreign).number, 3.5);

    // A value of another element type: fallback, and nothing written.
    ValuePoolPtr third = newPool();
    third->createVariable(Kelbo::WeakPtrImpl<ValueNotifierList, ValueNotifierList>(p),
                          ValueBasePtr(new VValue<bool>(true)));
    // A bool value offers neither a VValue<double> to read from nor a double base to write to, so
    // both directions fail.
    EXPECT_EQ(width.getValue(third, -1), -1);
    EXPECT_FALSE(width << third << 3.5);
}

namespace {
// An object with a watched input; the handler records what it is given.
class Watcher : public VSlotContainer {
public:
    // The inputs are declared with this while the object is still being built. The vectors are
    // constructed after them, which is fine because the notifiers are attached only in
    // newWatcher().
    Watcher() : level(this, "level", 1.0, 0), event(this, "InputDevice", VInteractionEvent(), 0) {}

    void levelChanged(const double& v, const ValuePoolPtr& pool)
    {
        levels.push_back(v);
        // Kept only to compare addresses; it does not keep the pool alive.
        pools.push_back(pool.rawptr());
    }
    void eventChanged(const VInteractionEvent& e, const ValuePoolPtr&) { events.push_back(e); }

    TypedSlot<double> level;
    TypedSlot<VInteractionEvent> event;
    std::vector<double> levels;
    std::vector<const ValuePool*> pools;
    std::vector<VInteractionEvent> events;
};
using WatcherPtr = Kelbo::StrongPtr<Watcher, VManagedObjectBase>;

// The handler is a template argument, so each watched input gets a notifier type of its own that
// is bound to one method.
template <class T, void (Watcher::*H)(const T&, const ValuePoolPtr&)>
void watch(const WatcherPtr& w, const TypedSlot<T>& slot)
{
    using Notifier = MutableInputNotifier<T, Watcher, H>;
    // Holds the watcher weakly. A strong pointer would close a circle, since the watcher holds its
    // slot, the slot its parameter and the parameter this notifier, and the watcher would never be
    // destroyed.
    Kelbo::StrongPtr<ValueNotifier, ValueNotifier> n(
        new Notifier(Kelbo::WeakPtrImpl<Watcher, VManagedObjectBase>(w), slot));
    // Attached to the parameter and to the slot. A write must nevertheless reach the handler just
    // once, as the write tests check.
    slot->getParameter()->addNotifier(n);
    slot->addNotifier(n);
}

WatcherPtr newWatcher()
{
    // The strong pointer has to exist before watch() is called, because the notifiers take a weak
    // pointer made from it.
    WatcherPtr w(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new Watcher));
    watch<double, &Watcher::levelChanged>(w, w->level);
    watch<VInteractionEvent, &Watcher::eventChanged>(w, w->event);
    return w;
}
} // namespace

TEST(TypedSlot, InputsDeclaredWhileTheirObjectIsBuiltHaveAnOwner)
{
    // The object has no strong holder while its constructor runs: that is no missing owner.
    SpeakRecorder speak;
    WatcherPtr w = newWatcher();
    // The recorder was set up before the watcher, so a complaint about a missing owner during
    // construction would be in the list.
    EXPECT_TRUE(speak.texts.empty());
    EXPECT_EQ(w->level->getOwner().rawptr(), static_cast<VSlotContainer*>(w.rawptr()));
    EXPECT_EQ(w->event->getOwner().rawptr(), static_cast<VSlotContainer*>(w.rawptr()));
}

TEST(TypedSlot, WritingNotifiesTheHandlerOnceBeforeReturning)
{
    WatcherPtr w = newWatcher();
    ValuePoolPtr pool = newPool();
    EXPECT_TRUE(w->level << pool << 4.5);
    // Checked straight after the write without any waiting: the handler has to run inside the
    // operator.
    ASSERT_EQ(w->levels.size(), 1u);
    EXPECT_EQ(w->levels[0], 4.5);
    // The handler is told the pool that was written through, even though the value went to the
    // global one.
    EXPECT_EQ(w->pools[0], pool.rawptr());
    EXPECT_EQ(w->level.getValue(pool, -1), 4.5) << "the flag is clear: the global value was written";
    // A pool that has never been used sees the new value too, since it has none of its own.
    EXPECT_EQ(w->level.getValue(newPool(), -1), 4.5);
}

TEST(TypedSlot, PerPoolWritesGoToTheLocalValueOrElseToTheGlobalOne)
{
    WatcherPtr w = newWatcher();
    const ParameterPtr& p = w->level->getParameter();
    p->setPerPool(true);
    ValuePoolPtr pool = newPool(), other = newPool();

    // Being marked per pool does not create a local value. Without one the write changes the
    // global value and still reports the writing pool.
    EXPECT_TRUE(w->level << pool << 2.0) << "no local value yet: the global one is written";
    EXPECT_EQ(valueOf<double>(p->getGlobalValue()), 2.0);
    ASSERT_EQ(w->pools.size(), 1u);
    EXPECT_EQ(w->pools[0], pool.rawptr());

    p->createLocalVariable(pool);
    // Now the pool has a local value, so 3.0 stays there and the other pool goes on reading the
    // global 2.0.
    EXPECT_TRUE(w->level << pool << 3.0);
    EXPECT_EQ(w->level.getValue(pool, -1), 3.0);
    EXPECT_EQ(w->level.getValue(other, -1), 2.0);
    // One call for each write, whichever value was written.
    EXPECT_EQ(w->levels, (std::vector<double>{2.0, 3.0}));
}

TEST(TypedSlot, InteractionEventsReachTheirHandler)
{
    WatcherPtr w = newWatcher();
    ValuePoolPtr pool = newPool();
    VInteractionEvent e(42, {});
    e.buttons = VInteractionEvent::LeftButton;
    EXPECT_TRUE(w->event << pool << e);
    ASSERT_EQ(w->events.size(), 1u);
    EXPECT_EQ(w->events[0].id, 42u);
    EXPECT_EQ(w->events[0].buttons, uint64_t(VInteractionEvent::LeftButton));
    // The two inputs share a watcher but not a handler: an event must not show up as a level.
    EXPECT_TRUE(w->levels.empty());
}

TEST(MutableInputNotifier, DoesNothingForAnotherTypeOrAGoneObject)
{
    WatcherPtr w = newWatcher();
    const ParameterPtr& p = w->level->getParameter();
    // Hands a bool straight to the notifiers of a double input. The notifier must see that the
    // type does not fit and leave the handler alone.
    p->notifyValueChange(ValueBasePtr(new VValue<bool>(true)), newPool(), "", {}, nullptr, nullptr);
    EXPECT_TRUE(w->levels.empty());

    // The notifier outlives the object when something else keeps the slot and its notifiers.
    SlotPtr kept = w->level;
    ParameterPtr parameter = kept->getParameter();
    // The vector holds the notifiers strongly, so they survive the watcher even if its end
    // releases them elsewhere.
    std::vector<Kelbo::StrongPtr<ValueNotifier, ValueNotifier>> notifiers = parameter->getNotifiers();
    ASSERT_EQ(notifiers.size(), 1u);
    // Drops the test's only hold on the watcher. The next notification then finds its weak pointer
    // empty and must return without calling the handler.
    w.reset();
    parameter->notifyValueChange(parameter->getGlobalValue(), newPool(), "", {}, nullptr, nullptr);
    // There is no watcher left to ask, so getting here without a crash is the result.
    SUCCEED();
}

TEST(TypedSlot, SetPropertyStoresOnlyAChange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        bool hasOld;
        double old;
        double set;
        bool stored;
    };
    // A change means that one number is less than the other. 4 and 5 differ and are stored; NaN is
    // neither less nor greater than 5, so nothing is stored either way; 0.0 and -0.0 are equal.
    const Case cases[] = {
        {"same", true, 5.0, 5.0, false},
        {"different", true, 4.0, 5.0, true},
        {"absent", false, 0, 5.0, true},
        {"nan over number", true, 5.0, nan, false},
        {"number over nan", true, nan, 5.0, false},
        {"zero signs", true, 0.0, -0.0, false},
    };
    for (const Case& c : cases) {
        ObjectPtr object = newObject();
        TypedSlot<double> width(object.rawptr(), "lineWidth", 2.0, 0);
        if (c.hasOld) {
            ASSERT_TRUE(width->forceSetProperty("max", c.old));
        }
        const ValueMap* map = width->getParameter()->getProperties();
        // In the "absent" case nothing has been set yet, so there may be no property map; before
        // then stays empty.
        ValueBasePtr before = map ? map->getValue("max") : ValueBasePtr();
        EXPECT_EQ(width.setProperty("max", c.set), c.stored) << c.what;
        // No null check is needed here: in each case a property was set beforehand or has just
        // been stored, so the map exists.
        ValueBasePtr after = width->getParameter()->getProperties()->getValue("max");
        // Compares value objects, not numbers: storing puts in a new object, so writing an equal
        // number again would be noticed.
        EXPECT_EQ(after != before, c.stored) << c.what;
        if (c.stored) {
            // The stored cases all set 5.0, so this comparison never meets a NaN.
            EXPECT_EQ(valueOf<double>(after), c.set) << c.what;
        }
    }

    ObjectPtr object = newObject();
    TypedSlot<double> width(object.rawptr(), "lineWidth", 2.0, 0);
    width->forceSetProperty("min", true); // a property of another type is replaced
    EXPECT_TRUE(width.setProperty("min", 0.0));
    EXPECT_EQ(valueOf<double>(width->getParameter()->getProperties()->getValue("min")), 0.0);
}

TEST(TypedSlot, DestructionChecksTheRegistrationOfItsType)
{
    ObjectPtr object = newObject();
    ASSERT_TRUE(TypedSlot<double>::isCreatorRegistered) << "registered while the program loaded";
    {
        TypedSlot<double> width(object.rawptr(), "lineWidth", 2.0, 0);
        // Read while width is alive. Its own destructor runs at the end of the block, after the
        // last comparison, and does not disturb the count.
        const int32_t before = TypedSlotCreator::InternalTypeCreatorAccessory.load();
        testing::internal::CaptureStdout();
        // The flag is shared by all slots of double, so it is cleared only around one copy and set
        // again before another slot is destroyed.
        TypedSlot<double>::isCreatorRegistered = false;
        {
            TypedSlot<double> copy(width);
        }
        TypedSlot<double>::isCreatorRegistered = true;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Typeslot has a problem, its creators were not registered!?\n");
        // A destructor that finds the flag cleared prints the message and leaves the counter
        // alone; with the flag set, the next copy adds exactly one.
        EXPECT_EQ(TypedSlotCreator::InternalTypeCreatorAccessory.load(), before);
        {
            TypedSlot<double> copy(width);
        }
        EXPECT_EQ(TypedSlotCreator::InternalTypeCreatorAccessory.load(), before + 1);
    }
    EXPECT_TRUE(object->getSlot("lineWidth")) << "the container keeps the slot";
}

TEST(VOutput, RegistersWithItsContainerAndIsWrittenPerPool)
{
    ObjectPtr object = newObject();
    VOutput<Eagle::PhysicalSpace::point> p0(object.rawptr(), "p0", Eagle::PhysicalSpace::point(1, 2, 3), {});
    ParameterPtr registered = object->getOutput("p0");
    ASSERT_TRUE(registered);
    // The container lists the very parameter that the output holds, so whoever connects to it sees
    // what the output writes.
    EXPECT_EQ(registered.rawptr(), static_cast<VParameter*>(p0.getParameter().rawptr()));
    EXPECT_EQ(registered->getSource().rawptr(), static_cast<VSlotContainer*>(object.rawptr()));

    ObjectPtr reader = newObject();
    TypedSlot<Eagle::PhysicalSpace::point> in(reader.rawptr(), "in", Eagle::PhysicalSpace::point(0, 0, 0), 0);
    // Once connected, the input reads the output's parameter and no longer its own initial point,
    // so (4,5,6) arrives without being copied over.
    ASSERT_TRUE(in->connect(registered));
    ValuePoolPtr pool = newPool();
    EXPECT_TRUE(p0 << pool << Eagle::PhysicalSpace::point(4, 5, 6));
    const Eagle::PhysicalSpace::point& seen = in.getValue(pool, Eagle::PhysicalSpace::point(0, 0, 0));
    EXPECT_EQ(seen[0], 4);
    EXPECT_EQ(seen[2], 6);
}

TEST(VOutput, WithoutContainerReportsAndStillHoldsItsParameter)
{
    CapturedLines captured(0);
    VOutput<double> height(nullptr, "height", 0.0, {});
    EXPECT_EQ(captured.lines.size(), 1u);
    // Unlike a typed slot, an output without a container keeps a working parameter: the write
    // succeeds and can be read back, and only the printed line tells that the owner is missing.
    ASSERT_TRUE(height.getParameter());
    EXPECT_TRUE(height << newPool() << 1.5);
    EXPECT_EQ(valueOf<double>(height.getParameter()->getGlobalValue()), 1.5);
}
