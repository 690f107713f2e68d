#pragma once
// The typed layer of the value interface: which element type a value holds, whether it differs
// from another value, and its content as a chunk of n equal elements.
#include <objectmodel/Chunk.hpp>
#include <Driftel/VValueBase.hpp>
#include <objectmodel/ValueRules.hpp>

namespace Wizt {

template <class T> class VTypedValueBase : public VValueBase {
public:
    using element_type = T;

    const std::type_info& getType() const override { return typeid(T); }

    // Different unless the other value is alive, holds the same element type, both values can be
    // read and they are equal by the type's rules.
    bool isDifferentFrom(const Kelbo::WeakPtrImpl<VValueBase, VValueBase>& other) const override
    {
        // Keeps the other value alive while it is read.
        const Kelbo::StrongPtr<VTypedValueBase<T>, VValueBase> that(other);
        if (!that)
            return true;
        T mine{ValueRules<T>::initial()};
        if (!this->getValue(mine))
            return true;
        T theirs{ValueRules<T>::initial()};
        if (!that->getValue(theirs))
            return true;
        return !ValueRules<T>::equal(mine, theirs);
    }

    Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase> getChunk(unsigned long long n) const override
    {
        const Kelbo::StrongPtr<Kelbo::Chunk<T>, Kelbo::ChunkBase> chunk = getChunkOfValue(n);
        return Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>(chunk);
    }

    virtual bool getValue(T& out) const = 0;
    virtual bool setValue(const T& v) = 0;
    // A new chunk of n copies of the value; the caller holds its only strong reference.
    virtual Kelbo::StrongPtr<Kelbo::Chunk<T>, Kelbo::ChunkBase> getChunkOfValue(unsigned long long n) const = 0;
};

} // namespace Wizt
