#pragma once
// State per context: an object that draws or interacts in several viewers keeps what belongs to
// one viewer (its value pool) in a state of its own, made when that pool first asks for it.
#include <Kelbo/Ageable.hpp>
#include <Kelbo/Interface.hpp>
#include <Driftel/VManagedObject.hpp>
#include <Driftel/ValuePool.hpp>

#include <cstddef>
#include <map>
#include <mutex>

namespace Wizt {

class QTARN_API VStateCreatorBase : public virtual VManagedObjectBase {
public:
    // What an object keeps for one pool. Its age starts at the current value of the global clock.
    class QTARN_API State : public Kelbo::ReferenceBase<State>, public Kelbo::Intercube, public Kelbo::Ageable {
    public:
        State();
        ~State() override;
    };
    using StatePtr = Kelbo::StrongPtr<State, State>;

    VStateCreatorBase();
    ~VStateCreatorBase() override;

    // The pool's state, made with newState on the pool's first call and kept while the pool lives.
    // newState runs at most once per pool, also when several threads ask at once; an empty answer
    // is not kept, so the next call asks again.
    StatePtr myState(const ValuePoolPtr& pool) const;
    // The pool's state if one was made; empty otherwise.
    StatePtr getState(const ValuePoolPtr& pool) const;

    template <class S> Kelbo::StrongPtr<S, State> myState(const ValuePoolPtr& pool) const
    {
        return Kelbo::StrongPtr<S, State>(myState(pool));
    }
    template <class S> Kelbo::StrongPtr<S, State> getState(const ValuePoolPtr& pool) const
    {
        return Kelbo::StrongPtr<S, State>(getState(pool));
    }

    // States of pools still alive.
    std::size_t stateCount() const;

protected:
    // A new state for a pool; by default a plain State.
    virtual StatePtr newState() const;

private:
    struct Entry {
        Kelbo::WeakPtrImpl<ValuePool, ValuePool> pool;
        StatePtr state;
    };

    void dropDeadLocked() const;

    // Held while a state is made, so a pool never gets two.
    mutable std::recursive_mutex mutex_;
    mutable std::map<const void*, Entry> states_;
};

} // namespace Wizt
