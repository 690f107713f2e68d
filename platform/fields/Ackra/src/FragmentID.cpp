/*
 * Gives fragment names numbers, counting up from 0 in order of first request, and finds ids by
 * name or by number. The ids sit in a vector at the position equal to their number, and a map
 * leads from the name to that position. getFragmentID adds an unknown name, while the
 * findFragmentID overloads leave the collection as it is and answer null. A shared mutex lets
 * lookups run side by side.
 */
#include <Ackra/FragmentID.hpp>

#include <limits>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>

namespace Fiber {

FragmentID::FragmentID(const std::string& name, int32_t numericalID)
    : Kelbo::ReferenceBase<FragmentID>(this), name_(name), numericalID_(numericalID)
{
}

FragmentID::~FragmentID() = default;

// byNumber[n] is the id whose numerical ID is n, and byName holds the same n. Neither shrinks, so
// a number once given stays good.
struct FragmentIDCollection::Impl {
    mutable std::shared_mutex mutex;
    std::vector<FragmentIDRef> byNumber;
    std::unordered_map<std::string, std::size_t> byName;
};

FragmentIDCollection::FragmentIDCollection()
    : Kelbo::ReferenceBase<FragmentIDCollection>(this), impl_(std::make_unique<Impl>())
{
}

FragmentIDCollection::~FragmentIDCollection() = default;

FragmentIDRef FragmentIDCollection::getFragmentID(const std::string& name)
{
    {
        std::shared_lock<std::shared_mutex> lock(impl_->mutex);
        auto it = impl_->byName.find(name);
        if (it != impl_->byName.end())
            return impl_->byNumber[it->second];
    }
    std::unique_lock<std::shared_mutex> lock(impl_->mutex);
    // Another thread may have added the name between the two locks, so it is looked up again;
    // otherwise one name could get two numbers.
    auto it = impl_->byName.find(name);
    if (it != impl_->byName.end())
        return impl_->byNumber[it->second];
    const std::size_t number = impl_->byNumber.size();
    // Numbers must fit int32_t: 2147483647 is the last one given, and the next new name throws
    // before anything is stored.
    if (number > std::size_t(std::numeric_limits<int32_t>::max()))
        throw std::length_error("Fiber::FragmentIDCollection: too many fragments");
    FragmentIDRef id(new FragmentID(name, int32_t(number)));
    impl_->byNumber.push_back(id);
    impl_->byName.emplace(name, number);
    return id;
}

FragmentIDRef FragmentIDCollection::findFragmentID(int32_t numericalID) const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    if (numericalID < 0 || std::size_t(numericalID) >= impl_->byNumber.size())
        return FragmentIDRef();
    return impl_->byNumber[std::size_t(numericalID)];
}

FragmentIDRef FragmentIDCollection::findFragmentID(const std::string& name) const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    auto it = impl_->byName.find(name);
    return it == impl_->byName.end() ? FragmentIDRef() : impl_->byNumber[it->second];
}

std::vector<FragmentIDRef> FragmentIDCollection::getFragmentIDs() const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    return impl_->byNumber;
}

uint64_t FragmentIDCollection::size() const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    return impl_->byNumber.size();
}

} // namespace Fiber
