// Network objects: request processing, the directory of objects, announcements, and the creator
// registry by category and name.
#include "NetworkTestSupport.hpp"

#include <Driftel/VActionNotifier.hpp>
#include <Driftel/VCreatorBase.hpp>
#include <Driftel/VObject.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace networktest;

namespace {

// A VObject the tests steer from outside through public fields: it counts its updates, reports
// success or failure as told, and can run a hook in the middle of an update.
class Plain : public VObject {
public:
    explicit Plain(const std::string& name) : VObject(name, 0, {}) {}

    bool update(VRequest& request, double) override
    {
        // Counted before the hook runs and whatever the result, so failed updates are part of the
        // totals the tests compare.
        ++updates;
        if (during)
            during(request);
        return succeed;
    }

    int updates = 0;
    bool succeed = true;
    // May stay empty, in which case update() skips it. It receives the running request, so a hook
    // can reach the request's value pool.
    std::function<void(VRequest&)> during;
};

class Other : public Plain {
public:
    using Plain::Plain;
};

// Calls back from its last rites, as an object may that takes others with it.
class Dying : public Plain {
public:
    using Plain::Plain;
    void extremeUnction() override
    {
        // The check matters because a Dying object may go without a hook having been set, and
        // calling an empty std::function throws.
        if (lastRites)
            lastRites();
    }
    std::function<void()> lastRites;
};

// Hands a new object straight to a counted pointer, which makes the caller its first holder. The
// cast selects the counting base that the pointer's constructor takes, so T must derive from it
// and be constructible from a name.
template <class T = Plain> Kelbo::StrongPtr<T, VManagedObjectBase> make(const std::string& name)
{
    return Kelbo::StrongPtr<T, VManagedObjectBase>(
        static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new T(name)));
}

// A creator written by hand, as the framework's own modules have them.
class PlainCreator : public VCreatorBase {
public:
    PlainCreator(const std::string& category, const std::string& name, int priority)
        : VCreatorBase(VCreatorProperties(VCreatorCategory(category), VCreatorName(name)), priority, {}, false,
                       "TARN_API_VERSION")
    {
    }

    // An empty name falls back to the creator's own name; the context is ignored. The object is a
    // Plain, returned through the general object pointer.
    VObjectPtr create(const std::string& name, const Kelbo::Intercube&) const override
    {
        return make(name.empty() ? Name() : name);
    }
};

using PlainCreatorPtr = Kelbo::StrongPtr<PlainCreator, VManagedObjectBase>;

PlainCreatorPtr creator(const std::string& category, const std::string& name, int priority = 0)
{
    return PlainCreatorPtr(
        static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new PlainCreator(category, name, priority)));
}

// Records what it is told, in order. The tests do no more than construct one to have it hear
// announcements, and its destruction ends that.
class Listener : public VActionNotifier {
public:
    struct Heard {
        std::string what;
        // Kept for comparing identity only: these raw pointers hold nothing alive and must not be
        // followed once the object or context may be gone.
        const VObject* object;
        const Kelbo::Intercube* context;
        const void* creator;
    };
    std::vector<Heard> heard;
    std::function<void()> onCreation;

protected:
    void objectCreated(const VObjectPtr& object, const Kelbo::Intercube& context, const CreatorRef& creator) override
    {
        // Recorded before the hook runs, so the entry stands even if the hook throws or changes
        // the set of listeners.
        heard.push_back({"created", object.rawptr(), &context, creator.getReferer()});
        if (onCreation)
            onCreation();
    }
    void objectRemoved(const VObjectPtr& object) override
    {
        heard.push_back({"removed", object.rawptr(), nullptr, nullptr});
    }
};

} // namespace

TEST(VObject, TakesRequestsOnceEnabledAndWhenAnInputChangedSinceItsLastUpdate)
{
    auto object = make("Counter");
    SlotPtr slot = object->addSlot("x", 0, numberParameter("x", 1), true);
    const ParameterPtr& x = slot->getParameter();
    // Two pools, because an object remembers its last update separately for each pool.
    ValuePoolPtr pool(new ValuePool), other(new ValuePool);
    VRequest request(pool);

    EXPECT_FALSE(object->request(request, 0)) << "no requests before request processing is enabled";
    EXPECT_EQ(object->updates, 0);
    object->enableRequestProcessing();
    EXPECT_TRUE(object->request(request, 0)) << "the first request always updates";
    EXPECT_FALSE(object->request(request, 0));
    EXPECT_EQ(object->updates, 1);

    // The same value is announced again: the notification is what counts as a change, not a
    // difference in the number.
    x->notifyValueChange(x->getGlobalValue(), pool, "", {}, nullptr, nullptr);
    EXPECT_TRUE(object->request(request, 0));
    EXPECT_FALSE(object->request(request, 0));

    // A value written while the object updates counts as a change at the next request.
    x->notifyValueChange(x->getGlobalValue(), pool, "", {}, nullptr, nullptr);
    // The third update writes to x while it runs. If the object marked its inputs as seen after
    // update() instead of before, this write would be lost and the next request refused.
    object->during = [&](VRequest& r) {
        x->notifyValueChange(x->getGlobalValue(), r.getValuePool(), "", {}, nullptr, nullptr);
    };
    EXPECT_TRUE(object->request(request, 0));
    // Without clearing the hook, the fourth update would write x again and the request after it
    // could not be refused.
    object->during = nullptr;
    EXPECT_TRUE(object->request(request, 0));
    EXPECT_FALSE(object->request(request, 0));

    // A failed update is tried again.
    x->notifyValueChange(x->getGlobalValue(), pool, "", {}, nullptr, nullptr);
    object->succeed = false;
    // A false result alone does not tell a failed update from a refused request; the count does.
    // This one raises it to 5 and leaves the change pending, so the next request runs without a
    // new notification.
    EXPECT_FALSE(object->request(request, 0));
    object->succeed = true;
    EXPECT_TRUE(object->request(request, 0));
    // One first update, one after the change, two around the write made during an update, one
    // failure and its repetition: 1 + 1 + 2 + 1 + 1 = 6.
    EXPECT_EQ(object->updates, 6);

    VRequest elsewhere(other);
    EXPECT_TRUE(object->request(elsewhere, 0)) << "every pool has its own first update";

    // With no inputs nothing can change later, so the first update in a pool is also the last one
    // requests bring about.
    auto bare = make("NoInputs");
    bare->enableRequestProcessing();
    EXPECT_TRUE(bare->request(request, 0));
    EXPECT_FALSE(bare->request(request, 0));
}

TEST(VObject, IsFoundByNameWhileHeldUntilItLeavesTheNetwork)
{
    Listener listener;
    auto first = make("Linienmessung");
    auto second = make("Linienmessung");
    auto third = make("Flächenmessung");
    EXPECT_EQ(VObject::find("Linienmessung").rawptr(), second.rawptr()) << "the latest of a name";
    EXPECT_EQ(VObject::find("Flächenmessung").rawptr(), third.rawptr());
    // Names are compared exactly; the trailing space makes this another name.
    EXPECT_FALSE(VObject::find("Linienmessung "));

    // Lives on the stack and has no counted holder. A counted pointer to it could end in deleting
    // memory that was never allocated with new.
    Plain unheld("Unheld");
    EXPECT_FALSE(VObject::find("Unheld")) << "an object nobody holds is not handed out";

    second->enableRequestProcessing();
    // Leaving the network is not destruction: `second` still holds the object, but the directory
    // drops it and its request processing is switched off. The older object of the same name then
    // answers again.
    second->remove();
    EXPECT_FALSE(second->isInNetwork());
    EXPECT_FALSE(second->isRequestProcessingEnabled());
    EXPECT_EQ(VObject::find("Linienmessung").rawptr(), first.rawptr());
    second->remove();
    ASSERT_EQ(listener.heard.size(), 1u) << "removal is announced once";
    EXPECT_EQ(listener.heard[0].what, "removed");
    EXPECT_EQ(listener.heard[0].object, second.rawptr());

    std::vector<const VObject*> listed;
    for (const VObjectPtr& o : VObject::getObjects())
        listed.push_back(o.rawptr());
    EXPECT_NE(std::find(listed.begin(), listed.end(), first.rawptr()), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), second.rawptr()), listed.end());
    // The directory lists objects in the order they were made, so `first` comes before `third`
    // although another object was removed between them.
    EXPECT_LT(std::find(listed.begin(), listed.end(), first.rawptr()),
              std::find(listed.begin(), listed.end(), third.rawptr()));

    // Renamed, it is found by its new name only, in the order it was made.
    third->setName("Linienmessung");
    EXPECT_FALSE(VObject::find("Flächenmessung"));
    // `third` was made after `first`, so under the shared name it counts as the latest, regardless
    // of when it got that name.
    EXPECT_EQ(VObject::find("Linienmessung").rawptr(), third.rawptr());
    third->setName("Flächenmessung");
    EXPECT_EQ(VObject::find("Linienmessung").rawptr(), first.rawptr());

    // This was the last holder of `first`. `second` is still alive under the same name but has
    // left the network, so the lookup finds nothing.
    first.reset();
    EXPECT_FALSE(VObject::find("Linienmessung")) << "a destroyed object leaves the directory";
}

TEST(VActionNotifier, TellsTheListenersOfTheMomentInOrder)
{
    auto object = make("Remmik");
    Kelbo::Intercube context;
    Listener early;
    {
        // Made and destroyed before the announcement, which must not reach it any more.
        Listener gone;
    }
    auto late = std::make_unique<Listener>();
    std::unique_ptr<Listener> madeMeanwhile;
    // Changes the set of listeners in the middle of a round: one is added, and `late`, whose turn
    // has not come yet, is destroyed. The announcement has to skip both without touching the dead
    // one.
    early.onCreation = [&] {
        madeMeanwhile = std::make_unique<Listener>();
        late.reset();
    };
    VActionNotifier::VObjectCreation(object, context, {});
    ASSERT_EQ(early.heard.size(), 1u);
    EXPECT_EQ(early.heard[0].object, object.rawptr());
    EXPECT_EQ(early.heard[0].context, &context) << "the context is handed on as given";
    EXPECT_EQ(early.heard[0].creator, nullptr);
    EXPECT_TRUE(madeMeanwhile->heard.empty()) << "a listener made during an announcement hears the next one";

    // `early` was made before `madeMeanwhile` and is told first, so its exception leaves the call
    // before the other is reached, and the caller receives it.
    early.onCreation = [] { throw std::runtime_error("listener failed"); };
    EXPECT_THROW(VActionNotifier::VObjectCreation(object, context, {}), std::runtime_error);
    EXPECT_EQ(madeMeanwhile->heard.size(), 0u) << "a failing listener ends the announcement";
}

TEST(VCreatorProperties, KeyNameIsTheCategoryPathFollowedByTheName)
{
    struct Case {
        VCreatorProperties properties;
        const char* separator;
        std::string keyname;
    };
    // Properties may come in any order, and a later one of the same kind replaces the earlier: A,
    // x, B, y gives "B/y". Empty path parts vanish, so "/Colormaps//Topographic/" with "Hot"
    // becomes "Colormaps/Topographic/Hot". A null separator joins the parts directly, and without
    // a category the name stands alone.
    const Case cases[] = {
        {VCreatorProperties(VCreatorCategory("Utility"), VCreatorSourceFile("PolyMeasure/MeasureLine"),
                            VCreatorName("MeasureLine")),
         "/", "Utility/MeasureLine"},
        {VCreatorProperties(VCreatorName("HeightDots"), VCreatorCategory("Display")), "/", "Display/HeightDots"},
        {VCreatorProperties(VCreatorCategory("/Colormaps//Topographic/"), VCreatorName("Hot")), "/",
         "Colormaps/Topographic/Hot"},
        {VCreatorProperties(VCreatorCategory("Fiber"), VCreatorName("Grid")), ".", "Fiber.Grid"},
        {VCreatorProperties(VCreatorCategory("Fiber"), VCreatorName("Grid")), nullptr, "FiberGrid"},
        {VCreatorProperties(VCreatorCategory("A"), VCreatorName("x"), VCreatorCategory("B"), VCreatorName("y")), "/",
         "B/y"},
        {VCreatorProperties(VCreatorName("Lonely")), "/", "Lonely"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.properties.keyname(c.separator), c.keyname);

    // assign() merges into the object and can be chained. It overwrites just the kinds its
    // argument carries, so the source file given here survives both calls.
    VCreatorProperties merged(VCreatorCategory("Utility"), VCreatorSourceFile("src/Tool"));
    merged.assign(VCreatorName("Tool")).assign(VCreatorProperties());
    EXPECT_EQ(merged.keyname("/"), "Utility/Tool") << "an empty set changes nothing";
    EXPECT_EQ(merged.sourceFile(), "src/Tool");
}

TEST(VCreatorBase, ServesTheHighestPriorityCreatorSomeoneHolds)
{
    // Three creators share one key with priorities -1000, 5 and 5; a fourth has the same name
    // under a longer category path and must not compete with them.
    auto low = creator("Testing", "Tool", -1000);
    auto high = creator("Testing", "Tool", 5);
    auto equal = creator("Testing", "Tool", 5);
    auto elsewhere = creator("Testing/Deeper", "Tool");
    EXPECT_EQ(VCreatorBase::find("Testing/Tool").rawptr(), high.rawptr()) << "the earliest among equals";
    EXPECT_EQ(VCreatorBase::find("Testing/Deeper/Tool").rawptr(), elsewhere.rawptr());
    // A category by itself is no key, even though creators exist below it.
    EXPECT_FALSE(VCreatorBase::find("Testing"));
    EXPECT_EQ(high->Name(), "Tool");
    EXPECT_EQ(high->getModule(), "") << "the program's own creator";
    EXPECT_EQ(&high->getDomainType(), &typeid(VInputCreatorBase));

    // The listing follows the order of registration, not priority: `low` with -1000 comes first.
    // It covers the category itself and leaves out "Testing/Deeper".
    std::vector<const VCreatorBase*> inCategory;
    for (const CreatorPtr& c : VCreatorBase::getCreators("Testing"))
        inCategory.push_back(c.rawptr());
    EXPECT_EQ(inCategory, (std::vector<const VCreatorBase*>{low.rawptr(), high.rawptr(), equal.rawptr()}));

    high.reset();
    EXPECT_EQ(VCreatorBase::find("Testing/Tool").rawptr(), equal.rawptr()) << "a creator that goes is withdrawn";

    VObjectPtr made = VCreatorBase::createObject("Testing/Tool", "Werkzeug");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Name(), "Werkzeug");
    // The domain type is the general VObject, not the concrete class Plain that was made.
    EXPECT_EQ(&made->getDomainType(), &typeid(VObject));
    EXPECT_FALSE(VCreatorBase::createObject("Testing/Nothing", "Werkzeug"));

    // Its priority of 100 would win any comparison, and it is registered; only the lack of a
    // counted holder keeps it from being found.
    PlainCreator unheld("Testing", "Unheld", 100);
    EXPECT_TRUE(unheld.isRegistered());
    EXPECT_FALSE(VCreatorBase::find("Testing/Unheld")) << "a creator nobody holds is not handed out";
}

TEST(VCreatorBase, RefusesACreatorWithoutName)
{
    // Must exist before the creator, because registration, and with it the message, happens during
    // construction.
    CapturedLines captured(0);
    auto nameless = creator("Testing", "");
    // Construction itself succeeds; the creator is a usable object that simply never enters the
    // registry.
    EXPECT_FALSE(nameless->isRegistered());
    EXPECT_FALSE(VCreatorBase::find("Testing/"));
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_NE(captured.lines[0].second.find("without a name"), std::string::npos) << captured.lines[0].second;
    for (const auto& r : VCreatorBase::registrations())
        EXPECT_NE(r.creator.getReferer(), nameless.getReferer());
}

TEST(VCreatorBase, ChildNamesJoinTheCreatorNameAndTheGivenName)
{
    auto colormap = creator("Colormaps", "Colormap");
    EXPECT_EQ(colormap->createChildname("Geländemodell"), "Colormap\x1F"
                                                          "Geländemodell");
    // The separator stays even when the given name is empty, so the result still differs from the
    // plain creator name.
    EXPECT_EQ(VObject::makeChildname(*colormap, ""), "Colormap\x1F");
    auto parent = make("Flächenmessung");
    // The parent's name serves as the given name; the accept info does not show in the result. The
    // literal is split after \x1F because a hex escape takes every hex digit that follows and
    // would swallow the F of "Flächenmessung".
    EXPECT_EQ(colormap->createChildname(VObjectRef(parent), AcceptInfoPtr(new VAcceptInfo("grid", "VisibleGrid"))),
              "Colormap\x1F"
              "Flächenmessung");
    // Without a creator there is nothing to put in front, and the result is empty rather than the
    // bare name.
    EXPECT_EQ(VObject::createChildname("Flächenmessung"), "");
    EXPECT_TRUE(VObject::accept(parent).empty());
    EXPECT_TRUE(colormap->accept(parent).empty());
}

TEST(VCreatorBase, DeleteAllInstancesDestroysExactlyThatClassWhateverHoldsIt)
{
    auto tools = creator("Testing", "Plain");
    auto a = make("a");
    auto aAgain = a;
    auto b = make("b");
    auto other = make<Other>("other");
    // A weak reference, to show that observers learn of the destruction as well as the strong
    // holders `a`, `aAgain` and `b`.
    VObjectRef watched(b);
    CapturedLines captured(0);
    Plain onTheStack("stack");

    // The class to clear is given by the argument; `tools` merely provides the method. The match
    // is on the exact dynamic type, which spares Other although it derives from Plain.
    tools->deleteAllInstances(typeid(Plain));
    EXPECT_FALSE(a.valid());
    EXPECT_FALSE(aAgain.valid()) << "every holder sees the object dead";
    EXPECT_FALSE(watched.valid());
    EXPECT_TRUE(other.valid()) << "a derived class is another class";
    EXPECT_EQ(onTheStack.Name(), "stack") << "an object held by no reference is left alone";
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_NE(captured.lines[0].second.find("\"stack\""), std::string::npos) << captured.lines[0].second;

    // An object whose last rites remove its own class is destroyed once.
    auto dying = make<Dying>("dying");
    auto next = make<Dying>("next");
    int rites = 0;
    // Starts a sweep over the class while one of its objects is already being destroyed. The sweep
    // must pass over `dying` itself, or its last rites would run again and `rites` would exceed 1.
    dying->lastRites = [&] {
        ++rites;
        tools->deleteAllInstances(typeid(Dying));
    };
    dying.reset();
    EXPECT_EQ(rites, 1);
    EXPECT_FALSE(next.valid()) << "the others of the class go";
}

TEST(VCreationPreferences, AreReadFromTheNamesOfAText)
{
    // A word without an equals sign is present with an empty value, so has() is needed to tell it
    // from an absent one. Case matters.
    const VCreationPreferences importance("ImportanceLevel");
    EXPECT_TRUE(importance.has("ImportanceLevel"));
    EXPECT_EQ(importance.get("ImportanceLevel"), "");
    EXPECT_FALSE(importance.has("importancelevel"));

    // Words are split at blanks and then at the equals sign: "level=2" gives the value "2",
    // "empty=" an empty value, and "=lost" is dropped because it has no name.
    const VCreationPreferences several("  ImportanceLevel level=2 =lost empty=  ");
    EXPECT_TRUE(several.has("ImportanceLevel"));
    EXPECT_EQ(several.get("level"), "2");
    EXPECT_TRUE(several.has("empty"));
    EXPECT_FALSE(several.has(""));
    EXPECT_FALSE(VCreationPreferences("").has(""));
}
