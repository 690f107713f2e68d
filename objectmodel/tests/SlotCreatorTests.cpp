// Slot creators: made once per type and module, slots from text, and a real module that brings
// its own creators when loaded and takes them away when unloaded.
#include "SlotTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>

using namespace slottest;

namespace {
// Runs as a namespace-scope initialiser, before the tests start. The && registers the value
// creators only once the slot creators reported success, so a single flag answers for both.
// std::string is left out here, while the module below brings it.
const bool registered = registerSlotCreators<bool, double, Fiber::GridSelector, Fiber::BundlePtr>() &&
                        registerValueCreators<double, bool>();

// Value creators are counted by comparing type names over the whole registration list. A name
// nobody registered gives 0, so the module test can compare plain differences.
std::size_t valueCreatorsOf(const std::string& typeName)
{
    const auto all = VValueCreator::registrations();
    return std::size_t(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.typeName == typeName; }));
}

// Reads the parameter's global value, never a pool's local one. valueOf gives T() when the type
// does not fit, so a true from a bool slot proves both type and value.
template <class T> T slotValue(const SlotPtr& slot)
{
    return valueOf<T>(slot->getParameter()->getGlobalValue());
}
} // namespace

TEST(SlotCreator, IsRegisteredOncePerTypeWhileTheProgramLoads)
{
    ASSERT_TRUE(registered);
    EXPECT_TRUE(TypedSlot<bool>::isCreatorRegistered);
    EXPECT_TRUE(TypedSlot<Fiber::BundlePtr>::isCreatorRegistered);
    const std::size_t count = TypedSlotCreator::registrationCount(typeid(bool));
    EXPECT_EQ(count, 1u);
    // Registering again must report success and still add nothing: the count stays at the 1 found
    // above.
    EXPECT_TRUE(TypedSlot<bool>::SlotCreator::registerCreator());
    EXPECT_TRUE(TypedSlot<bool>::SlotCreator::registerCreator());
    EXPECT_EQ(TypedSlotCreator::registrationCount(typeid(bool)), count);
    // The lookup works by type_info and returns the base class. The cast shows that the answer is
    // this program's own creator class for bool.
    EXPECT_TRUE(dynamic_cast<const TypedSlot<bool>::SlotCreator*>(
        TypedSlotCreator::findTypedSlotCreator(typeid(bool)).rawptr()));
}

TEST(SlotCreator, MakesTheSlotWhateverTheTextGave)
{
    // Each case gives the text, whether it should be read, and how the resulting value prints.
    // Unreadable text still yields a slot: "True" sets ok to false and leaves a bool that prints
    // "false", and "wide" leaves a double that prints "0".
    struct Case {
        const std::type_info& type;
        std::string text;
        bool ok;
        std::string valueText;
    };
    const Case cases[] = {
        {typeid(bool), "true", true, "true"},
        {typeid(bool), "false", true, "false"},
        {typeid(bool), "True", false, "false"},
        {typeid(bool), " true", false, "false"},
        {typeid(bool), "1", false, "false"},
        {typeid(double), "2.5", true, "2.5"},
        {typeid(double), "wide", false, "0"},
        {typeid(Fiber::GridSelector), "myGrid", true, "myGrid"},
        {typeid(Fiber::GridSelector), "", true, ""},
        {typeid(Fiber::BundlePtr), "", false, "(null)"},
        {typeid(Fiber::BundlePtr), "<Bundle>1</Bundle>", false, "(null)"},
    };
    CreationPreferencesPtr prefs(new VCreationPreferences);
    for (const Case& c : cases) {
        ObjectPtr object = newObject();
        // Starts as the opposite of the expected result, so a createSlot that never writes ok
        // fails in each case.
        bool ok = !c.ok;
        SlotPtr slot = TypedSlotCreator::createSlot(c.type, object.rawptr(), "input", c.text, ok, prefs, 2);
        ASSERT_TRUE(slot) << c.text;
        EXPECT_EQ(ok, c.ok) << c.type.name() << " from '" << c.text << "'";
        EXPECT_EQ(slot->getParameter()->getGlobalValue()->getType(), c.type);
        // Only the first valueText.size() characters are compared, so "myGrid" also accepts a text
        // that goes on after the grid name.
        EXPECT_EQ(slot->getParameter()->getGlobalValue()->Text().substr(0, c.valueText.size()), c.valueText) << c.text;
        // The container must have recorded the slot under its name, and it has to be the same
        // slot, not an equal one.
        EXPECT_EQ(object->getSlot("input"), slot);
        EXPECT_EQ(slot->getExpertLevel(), 2);
        EXPECT_EQ(slot->getParameter()->getCreationPreferences(), prefs);
        EXPECT_EQ(slot->getFlags() & VSlot::Unclaimed, 0);
    }
    ObjectPtr object = newObject();
    bool ok = false;
    SlotPtr slot = TypedSlotCreator::createSlot(typeid(bool), object.rawptr(), "on", "true", ok, {}, 0);
    // The table compares printed text; here the stored bool itself is read back.
    EXPECT_TRUE(slotValue<bool>(slot));
}

TEST(SlotCreator, WithoutContainerGivesNoSlot)
{
    bool ok = false;
    EXPECT_FALSE(TypedSlotCreator::createSlot(typeid(double), nullptr, "x", "1.5", ok, {}, 0));
    // Reading the text does not depend on the container: ok turns from false to true for "1.5"
    // although no slot is returned.
    EXPECT_TRUE(ok) << "the text was still read";
}

namespace {
// Keeps type names as its own strings instead of type_info references, so the log can still be
// read after the module that owned a type_info has been unloaded.
struct RegistrationLog : SlotCreatorObserver {
    std::vector<std::string> registered, unregistered;
    void onRegister(const std::type_info& type, const TypedSlotCreatorRef&) override
    {
        registered.push_back(Kelbo::Typename(type));
    }
    void onUnregister(const std::type_info& type, const TypedSlotCreatorRef&) override
    {
        unregistered.push_back(Kelbo::Typename(type));
    }
};
} // namespace

TEST(SlotModule, BringsItsOwnCreatorsAndTakesThemAwayWhenUnloaded)
{
    const std::string stringName = Kelbo::Typename(typeid(std::string));
    // The program's own registrations are already in these counts, so the test checks differences:
    // plus one while the module is loaded, and back to these numbers afterwards.
    const std::size_t boolSlots = TypedSlotCreator::registrationCount(typeid(bool));
    const std::size_t stringSlots = TypedSlotCreator::registrationCount(typeid(std::string));
    const std::size_t boolValues = valueCreatorsOf("bool");
    const std::size_t stringValues = valueCreatorsOf(stringName);
    const auto exeBoolCreator = TypedSlotCreator::findTypedSlotCreator(typeid(bool));

    RegistrationLog log;
    // Must be installed before dlopen, because the module registers from a namespace-scope
    // initialiser that runs inside that call.
    SlotCreatorObserver* previous = setSlotCreatorObserver(&log);
    // RTLD_NOW resolves undefined symbols during the load instead of at first use. RTLD_LOCAL
    // keeps the module's symbols out of the resolution of libraries loaded later.
    void* module = dlopen(QTARN_SLOT_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // Compared unsorted: registration follows the order of the module's template arguments.
    EXPECT_EQ(log.registered, (std::vector<std::string>{"bool", "double", stringName}));

    // Its own flags, its own creators: a second registration of the shared types.
    auto flag = reinterpret_cast<const bool* (*)(const char*)>(dlsym(module, "slotTestModuleFlag"));
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(flag("bool"), nullptr);
    EXPECT_TRUE(*flag("bool"));
    // Different addresses mean that module and program each hold their own copy of the static
    // flag, which is why the shared types get registered a second time.
    EXPECT_NE(flag("bool"), &TypedSlot<bool>::isCreatorRegistered);
    EXPECT_EQ(TypedSlotCreator::registrationCount(typeid(bool)), boolSlots + 1);
    EXPECT_EQ(TypedSlotCreator::registrationCount(typeid(std::string)), stringSlots + 1);
    EXPECT_EQ(valueCreatorsOf("bool"), boolValues + 1);
    EXPECT_EQ(valueCreatorsOf(stringName), stringValues + 1);
    EXPECT_EQ(TypedSlotCreator::findTypedSlotCreator(typeid(bool)), exeBoolCreator) << "the earlier one answers";

    {
        // A slot of a type only the module knows, made by the module's creator.
        ObjectPtr object = newObject();
        bool ok = false;
        // The text has a character outside ASCII, which must come back from Text() unchanged.
        SlotPtr label = TypedSlotCreator::createSlot(typeid(std::string), object.rawptr(), "label", "Höhe", ok, {}, 0);
        ASSERT_TRUE(label);
        EXPECT_TRUE(ok);
        EXPECT_EQ(label->getParameter()->getGlobalValue()->Text(), "Höhe");
    } // everything the module made is gone before it is unloaded

    // Unloading runs the module's static destructors, and these take its creators out of the
    // registry. The observer stays installed until after this call so that it sees them go.
    ASSERT_EQ(dlclose(module), 0);
    // The log is a local variable, so it has to be detached before the test ends.
    setSlotCreatorObserver(previous);
    // The order of destruction is not part of the check, so both lists are sorted before they are
    // compared.
    std::sort(log.unregistered.begin(), log.unregistered.end());
    std::vector<std::string> expected{"bool", "double", stringName};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(log.unregistered, expected) << "unloading destroyed the module's creators";
    EXPECT_EQ(TypedSlotCreator::registrationCount(typeid(bool)), boolSlots);
    EXPECT_EQ(TypedSlotCreator::registrationCount(typeid(std::string)), stringSlots);
    EXPECT_EQ(valueCreatorsOf("bool"), boolValues);
    EXPECT_EQ(valueCreatorsOf(stringName), stringValues);

    // The program's own creator of the shared type is still there and works.
    ObjectPtr object = newObject();
    bool ok = false;
    // With the module gone, the lookup must still reach a creator whose code is in the program.
    SlotPtr on = TypedSlotCreator::createSlot(typeid(bool), object.rawptr(), "on", "true", ok, {}, 0);
    ASSERT_TRUE(on);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(slotValue<bool>(on));
}
