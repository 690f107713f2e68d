#pragma once
// Save interfaces: modules register creators that attach to new objects of a kind the interfaces
// through which those objects are saved. An object of the kind asks for them in its deferred
// construction (SaveRegistry<T>::addInterfaces).
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>
#include <typeinfo>

namespace Kelbo {

class QTARN_API SaveInterfaceCreatorBase : public ReferenceBase<SaveInterfaceCreatorBase> {
public:
    SaveInterfaceCreatorBase();
    ~SaveInterfaceCreatorBase() override;
};

using SaveInterfaceCreatorRef = StrongPtr<SaveInterfaceCreatorBase, SaveInterfaceCreatorBase>;

// A creator of save interfaces for objects of type T.
template <class T> class SaveInterfaceCreator : public SaveInterfaceCreatorBase {
public:
    // Attaches this creator's interfaces to the object; answers how many it attached.
    virtual int32_t attachInterface(T* object) = 0;
};

class QTARN_API SaveRegistryBase {
public:
    SaveRegistryBase();
    virtual ~SaveRegistryBase();

    SaveRegistryBase(const SaveRegistryBase&) = delete;
    SaveRegistryBase& operator=(const SaveRegistryBase&) = delete;

    // Hands each live creator registered for the type to applyCreator, in order of registration,
    // and answers the sum of applyCreator's answers. The creators are called without any lock
    // held, so they may make objects that ask the registry in turn.
    int32_t traverseCreators(const std::type_info& type);

    virtual int32_t applyCreator(const std::type_info& type, SaveInterfaceCreatorRef& creator) = 0;

    // Registers a creator for objects of the type. The registry holds it weakly: it stays
    // registered for as long as its owner keeps it alive, so a module that unloads takes its
    // creators with it. False for a null or dead creator and for one already registered for
    // the type.
    static bool registerCreator(const std::type_info& type, const SaveInterfaceCreatorRef& creator);
};

// The registry of one kind of object: attaches to an object every save interface registered for T.
template <class T> class SaveRegistry : public SaveRegistryBase {
public:
    ~SaveRegistry() override = default;

    // Answers the sum of the creators' answers: the interfaces attached.
    static int32_t addInterfaces(T* object)
    {
        SaveRegistry registry(object);
        return registry.traverseCreators(typeid(T));
    }

    // A creator of another kind than SaveInterfaceCreator<T> answers 0. The type is not used.
    int32_t applyCreator(const std::type_info&, SaveInterfaceCreatorRef& creator) override
    {
        StrongPtr<SaveInterfaceCreator<T>, SaveInterfaceCreatorBase> typed(creator);
        if (!typed)
            return 0;
        return typed->attachInterface(object_);
    }

private:
    explicit SaveRegistry(T* object) : object_(object) {}

    T* object_;
};

} // namespace Kelbo
