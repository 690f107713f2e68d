#pragma once
// A network for the interpreter's tests: objects of the creator "Test/Object" with inputs of the
// common value types, an input whose name holds a blank and a dot, and an output; two of them, "A"
// and "B", made fresh for every test.
#include <Scrivel/Scrivel.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Kravo/VAction.hpp>
#include <objectmodel/VCreator.hpp>
#include <Driftel/VNetwork.hpp>
#include <Driftel/Vprintf.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace scriveltest {

using namespace Wizt;
using ActionPtr = Kelbo::StrongPtr<VAction, VAction>;

class Object : public VObject {
public:
    Object(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), flag(this, "flag", false, 0), number(this, "number", 1.0, 0),
          text(this, "text", std::string(), 0), action(this, "action", ActionPtr(), 0),
          state(this, "qTarn First SplitViewer.state", 0.0, 0), out(this, "out", 2.0, CreationPreferencesPtr())
    {
    }

    bool update(VRequest&, double) override
    {
        ++updates;
        return true;
    }

    TypedSlot<bool> flag;
    TypedSlot<double> number;
    TypedSlot<std::string> text;
    TypedSlot<ActionPtr> action;
    TypedSlot<double> state;
    VOutput<double> out;
    int updates = 0;
};

template <class T> T valueOf(const ValueBasePtr& value)
{
    const auto* typed = dynamic_cast<const VValue<T>*>(value.rawptr());
    EXPECT_TRUE(typed) << "a value of another type";
    return typed ? typed->value : T();
}

template <class T> T globalOf(const VObjectPtr& object, const std::string& slot)
{
    const SlotPtr s = object ? object->getSlot(slot) : SlotPtr();
    EXPECT_TRUE(s) << "no slot " << slot;
    return s ? valueOf<T>(s->getParameter()->getGlobalValue()) : T();
}

// The creator and the value and slot creators the scripts of the tests name.
inline void registerTestTypes()
{
    static VCreatorHolder creator =
        VCreatorHolder::make<Object>(VCreatorProperties(VCreatorCategory("Test"), VCreatorName("Object")), 0);
    registerSlotCreators<bool, double, std::string, ActionPtr>();
    registerValueCreators<bool, double, int, std::string>();
}

class ScrivelTest : public ::testing::Test {
public:
    void SetUp() override
    {
        registerTestTypes();
        A = VCreatorBase::createObject("Test/Object", "A");
        B = VCreatorBase::createObject("Test/Object", "B");
        VNetwork::keep(A);
        VNetwork::keep(B);
    }
    void TearDown() override
    {
        A.reset();
        B.reset();
        VNetwork::releaseAll();
    }

    bool run(const std::string& statement, const std::string& script = "test.vis", std::uint64_t number = 1)
    {
        const Kelbo::StrongPtr<ScrivelParser, Kelbo::InterfaceBase> parser(
            new ScrivelParser(script, statement, number, sharedText, sharedMap));
        return parser->exec();
    }

    static Object& object(const VObjectPtr& p) { return dynamic_cast<Object&>(*p.rawptr()); }

    VObjectPtr A, B;
    std::string sharedText;
    std::map<std::string, std::string> sharedMap;
};

} // namespace scriveltest
