// Object creators: making objects by name and announcing them, child names and inputs, and the
// module-level holder that destroys its creator by force.
#include "CreatorTestObjects.hpp"

#include <Kelbo/Diagnostics.hpp>
#include <Driftel/VActionNotifier.hpp>
#include <objectmodel/VCreator.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Wizt;

namespace {

// Category and name joined by a slash form the key a creator is registered under, so
// toolProperties("MeasureLine") gives "Utility/MeasureLine", the key the tests hand to find() and
// createObject().
VCreatorProperties toolProperties(const std::string& name)
{
    return VCreatorProperties(VCreatorCategory("Utility"), VCreatorSourceFile("objectmodel/tests/CreatorTests"),
                              VCreatorName(name));
}

// Keeps only level 100 lines that begin with "VCreator", so the tests can compare the complete
// list exactly without being disturbed by other captured output.
std::vector<std::string> linesOf(const VprintfCapture& captured)
{
    std::vector<std::string> lines;
    for (const auto& [level, line] : captured.lines)
        if (level == 100 && line.rfind("VCreator", 0) == 0)
            lines.push_back(line);
    return lines;
}

// Reads the list of registrations instead of calling find(), so the tests can check the entry
// itself separately from whether a creator is still handed out for the key.
bool isRegistered(const std::string& keyname)
{
    const auto all = VCreatorBase::registrations();
    return std::any_of(all.begin(), all.end(), [&](const auto& r) { return r.keyname == keyname; });
}

// What the announcement saw of the new object.
class Witness : public VActionNotifier {
public:
    // Holds plain pointers and copied numbers on purpose: a strong pointer kept here would raise
    // the count under test and keep the object alive after a failed creation. The pointers serve
    // for comparison only.
    struct Seen {
        const VObject* object;
        const void* creator;
        const void* objectsCreator;
        bool processing;
        int32_t strong;
        const Kelbo::Intercube* context;
    };
    std::vector<Seen> seen;
    bool fail = false;

protected:
    // A Witness hears of new objects merely by existing; no test registers it.
    void objectCreated(const VObjectPtr& object, const Kelbo::Intercube& context, const CreatorRef& creator) override
    {
        // The object arrives by const reference, so strong_count() is not raised by this call and
        // should be 1. The context is stored by address, which lets the test tell the caller's own
        // Intercube from a copy.
        seen.push_back({object.rawptr(), creator.getReferer(), object->getCreator().getReferer(),
                        object->isRequestProcessingEnabled(), object.strong_count(), &context});
        // Throws only after recording, so a test can still prove that the announcement took place.
        if (fail)
            throw std::runtime_error("listener failed");
    }
};

// A class with rules of its own for child names and inputs.
class Picky : public Gauge {
public:
    using Gauge::Gauge;
    // Only "mine" gets a name from the class. For another name the creator falls back to the
    // default form, so "yours" becomes "Picky\x1Fyours".
    static std::string createChildname(const std::string& name) { return name == "mine" ? "Picky child" : ""; }
    // Dereferences the object without a check, so it relies on the creator to filter out empty and
    // dying objects before asking the class.
    static AcceptList accept(const VObjectPtr& object)
    {
        ++asked;
        return AcceptList{AcceptInfoPtr(new VAcceptInfo("grid", object->Name()))};
    }
    // Static because accept() is called without an instance. It keeps counting across calls, so a
    // test must set it to 0 before it relies on the number.
    static inline int asked = 0;
};

// Runs a test's code in the middle of an object's destruction. The hook is called while the object
// is still a whole Dying, since neither the override nor lastRites could be used once its
// destructor had finished.
class Dying : public Gauge {
public:
    using Gauge::Gauge;
    void extremeUnction() override
    {
        // Calling an empty std::function throws, so an object without a hook has to skip the call.
        if (lastRites)
            lastRites(*this);
    }
    std::function<void(Dying&)> lastRites;
};

} // namespace

TEST(VCreator, WritesItsKeyNameWhenMadeAndFlushesStandardOutput)
{
    // The capture must exist before the creator, because the line is written during construction.
    VprintfCapture captured;
    VCreatorHolder line = VCreatorHolder::make<LineGauge>(toolProperties("MeasureLine"), -1000);
    EXPECT_EQ(linesOf(captured), std::vector<std::string>{"VCreator::VCreator(Utility/MeasureLine,-1000)\n"});
    EXPECT_EQ(line->getPriority(), -1000);
    EXPECT_FALSE(line->getCreationPreferences());
    EXPECT_FALSE(line->getFlag());
    EXPECT_EQ(line->getVersionKey(), "TARN_API_VERSION");
    EXPECT_EQ(line->sourceFile(), "objectmodel/tests/CreatorTests");
    EXPECT_EQ(line->Name(), "MeasureLine");
    EXPECT_EQ(&line->getDomainType(), &typeid(VInputCreatorBase));
    // The holder has the only strong reference; being registered adds none.
    EXPECT_EQ(line.strong_count(), 1);
}

TEST(VCreator, CreatesByNameAndAnnouncesTheFinishedObject)
{
    VCreatorHolder creator = VCreatorHolder::make<LineGauge>(toolProperties("MeasureLine"), -1000);
    ASSERT_EQ(VCreatorBase::find("Utility/MeasureLine").rawptr(), creator.rawptr());
    struct Case {
        std::string given;
        std::string objectName;
    };
    for (const Case& c : {Case{"Linienmessung", "Linienmessung"}, Case{"", "MeasureLine"}}) {
        // Declared inside the loop, so each case starts with an empty record and the previous
        // listener is gone.
        Witness witness;
        Kelbo::Intercube context;
        VprintfCapture captured;
        VObjectPtr object = creator->create(c.given, context);
        EXPECT_EQ(linesOf(captured),
                  (std::vector<std::string>{"VCreator::create(" + c.given + ")\n",
                                            "VCreator::create(" + c.given + ") got derived object\n"}));
        ASSERT_TRUE(object);
        EXPECT_EQ(object->Name(), c.objectName);
        EXPECT_EQ(object.strong_count(), 1) << "the caller holds the only strong reference";
        EXPECT_TRUE(dynamic_cast<LineGauge*>(object.rawptr()));
        EXPECT_EQ(object->getOrder(), 399998);
        EXPECT_EQ(object->getCreator().getReferer(), creator.getReferer());
        EXPECT_TRUE(object->isRequestProcessingEnabled());
        EXPECT_EQ(&object->getDomainType(), &typeid(VObject));

        ASSERT_EQ(witness.seen.size(), 1u);
        const Witness::Seen& seen = witness.seen[0];
        EXPECT_EQ(seen.object, object.rawptr());
        EXPECT_EQ(seen.creator, creator.getReferer());
        EXPECT_EQ(seen.objectsCreator, creator.getReferer()) << "the creator is set before the announcement";
        EXPECT_TRUE(seen.processing) << "request processing is enabled before the announcement";
        EXPECT_EQ(seen.strong, 1);
        EXPECT_EQ(seen.context, &context);
    }
    EXPECT_EQ(creator.strong_count(), 1) << "objects do not keep their creator";
}

TEST(VCreator, AFailedCreationLeavesNothingBehind)
{
    VCreatorHolder creator = VCreatorHolder::make<LineGauge>(toolProperties("MeasureLine"), -1000);
    Witness witness;
    // These baselines are taken once the creator and the witness exist, so the later comparison
    // covers only what the two failed creations leave.
    const int alive = Gauge::alive;
    const int32_t blocks = Kelbo::RefererObjects;
    const int32_t counted = Kelbo::CheckRefcountedObjects;

    // This failure comes from inside the constructor, before ++alive. ~Gauge does not run for an
    // object whose constructor threw, so the count stays balanced.
    EXPECT_THROW(creator->create("explode", Kelbo::Intercube()), std::runtime_error);
    EXPECT_TRUE(witness.seen.empty()) << "nothing is announced";

    // Here the object is finished and counted when the listener throws. The exception leaves
    // create(), the only strong reference is dropped on the way, and ~Gauge takes the count back.
    witness.fail = true;
    EXPECT_THROW(creator->create("Linienmessung", Kelbo::Intercube()), std::runtime_error);
    EXPECT_EQ(witness.seen.size(), 1u);
    EXPECT_FALSE(VObject::find("Linienmessung")) << "the object goes with its only reference";

    EXPECT_EQ(Gauge::alive, alive);
    EXPECT_EQ(Kelbo::RefererObjects, blocks);
    EXPECT_EQ(Kelbo::CheckRefcountedObjects, counted);
}

TEST(VCreator, ChildNamesAndInputsFollowTheClassRules)
{
    VCreatorHolder plain = VCreatorHolder::make<LineGauge>(toolProperties("MeasureLine"), -1000);
    VCreatorHolder picky = VCreatorHolder::make<Picky>(toolProperties("Picky"), 0);
    EXPECT_EQ(plain->createChildname("Flächenmessung"), VObject::makeChildname(*plain, "Flächenmessung"));
    // The literal is split because F is a hexadecimal digit: written in one piece, the escape
    // would read on into "Flächenmessung". "yours" below needs no split, as y is no such digit.
    EXPECT_EQ(plain->createChildname("Flächenmessung"), "MeasureLine\x1F"
                                                        "Flächenmessung");
    EXPECT_EQ(picky->createChildname("mine"), "Picky child");
    EXPECT_EQ(picky->createChildname("yours"), "Picky\x1Fyours");

    VObjectPtr grid = plain->create("Gitter", Kelbo::Intercube());
    EXPECT_TRUE(plain->accept(grid).empty()) << "the class's default answer";
    const AcceptList infos = picky->accept(grid);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos.front()->output, "Gitter");

    Picky::asked = 0;
    EXPECT_TRUE(picky->accept(VObjectPtr()).empty());
    VObjectPtr gone = plain->create("gone", Kelbo::Intercube());
    VObjectRef dead(gone);
    gone.reset();
    EXPECT_TRUE(picky->accept(VObjectPtr(dead)).empty());

    // An object that is being destroyed is not offered to the class either.
    VCreatorHolder dyingCreator = VCreatorHolder::make<Dying>(toolProperties("Dying"), 0);
    VObjectPtr dying = dyingCreator->create("dying", Kelbo::Intercube());
    // A value accept() cannot give here, so the 0 expected below also proves that the hook ran.
    std::size_t whileDying = 99;
    static_cast<Dying&>(*dying).lastRites = [&](Dying& self) {
        whileDying =
            picky->accept(VObjectPtr(VObjectRef(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(&self))))
                .size();
    };
    // Drops the last reference and runs the hook before returning, while the locals it captured by
    // reference still exist.
    dying.reset();
    EXPECT_EQ(whileDying, 0u);
    EXPECT_EQ(Picky::asked, 0) << "the class is not asked about empty or dying objects";
}

TEST(VCreatorHolder, DestroysItsCreatorByForceAndItsObjectsBeforeWithdrawingIt)
{
    // Kept in a unique_ptr so that the holder can be destroyed in the middle of the test.
    std::unique_ptr<VCreatorHolder> holder(
        new VCreatorHolder(VCreatorHolder::make<LineGauge>(toolProperties("MeasureLine"), -1000)));
    VCreatorHolder others = VCreatorHolder::make<PolygonGauge>(toolProperties("MeasurePolygon"), -1000);
    CreatorPtr elsewhere = VCreatorBase::find("Utility/MeasureLine");
    CreatorRef watched(elsewhere);
    // The two are the holder and `elsewhere`; the CreatorRef does not count.
    ASSERT_EQ(elsewhere.strong_count(), 2);
    VObjectPtr first = elsewhere->create("first", Kelbo::Intercube());
    VObjectPtr second = VCreatorBase::createObject("Utility/MeasureLine", "second");
    VObjectPtr polygon = others->create("polygon", Kelbo::Intercube());

    std::vector<bool> registeredWhileDestroyed;
    // The hook is static and shared by every Gauge in this file, so a polygon destroyed by mistake
    // would add a third entry to the list.
    Gauge::onDestruction = [&](const Gauge&) {
        registeredWhileDestroyed.push_back(isRegistered("Utility/MeasureLine"));
    };
    holder.reset();
    // Must be cleared before the test ends: `polygon` is destroyed after the vector, and its
    // destructor would otherwise write into a vector that no longer exists.
    Gauge::onDestruction = nullptr;

    EXPECT_EQ(registeredWhileDestroyed, (std::vector<bool>{true, true}))
        << "objects go before the creator is withdrawn";
    EXPECT_FALSE(elsewhere.valid()) << "other references see the creator dead";
    EXPECT_FALSE(elsewhere);
    EXPECT_FALSE(watched.valid());
    EXPECT_FALSE(first.valid());
    EXPECT_FALSE(second.valid());
    EXPECT_TRUE(polygon.valid()) << "objects of other classes stay";
    EXPECT_FALSE(isRegistered("Utility/MeasureLine"));
    EXPECT_FALSE(VCreatorBase::find("Utility/MeasureLine"));
}
