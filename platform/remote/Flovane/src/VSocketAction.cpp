/*
 * Gives a socket action the value interface that slots work with, without moving any content. Its
 * text is empty in both directions, and getting or setting a value succeeds while leaving both
 * sides as they were. What tells one value from another is the pointer `action`, set by the
 * constructor.
 */
#include <Flovane/VSocketAction.hpp>

namespace Wizt {

std::string VValueTrait<VSocketAction>::Text(const VSocketAction&)
{
    return std::string();
}

bool VValueTrait<VSocketAction>::setValueFromText(VSocketAction&, const std::string& text)
{
    // Accepts just what Text writes: "" gives true, "x" gives false.
    return text.empty();
}

VValue<VSocketAction>::VValue() : VValue(nullptr) {}

VValue<VSocketAction>::VValue(VSocketAction* action_)
    : ageStamp(Kelbo::Ageable::currentAge()), action(action_), state(0)
{
}

VValue<VSocketAction>::~VValue() = default;

bool VValue<VSocketAction>::getValueFrom(const Kelbo::WeakPtrImpl<VValueBase, VValueBase>& src)
{
    // A source that yields no value of this type ends in false. Otherwise the source's own answer
    // is passed on, and `action` stays as it was.
    const Kelbo::StrongPtr<VTypedValueBase<VSocketAction>, VValueBase> source(src);
    if (!source)
        return false;
    VSocketAction ignored;
    return source->getValue(ignored);
}

bool VValue<VSocketAction>::setValueFromText(const std::string& text)
{
    VSocketAction ignored;
    return VValueTrait<VSocketAction>::setValueFromText(ignored, text);
}

std::string VValue<VSocketAction>::Text() const
{
    return VValueTrait<VSocketAction>::Text(VSocketAction());
}

Kelbo::WeakPtrImpl<VManagedObject, VManagedObjectBase> VValue<VSocketAction>::source()
{
    return Kelbo::WeakPtrImpl<VManagedObject, VManagedObjectBase>();
}

Kelbo::Ageable& VValue<VSocketAction>::age()
{
    return ageStamp;
}
const Kelbo::Ageable& VValue<VSocketAction>::age() const
{
    return ageStamp;
}

Kelbo::WeakPtrImpl<VValueCreator, VValueCreator> VValue<VSocketAction>::getValueCreator() const
{
    return Kelbo::WeakPtrImpl<VValueCreator, VValueCreator>();
}

bool VValue<VSocketAction>::getValue(VSocketAction&) const
{
    return true;
}
bool VValue<VSocketAction>::setValue(const VSocketAction&)
{
    return true;
}

Kelbo::StrongPtr<Kelbo::Chunk<VSocketAction>, Kelbo::ChunkBase>
VValue<VSocketAction>::getChunkOfValue(unsigned long long n) const
{
    // Built from a fresh default action and the count n, not from `action`.
    return Kelbo::StrongPtr<Kelbo::Chunk<VSocketAction>, Kelbo::ChunkBase>(
        static_cast<const Kelbo::ReferenceBase<Kelbo::ChunkBase>*>(
            new Kelbo::Chunk<VSocketAction>(Kelbo::ChunkFill, n, VSocketAction())));
}

} // namespace Wizt
