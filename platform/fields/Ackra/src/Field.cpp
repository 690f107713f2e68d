/*
 * Holds the data creators of one field, one per named fragment plus an optional one for
 * unfragmented data, behind a shared mutex. A collection that several fields can share turns names
 * into ids; it is asked before the field's own lock is taken, so the two locks are never nested.
 * Readers copy creator references out under the lock and call create() or the iterator after
 * releasing it. Writers keep a replaced creator in a local declared before the lock, so that
 * reference is dropped after unlocking.
 */
#include <Ackra/Field.hpp>
#include <Ackra/MemBase.hpp>

#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace Fiber {

FragmentIterator::~FragmentIterator() = default;

// Entries in fragments stay in order of first insertion, and index maps a name to its position
// there. No method removes an entry, so a stored position stays right; code that erased one would
// have to rebuild the index.
struct Field::Impl {
    mutable std::shared_mutex mutex;
    std::vector<std::pair<FragmentIDRef, CreatorRef>> fragments;
    std::unordered_map<std::string, std::size_t> index;
    CreatorRef unfragmented;

    // Caller holds the lock.
    const CreatorRef* find(const std::string& name) const
    {
        // The result points into the vector, which a later insertion can reallocate, so it is good
        // just while the lock is held.
        auto it = index.find(name);
        return it == index.end() ? nullptr : &fragments[it->second].second;
    }
};

// Without a valid collection the field makes its own, so the methods can use ids_ unchecked.
Field::Field(const std::string& name, const FragmentIDCollectionRef& ids)
    : name_(name), ids_(ids.valid() ? ids : FragmentIDCollectionRef(new FragmentIDCollection)),
      impl_(std::make_unique<Impl>())
{
}

Field::~Field() = default;

const Field::Ref& Field::NullPtrField()
{
    static const Ref* none = new Ref; // never destroyed: callers may hold the reference at exit
    return *none;
}

CreatorRef Field::getCreator(const FragmentIDRef& fragment) const
{
    // A null id stands for the unfragmented data. Otherwise the name alone decides, so an id from
    // another collection finds the fragment of the same name.
    if (!fragment)
        return getUnfragmentedCreator();
    return getCreator(fragment->name());
}

CreatorRef Field::getCreator(const std::string& fragmentName) const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    const CreatorRef* c = impl_->find(fragmentName);
    return c ? *c : CreatorRef();
}

Field::data_ref_t Field::getData(const FragmentIDRef& fragment) const
{
    const CreatorRef creator = getCreator(fragment);
    if (!creator)
        return data_ref_t();
    return creator->create(false);
}

Field::data_ref_t Field::getDataByNumericalID(int32_t numericalID) const
{
    // The collection can know names for which this field has no creator; such a number gives null
    // data too.
    const FragmentIDRef fragment = ids_->findFragmentID(numericalID);
    if (!fragment)
        return data_ref_t();
    const CreatorRef creator = getCreator(fragment->name());
    return creator ? creator->create(false) : data_ref_t();
}

namespace {
// Gives an existing creator new data; false when it is not one of ours.
bool replaceData(const CreatorRef& creator, const Field::data_ref_t& data)
{
    // Swapping the data inside the creator keeps its identity, and with it the attributes set on
    // it and the references others hold.
    auto* own = dynamic_cast<ArrayCreator*>(creator.getPtrValue());
    if (!own)
        return false;
    own->setData(data);
    return true;
}
} // namespace

bool Field::setPersistentData(const data_ref_t& data, const FragmentIDRef& fragment, Kelbo::Cache&)
{
    // Null data are refused before anything is touched, so they can't displace what is stored.
    if (!data.valid() || !data.getPtrValue())
        return false;
    if (!fragment) {
        CreatorRef previous;
        std::unique_lock<std::shared_mutex> lock(impl_->mutex);
        if (impl_->unfragmented && replaceData(impl_->unfragmented, data))
            return true;
        previous = impl_->unfragmented;
        impl_->unfragmented = CreatorRef(new ArrayCreator(data));
        return true;
    }
    return createCreator(data, fragment->name(), 2, Kelbo::Cache::MemCache()).valid();
}

CreatorRef Field::createCreator(const data_ref_t& data, const std::string& fragmentName, int creationFailAlternative,
                                Kelbo::Cache&)
{
    if (!data.valid() || !data.getPtrValue())
        return CreatorRef();
    const FragmentIDRef id = ids_->getFragmentID(fragmentName);
    CreatorRef fresh; // made outside the lock when needed
    CreatorRef previous;
    std::unique_lock<std::shared_mutex> lock(impl_->mutex);
    auto it = impl_->index.find(fragmentName);
    if (it != impl_->index.end()) {
        // Any value but 2 leaves an existing fragment alone. With 2 an ArrayCreator takes the new
        // data in place, while a null or foreign creator gives way to a new one at the same
        // position.
        if (creationFailAlternative != 2)
            return CreatorRef();
        CreatorRef& existing = impl_->fragments[it->second].second;
        if (existing && replaceData(existing, data))
            return existing;
        previous = existing;
        existing = CreatorRef(new ArrayCreator(data));
        return existing;
    }
    fresh = CreatorRef(new ArrayCreator(data));
    // The size before the append is the position the new entry gets: with two fragments stored,
    // the third is indexed as 2.
    impl_->index.emplace(fragmentName, impl_->fragments.size());
    impl_->fragments.emplace_back(id, fresh);
    return fresh;
}

void Field::setCreator(const FragmentIDRef& fragment, const CreatorRef& creator)
{
    CreatorRef previous;
    if (!fragment) {
        std::unique_lock<std::shared_mutex> lock(impl_->mutex);
        previous = impl_->unfragmented;
        impl_->unfragmented = creator;
        return;
    }
    const FragmentIDRef id = ids_->getFragmentID(fragment->name());
    std::unique_lock<std::shared_mutex> lock(impl_->mutex);
    auto it = impl_->index.find(fragment->name());
    if (it != impl_->index.end()) {
        previous = impl_->fragments[it->second].second;
        // A null creator is stored too: the fragment keeps its place and is still counted, but
        // getCreator then answers null.
        impl_->fragments[it->second].second = creator;
        return;
    }
    impl_->index.emplace(fragment->name(), impl_->fragments.size());
    impl_->fragments.emplace_back(id, creator);
}

std::vector<FragmentIDRef> Field::getFragmentIDs() const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    std::vector<FragmentIDRef> ids;
    ids.reserve(impl_->fragments.size());
    for (const auto& f : impl_->fragments)
        ids.push_back(f.first);
    return ids;
}

uint64_t Field::getNumberOfFragments() const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    return impl_->fragments.size();
}

CreatorRef Field::getUnfragmentedCreator() const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    return impl_->unfragmented;
}

bool Field::iterate(FragmentIterator& iterator) const
{
    // Working on a copy lets the iterator call back into this field without meeting a held lock.
    // Fragments added meanwhile are not visited.
    std::vector<std::pair<FragmentIDRef, CreatorRef>> fragments;
    CreatorRef unfragmented;
    {
        std::shared_lock<std::shared_mutex> lock(impl_->mutex);
        fragments = impl_->fragments;
        unfragmented = impl_->unfragmented;
    }
    for (const auto& f : fragments)
        if (!iterator.apply(f.first, f.second))
            return false;
    if (unfragmented && !iterator.apply(FragmentIDRef(), unfragmented))
        return false;
    return true;
}

Kelbo::StrongPtr<MemArrayProperties, Kelbo::InterfaceBase> Field::getProperties() const
{
    std::vector<CreatorRef> creators;
    {
        std::shared_lock<std::shared_mutex> lock(impl_->mutex);
        creators.reserve(impl_->fragments.size() + 1);
        for (const auto& f : impl_->fragments)
            creators.push_back(f.second);
        creators.push_back(impl_->unfragmented);
    }
    for (const auto& c : creators) {
        // Null entries come from setCreator or from a field without unfragmented data. The first
        // creator that offers properties answers for the whole field.
        if (!c)
            continue;
        Kelbo::StrongPtr<MemArrayProperties, Kelbo::InterfaceBase> p(c->getInterface(typeid(MemArrayProperties)));
        if (p)
            return p;
    }
    return Kelbo::StrongPtr<MemArrayProperties, Kelbo::InterfaceBase>();
}

const std::type_info& Field::getElementType() const
{
    const auto properties = getProperties();
    return properties ? properties->getType() : typeid(void);
}

} // namespace Fiber
