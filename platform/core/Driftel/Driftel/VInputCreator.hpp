#pragma once
// Creators of inputs for a value type, and the choice of the best one for some preferences.
#include <Driftel/VCreationPreferences.hpp>
#include <objectmodel/VManagedDomainObject.hpp>

#include <typeinfo>

namespace Wizt {

class QTARN_API VInputCreatorBase : public VManagedDomainObject<VInputCreatorBase> {
public:
    VInputCreatorBase();
    ~VInputCreatorBase() override;

    // Whether the creator serves under these preferences; by default it serves under any.
    virtual bool acceptsPreferences(const CreationPreferencesPtr& preferences) const;

protected:
    // Offers the creator for inputs of `type`; withdrawn when the creator goes.
    void registerInputCreator(const std::type_info& type, int priority);
};

using InputCreatorPtr = Kelbo::StrongPtr<VInputCreatorBase, VManagedObjectBase>;

template <class T, class Base = VInputCreatorBase> class VInputCreator : public Base {
public:
    explicit VInputCreator(int priority = 0) { this->registerInputCreator(typeid(T), priority); }

    // Makes the input; the creator decides what the pointer stands for.
    virtual void* create() const = 0;
};

// The registered creator of highest priority for the type that accepts the preferences (the
// earliest among equals), or empty. Creators nobody holds strongly are not handed out.
QTARN_API InputCreatorPtr findBestVInputCreator(const std::type_info& type, const CreationPreferencesPtr& preferences);

} // namespace Wizt
