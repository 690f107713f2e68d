// The registry of slot creators: every module's registration kept, each withdrawn on its own.
#include "NetworkTestSupport.hpp"

#include <Driftel/TypedSlotCreator.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace networktest;

namespace {
// Serves only as a key through typeid. Being local to these tests, it starts without any
// registered creator, so the counts can be exact.
struct Probe {};

// Makes number inputs; `mark` tells which creator made a slot.
class NumberSlotCreator : public TypedSlotCreator {
public:
    explicit NumberSlotCreator(double mark) : mark(mark)
    {
        // Registers itself while still under construction. If the registry refuses by throwing,
        // the destructor does not run, so nothing here would withdraw an entry left behind.
        registerTypedSlotCreator(typeid(Probe), TypedSlotCreatorRef(this));
    }
    // Withdraws by type and by its own reference together, which leaves other creators of the same
    // type registered.
    ~NumberSlotCreator() override { unregisterTypedSlotCreator(typeid(Probe), TypedSlotCreatorRef(this)); }

    SlotPtr newSlot(VSlotContainer* container, const std::string& name, const std::string& text, bool& ok,
                    const CreationPreferencesPtr&, int expertLevel) const override
    {
        // Reports whether there was a text to read, but the slot is made either way and the text
        // is not parsed.
        ok = !text.empty();
        // The mark becomes the input's value, so reading the slot reveals which creator made it.
        return VSlotGlobals::addParameter(container, name, expertLevel, numberParameter(name, mark), true);
    }
    double mark;
};

using NumberCreatorPtr = Kelbo::StrongPtr<NumberSlotCreator, TypedSlotCreator>;
} // namespace

TEST(TypedSlotCreatorRegistry, KeepsEveryRegistrationAndRemovesOnlyTheLeavingOne)
{
    ObjectPtr object = newObject();
    bool ok = true;
    // `ok` starts as true, so finding it false afterwards proves that the call without a creator
    // wrote it.
    EXPECT_FALSE(TypedSlotCreator::createSlot(typeid(Probe), object.rawptr(), "x", "1", ok, {}, 0));
    EXPECT_FALSE(ok);

    NumberCreatorPtr first(new NumberSlotCreator(1));
    NumberCreatorPtr second(new NumberSlotCreator(2));
    EXPECT_EQ(TypedSlotCreator::registrationCount(typeid(Probe)), 2u);
    // Among several creators of one type, the earliest registration answers.
    EXPECT_EQ(TypedSlotCreator::findTypedSlotCreator(typeid(Probe)).rawptr(), first.rawptr());

    first.reset();
    EXPECT_EQ(TypedSlotCreator::registrationCount(typeid(Probe)), 1u);
    SlotPtr slot = TypedSlotCreator::createSlot(typeid(Probe), object.rawptr(), "x", "1", ok, {}, 0);
    ASSERT_TRUE(slot);
    EXPECT_TRUE(ok);
    EXPECT_EQ(numberOf(slot->getParameter()->getGlobalValue()), 2) << "the remaining creator made it";
    // The slot is not just returned but also added to the container under the given name.
    EXPECT_EQ(object->getSlot("x"), slot);

    second.reset();
    EXPECT_EQ(TypedSlotCreator::registrationCount(typeid(Probe)), 0u);
}

TEST(TypedSlotCreatorRegistry, ObserverSeesRegistrationsAndMayRefuseThem)
{
    struct Refusing : SlotCreatorObserver {
        int registered = 0, unregistered = 0;
        bool refuse = false;
        void onRegister(const std::type_info& type, const TypedSlotCreatorRef&) override
        {
            // Refuses before counting, so `registered` covers accepted registrations only.
            if (refuse)
                throw std::runtime_error("refused");
            registered += type == typeid(Probe);
        }
        void onUnregister(const std::type_info& type, const TypedSlotCreatorRef&) override
        {
            unregistered += type == typeid(Probe);
        }
    } observer;
    // The observer is shared by the whole registry and this one lives on the stack, so the
    // previous one is put back before the test ends.
    SlotCreatorObserver* previous = setSlotCreatorObserver(&observer);
    {
        NumberCreatorPtr creator(new NumberSlotCreator(1));
        EXPECT_EQ(observer.registered, 1);
    }
    EXPECT_EQ(observer.unregistered, 1);

    observer.refuse = true;
    // The exception leaves the constructor, so no creator comes into being; the count of 0 below
    // shows that no entry to a dead object stays either.
    EXPECT_THROW(NumberCreatorPtr(new NumberSlotCreator(1)), std::runtime_error);
    EXPECT_EQ(TypedSlotCreator::registrationCount(typeid(Probe)), 0u);
    setSlotCreatorObserver(previous);
}

TEST(TypedSlotCreatorRegistry, RefusesAnEmptyReference)
{
    EXPECT_THROW(TypedSlotCreator::registerTypedSlotCreator(typeid(Probe), TypedSlotCreatorRef()),
                 std::invalid_argument);
    // Withdrawing an empty reference is a silent no-op, while registering one is an error.
    EXPECT_NO_THROW(TypedSlotCreator::unregisterTypedSlotCreator(typeid(Probe), TypedSlotCreatorRef()));
}
