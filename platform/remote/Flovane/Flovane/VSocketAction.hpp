#pragma once
// Socket actions: what a remote request asks of an object. The type carries no data; its value
// refers to the socket action object that the stream layer made for it.
#include <objectmodel/VValue.hpp>
#include <Driftel/VValueTrait.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>
#include <string>

namespace Wizt {

class VSocketAction {
public:
    // Without data, any two socket actions are alike.
    bool operator==(const VSocketAction&) const noexcept { return true; }
};

// No text form: only the empty text reads.
template <> struct QTARN_API VValueTrait<VSocketAction> {
    static std::string Text(const VSocketAction& v);
    static bool setValueFromText(VSocketAction& v, const std::string& text);
};

template <> struct ValueRules<VSocketAction>
    : TraitText<VSocketAction>, PlainCopy<VSocketAction>, ValueInitial<VSocketAction> {
    static bool equal(const VSocketAction& a, const VSocketAction& b) noexcept { return a == b; }
};

template <> class VAbstractValue<VSocketAction> : public VTypedValueBase<VSocketAction> {
public:
    // A new value on the same socket action, taken over without any count, with a cleared state
    // word and the current age.
    Kelbo::StrongPtr<VValueBase, VValueBase> copy() const override;
};

// The stream layer's own value class of socket actions.
template <> class QTARN_API VValue<VSocketAction> : public VAbstractValue<VSocketAction> {
public:
    VValue();
    // Refers to the action without owning it.
    explicit VValue(VSocketAction* action);
    ~VValue() override;

    bool getValueFrom(const Kelbo::WeakPtrImpl<VValueBase, VValueBase>& src) override;
    bool setValueFromText(const std::string& text) override;
    std::string Text() const override;
    Kelbo::WeakPtrImpl<VManagedObject, VManagedObjectBase> source() override;
    Kelbo::Ageable& age() override;
    const Kelbo::Ageable& age() const override;
    // The stream layer registers no creator for socket actions: always an empty reference.
    Kelbo::WeakPtrImpl<VValueCreator, VValueCreator> getValueCreator() const override;
    bool getValue(VSocketAction& out) const override;
    bool setValue(const VSocketAction& v) override;
    Kelbo::StrongPtr<Kelbo::Chunk<VSocketAction>, Kelbo::ChunkBase>
    getChunkOfValue(unsigned long long n) const override;

    Kelbo::Ageable ageStamp;
    VSocketAction* action; // not owned
    uint64_t state;        // per value: cleared in every copy
};

inline Kelbo::StrongPtr<VValueBase, VValueBase> VAbstractValue<VSocketAction>::copy() const
{
    const auto* self = static_cast<const VValue<VSocketAction>*>(this);
    return Kelbo::StrongPtr<VValueBase, VValueBase>(
        static_cast<const Kelbo::ReferenceBase<VValueBase>*>(new VValue<VSocketAction>(self->action)));
}

} // namespace Wizt
