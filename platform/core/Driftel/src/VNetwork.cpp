#include "ObjectDirectory.hpp"

#include <Driftel/VActionNotifier.hpp>
#include <Driftel/VNetwork.hpp>
#include <Driftel/ValueMap.hpp>

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Wizt {

namespace {
// Never destroyed, like the registries: objects of modules may be let go during any module's
// static destruction; releaseAll lets them go in good order.
struct Kept {
    std::mutex mutex;
    // The objects kept, in the order they were kept, and where each object stands (it may be kept
    // more than once), so an object is let go at the same cost however many are kept.
    struct Held {
        VObjectPtr object;
        std::uint64_t kept; // a count of the objects kept: the order they were kept in
    };
    std::list<Held> objects;
    std::uint64_t count = 0;
    std::unordered_multimap<const VObject*, std::list<Held>::iterator> where;
    std::map<std::string, ValuePoolPtr> pools;
    struct Properties {
        VObjectRef object;
        std::shared_ptr<ValueMap> values;
    };
    std::map<const void*, Properties> properties;

    static Kept& instance()
    {
        static Kept* kept = new Kept;
        return *kept;
    }

    std::size_t propertiesSwept = 0; // how many were left at the last sweep

    // Forgets the properties of objects that went, once their number doubled since the last time,
    // so a sweep costs a constant share per object; what is dropped goes after the lock.
    void dropDeadProperties(std::vector<std::shared_ptr<ValueMap>>& dropped)
    {
        if (properties.size() < 2 * propertiesSwept)
            return;
        for (auto it = properties.begin(); it != properties.end();) {
            if (it->second.object.valid()) {
                ++it;
                continue;
            }
            dropped.push_back(std::move(it->second.values));
            it = properties.erase(it);
        }
        propertiesSwept = properties.size();
    }
};

const void* keyOf(const VObject& object)
{
    return static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(&object);
}

// An object whose one input and output is another object's parameter.
class VParameterObject : public VObject {
public:
    VParameterObject(const std::string& name, const std::string& slot, const ParameterPtr& parameter, int expertLevel)
        : VObject(name, 0, CreationPreferencesPtr())
    {
        addSlot(slot, expertLevel, parameter, false);
        registerOutput(parameter, slot);
    }
};
} // namespace

void VNetwork::keep(const VObjectPtr& object)
{
    if (!object)
        return;
    Kept& k = Kept::instance();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.where.emplace(object.rawptr(), k.objects.insert(k.objects.end(), Kept::Held{object, k.count++}));
}

bool VNetwork::removeObject(const std::string& name)
{
    const std::vector<const VObject*> named = objectsNamed(name);
    std::vector<VObjectPtr> gone;
    {
        Kept& k = Kept::instance();
        std::lock_guard<std::mutex> lock(k.mutex);
        std::vector<std::list<Kept::Held>::iterator> places;
        for (const VObject* object : named) {
            const auto [first, last] = k.where.equal_range(object);
            for (auto it = first; it != last;) {
                // The address of an object let go meanwhile may be another's by now.
                if (it->second->object->Name() == name) {
                    places.push_back(it->second);
                    it = k.where.erase(it);
                } else {
                    ++it;
                }
            }
        }
        std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a->kept < b->kept; });
        for (const auto& place : places) {
            gone.push_back(std::move(place->object));
            k.objects.erase(place);
        }
    }
    for (const VObjectPtr& object : gone)
        object->remove();
    // Objects of that name that others hold leave the network too.
    while (VObjectPtr other = VObject::find(name)) {
        other->remove();
        gone.push_back(other);
    }
    return !gone.empty();
}

void VNetwork::releaseAll()
{
    std::vector<VObjectPtr> gone;
    {
        Kept& k = Kept::instance();
        std::lock_guard<std::mutex> lock(k.mutex);
        for (Kept::Held& held : k.objects)
            gone.push_back(std::move(held.object));
        k.objects.clear();
        k.where.clear();
    }
    // The latest made goes first: it may use the earlier ones.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it)
        if (*it)
            (*it)->remove();
    while (!gone.empty())
        gone.pop_back();
}

std::vector<VObjectPtr> VNetwork::keptObjects()
{
    Kept& k = Kept::instance();
    std::lock_guard<std::mutex> lock(k.mutex);
    std::vector<VObjectPtr> kept;
    kept.reserve(k.objects.size());
    for (const Kept::Held& held : k.objects)
        kept.push_back(held.object);
    return kept;
}

ValuePoolPtr VNetwork::viewerPool(const std::string& viewer)
{
    Kept& k = Kept::instance();
    std::lock_guard<std::mutex> lock(k.mutex);
    ValuePoolPtr& pool = k.pools[viewer];
    if (!pool)
        pool = ValuePoolPtr(new ValuePool);
    return pool;
}

std::vector<std::pair<std::string, ValuePoolPtr>> VNetwork::viewerPools()
{
    Kept& k = Kept::instance();
    std::lock_guard<std::mutex> lock(k.mutex);
    return {k.pools.begin(), k.pools.end()};
}

void VNetwork::setObjectProperty(const VObject& object, const std::string& name, const ValueBasePtr& value)
{
    std::shared_ptr<ValueMap> values;
    std::vector<std::shared_ptr<ValueMap>> dropped;
    {
        Kept& k = Kept::instance();
        std::lock_guard<std::mutex> lock(k.mutex);
        k.dropDeadProperties(dropped);
        Kept::Properties& entry = k.properties[keyOf(object)];
        // An entry not swept yet may be of an object that went from the same address.
        if (!entry.values || !entry.object.valid()) {
            if (entry.values)
                dropped.push_back(std::move(entry.values));
            entry.object = VObjectRef(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(&object));
            entry.values = std::make_shared<ValueMap>();
        }
        values = entry.values;
    }
    values->setValue(name, value);
}

ValueBasePtr VNetwork::getObjectProperty(const VObject& object, const std::string& name)
{
    std::shared_ptr<ValueMap> values;
    {
        Kept& k = Kept::instance();
        std::lock_guard<std::mutex> lock(k.mutex);
        auto it = k.properties.find(keyOf(object));
        if (it == k.properties.end() || !it->second.object.valid())
            return ValueBasePtr();
        values = it->second.values;
    }
    return values->getValue(name);
}

std::vector<std::string> VNetwork::getObjectPropertyNames(const VObject& object)
{
    std::shared_ptr<ValueMap> values;
    {
        Kept& k = Kept::instance();
        std::lock_guard<std::mutex> lock(k.mutex);
        auto it = k.properties.find(keyOf(object));
        if (it == k.properties.end() || !it->second.object.valid())
            return {};
        values = it->second.values;
    }
    return values->names();
}

VObjectPtr VNetwork::extractParameter(const VObjectPtr& object, const std::string& slot, const std::string& name)
{
    const SlotPtr input = object ? object->getSlot(slot) : SlotPtr();
    if (!input || !input->getParameter())
        return VObjectPtr();
    const VObjectPtr made(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(
        new VParameterObject(name, slot, input->getParameter(), input->getExpertLevel())));
    made->enableRequestProcessing();
    keep(made);
    VActionNotifier::VObjectCreation(made, Kelbo::Intercube(), CreatorRef());
    return made;
}

void VNetwork::setup(const VObjectPtr& object)
{
    if (!object)
        return;
    object->enableRequestProcessing();
    request(object);
}

bool VNetwork::request(const VObjectPtr& object)
{
    if (!object)
        return false;
    VRequest request;
    return object->request(request, 0.0);
}

bool VNetwork::setSlotValue(const SlotPtr& slot, const std::string& text, const ValuePoolPtr& pool)
{
    return slot && setParameterValue(slot->getParameter(), text, pool);
}

bool VNetwork::setParameterValue(const ParameterPtr& parameter, const std::string& text, const ValuePoolPtr& pool)
{
    if (!parameter)
        return false;
    ValueBasePtr target;
    if (pool) {
        parameter->setPerPool(true);
        target = parameter->getLocalValue(pool, std::string(), false);
        if (!target)
            target = parameter->createLocalVariable(pool);
    } else {
        target = parameter->getGlobalValue();
    }
    if (!target)
        return false;
    // Read into a copy first, so a text the value cannot read changes nothing.
    const ValueBasePtr trial = target->copy();
    if (!trial || !trial->setValueFromText(text) || !target->getValueFrom(trial))
        return false;
    parameter->notifyValueChange(target, pool, std::string(), ValueNotifierRef(), nullptr, nullptr);
    return true;
}

} // namespace Wizt
