#pragma once
// The concrete typed value: one element of type T and its age stamp, with the value creator that
// makes such values from text.
//
// A deliverable registers the creators of the value types it uses while its static initialisers
// run, with one registerValueCreators<...>() per compilation unit that names types. Creators and
// the statics that point at them are kept per deliverable (hidden visibility), so the main program
// and a plug-in each register their own creator of a type they share.
#include <Kelbo/Ageable.hpp>
#include <Kelbo/Typename.hpp>
#include <objectmodel/VTypedValueBase.hpp>
#include <Driftel/VValueCreator.hpp>

#include <memory>
#include <string>
#include <utility>

namespace Wizt {

template <class T> class TypedValueCreator;

// A value class between the typed interface and a library's own value class; only libraries that
// bring their own value class of a type specialise it.
template <class T> class VAbstractValue;

template <class T> class VValue : public VTypedValueBase<T> {
public:
    using Rules = ValueRules<T>;

    // New values carry the current age; they start at the type's initial value (zero for numbers,
    // points and colours), never with unset memory.
    VValue() : ageStamp(Kelbo::Ageable::currentAge()), value(Rules::initial()) {}
    explicit VValue(const T& v) : ageStamp(Kelbo::Ageable::currentAge()), value(v) {}
    explicit VValue(T&& v) : ageStamp(Kelbo::Ageable::currentAge()), value(std::move(v)) {}

    ~VValue() override = default;

    // A new value holding a copy, stamped with the current age rather than this value's.
    Kelbo::StrongPtr<VValueBase, VValueBase> copy() const override
    {
        return Kelbo::StrongPtr<VValueBase, VValueBase>(
            static_cast<const Kelbo::ReferenceBase<VValueBase>*>(new VValue<T>(Rules::duplicate(value))));
    }

    // Takes the value of another value of the same element type; the age stays as it was.
    bool getValueFrom(const Kelbo::WeakPtrImpl<VValueBase, VValueBase>& src) override
    {
        const Kelbo::StrongPtr<VTypedValueBase<T>, VValueBase> source(src);
        if (!source)
            return false;
        return source->getValue(value);
    }

    bool setValueFromText(const std::string& text) override { return Rules::setValueFromText(value, text); }
    std::string Text() const override { return Rules::Text(value); }

    Kelbo::WeakPtrImpl<VManagedObject, VManagedObjectBase> source() override
    {
        return Kelbo::WeakPtrImpl<VManagedObject, VManagedObjectBase>();
    }

    Kelbo::Ageable& age() override { return ageStamp; }
    const Kelbo::Ageable& age() const override { return ageStamp; }

    // Creators live in static storage: only weak references to them are handed out.
    Kelbo::WeakPtrImpl<VValueCreator, VValueCreator> getValueCreator() const override
    {
        return Kelbo::WeakPtrImpl<VValueCreator, VValueCreator>(&myTypedValueCreator());
    }

    bool getValue(T& out) const override
    {
        out = value;
        return true;
    }

    bool setValue(const T& v) override
    {
        value = v;
        return true;
    }

    Kelbo::StrongPtr<Kelbo::Chunk<T>, Kelbo::ChunkBase> getChunkOfValue(unsigned long long n) const override
    {
        return Kelbo::StrongPtr<Kelbo::Chunk<T>, Kelbo::ChunkBase>(
            static_cast<const Kelbo::ReferenceBase<Kelbo::ChunkBase>*>(
                new Kelbo::Chunk<T>(Kelbo::ChunkFill, n, value)));
    }

    // The one creator of T in this deliverable, made and registered on the first call. A failed
    // registration leaves it unmade, so a later call tries again.
    static TypedValueCreator<T>& myTypedValueCreator()
    {
        static TypedValueCreator<T> myStaticTypedValueCreator;
        return myStaticTypedValueCreator;
    }

    // Set by the deliverable's static initialisers (registerValueCreators).
    static TypedValueCreator<T>* theTypedValueCreator;

    Kelbo::Ageable ageStamp;
    T value;
};

template <class T> TypedValueCreator<T>* VValue<T>::theTypedValueCreator = nullptr;

template <class T> class TypedValueCreator : public VValueCreator {
public:
    TypedValueCreator()
    {
        VValueCreator::registerCreator(Kelbo::WeakPtrImpl<VValueCreator, VValueCreator>(this),
                                       Kelbo::Typename(typeid(T)));
    }

    ~TypedValueCreator() override = default;

    // The value is returned also when the text was rejected (ok false); it then holds its initial
    // value. It has no strong holder yet.
    Kelbo::WeakPtrImpl<VValueBase, VValueBase> create(const std::string& text, bool& ok) override
    {
        std::unique_ptr<VValue<T>> made(new VValue<T>());
        ok = made->setValueFromText(text);
        return Kelbo::WeakPtrImpl<VValueBase, VValueBase>(
            static_cast<const Kelbo::ReferenceBase<VValueBase>*>(made.release()));
    }
};

// Registers the value creators of the given types, in that order, each once per deliverable.
template <class... T> bool registerValueCreators()
{
    (void(VValue<T>::theTypedValueCreator ? nullptr
                                          : (VValue<T>::theTypedValueCreator = &VValue<T>::myTypedValueCreator())),
     ...);
    return true;
}

} // namespace Wizt
