#include <Flovane/VSocketActionCreator.hpp>

namespace Wizt {

VSocketActionCreator::VSocketActionCreator() = default;
VSocketActionCreator::~VSocketActionCreator() = default;

void* VSocketActionCreator::create() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.push_back(std::make_unique<VSocketAction>());
    return actions_.back().get();
}

std::size_t VSocketActionCreator::made() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return actions_.size();
}

const VSocketActionCreator& VSocketActionCreator::offered()
{
    // The registry holds creators weakly: this holder keeps it offered until the library unloads.
    static const Kelbo::StrongPtr<VSocketActionCreator, VManagedObjectBase> creator(
        static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new VSocketActionCreator()));
    return *creator;
}

} // namespace Wizt
