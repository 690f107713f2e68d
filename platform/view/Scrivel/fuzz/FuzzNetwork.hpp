#pragma once
// A small network for the fuzz targets: a creator "Fuzz/Object" whose objects have inputs of the
// common value types and an output, two such objects "A" and "B" per input, and Vprintf silenced.
#include <Scrivel/Scrivel.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Kravo/VAction.hpp>
#include <objectmodel/VCreator.hpp>
#include <Driftel/VNetwork.hpp>
#include <Driftel/Vprintf.hpp>

#include <memory>

namespace scrivelfuzz {

using namespace Wizt;

class Object : public VObject {
public:
    Object(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), flag(this, "flag", false, 0), number(this, "number", 1.0, 0),
          text(this, "text", std::string(), 0), action(this, "action", Kelbo::StrongPtr<VAction, VAction>(), 0),
          out(this, "out", 2.0, CreationPreferencesPtr())
    {
    }

    TypedSlot<bool> flag;
    TypedSlot<double> number;
    TypedSlot<std::string> text;
    TypedSlot<Kelbo::StrongPtr<VAction, VAction>> action;
    VOutput<double> out;
};

inline void setUpOnce()
{
    static const bool done = [] {
        setVprintfSink([](int, const std::string&) {});
        static VCreatorHolder creator =
            VCreatorHolder::make<Object>(VCreatorProperties(VCreatorCategory("Fuzz"), VCreatorName("Object")), 0);
        registerSlotCreators<bool, double, std::string, Kelbo::StrongPtr<VAction, VAction>>();
        registerValueCreators<bool, double, int, std::string>();
        return true;
    }();
    (void)done;
}

// The objects every input starts with, let go afterwards.
struct Round {
    Round()
    {
        setUpOnce();
        VNetwork::keep(VCreatorBase::createObject("Fuzz/Object", "A"));
        VNetwork::keep(VCreatorBase::createObject("Fuzz/Object", "B"));
    }
    ~Round() { VNetwork::releaseAll(); }
};

} // namespace scrivelfuzz
