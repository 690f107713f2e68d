#pragma once
// The object creator of a class of network objects, and the holder a module keeps its creators in.
#include <Kelbo/Interface.hpp>
#include <Driftel/VActionNotifier.hpp>
#include <Driftel/ModuleLoader.hpp>
#include <Driftel/VCreatorBase.hpp>
#include <Driftel/VObject.hpp>
#include <Driftel/Vprintf.hpp>

#include <cstdio>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace Wizt {

// T is a VObject (with the virtual base VManagedObjectBase) built as
// T(name, int, preferences), after which it owns its reference block with no strong reference.
// T may hide VObject's static createChildname and accept with rules of its own.
template <class T, class = void> class VCreator : public VCreatorBase {
    static_assert(std::is_base_of<VObject, T>::value, "a creator makes network objects");

public:
    VCreator(const VCreatorProperties& properties, int priority, const CreationPreferencesPtr& preferences)
        : VCreatorBase(properties, priority, preferences, false, InterfaceVersionKey)
    {
        Vprintf(100, "VCreator::VCreator(%s,%d)\n", keyname("/").c_str(), priority);
        std::fflush(stdout);
    }

    // The class's objects go before the creator is withdrawn.
    ~VCreator() override { deleteAllInstances(typeid(T)); }

    VObjectPtr create(const std::string& name, const Kelbo::Intercube& context) const override
    {
        Vprintf(100, "VCreator::create(%s)\n", name.c_str());
        const std::string objectName = name.empty() ? Name() : name;
        // A throwing constructor leaves nothing: the new-expression frees the storage.
        T* object = new T(objectName, 0, getCreationPreferences());
        const VObjectPtr result(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(object));
        Vprintf(100, "VCreator::create(%s) got derived object\n", name.c_str());
        // Should any step below throw, `result` goes and with it the object.
        result->setCreator(selfCreator());
        result->enableRequestProcessing();
        VActionNotifier::VObjectCreation(result, context, selfCreator());
        return result;
    }

    std::string createChildname(const std::string& name) const override
    {
        const std::string own = T::createChildname(name);
        return own.empty() ? VObject::makeChildname(*this, name) : own;
    }

    using VCreatorBase::createChildname;

    AcceptList accept(const VObjectPtr& object) const override
    {
        const int32_t strong = object.strong_count();
        if (object.isEmpty() || !object.valid() || strong >= Kelbo::RefererDyingRange || !object.cachedPtr())
            return AcceptList();
        return T::accept(object);
    }
};

// The module-level holder of a creator: one strong and one weak count on it, and when the module
// unloads it destroys the creator outright, whatever references the framework still holds (they
// read as dead afterwards). The creator takes its class's objects with it.
class VCreatorHolder : public CreatorPtr {
public:
    template <class T> static VCreatorHolder make(const VCreatorProperties& properties, int priority,
                                                  const CreationPreferencesPtr& preferences = CreationPreferencesPtr())
    {
        return VCreatorHolder(new VCreator<T>(properties, priority, preferences));
    }

    VCreatorHolder(const VCreatorHolder&) = delete;
    VCreatorHolder& operator=(const VCreatorHolder&) = delete;

    ~VCreatorHolder()
    {
        this->force_destroy();
        this->clearTyped();
    }

private:
    explicit VCreatorHolder(VCreatorBase* creator)
        : CreatorPtr(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(creator))
    {
    }
};

} // namespace Wizt
