#pragma once
// A maker of states per value pool that counts the states it made, for the state tests.
#include <Driftel/StatusIndicator.hpp>
#include <Driftel/VConnectable.hpp>
#include <Driftel/VSaveable.hpp>
#include <Driftel/VStateCreator.hpp>

#include <atomic>

namespace networktest {

using namespace Wizt;

class Counted : public VStateCreatorBase::State {
public:
    int serial = 0;
};

class StateMaker : public VConnectable, public VStateCreatorBase, public VSaveable, public StatusIndicator {
public:
    mutable std::atomic<int> made{0};
    bool refuse = false;

protected:
    StatePtr newState() const override
    {
        if (refuse)
            return StatePtr();
        auto* s = new Counted;
        s->serial = ++made;
        return StatePtr(s);
    }
};
using MakerPtr = Kelbo::StrongPtr<StateMaker, VManagedObjectBase>;

inline MakerPtr newMaker()
{
    return MakerPtr(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new StateMaker));
}

} // namespace networktest
