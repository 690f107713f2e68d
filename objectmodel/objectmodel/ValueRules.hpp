#pragma once
// What a value type means to the typed values: the value a new value starts with, the equality of
// the comparison, what a copy of the value holds, and its text form.
//
// ValueRules<T> has no definition of its own: a type becomes a value type only through rules made
// for it, so a value of a type whose rules were not seen fails to compile instead of silently
// comparing or copying the wrong way. A class type's rules stand in the header that declares its
// VValueTrait (Kravo/VCamera.hpp, Kravo/GeometryTraits.hpp, Garbix/BundleValueRules.hpp, ...).
#include <objectmodel/Reference.hpp>
#include <Driftel/VValueTrait.hpp>

#include <string>
#include <type_traits>

namespace Wizt {

// Two numbers are equal unless one is less than or greater than the other: a NaN equals
// anything, and +0 equals -0.
template <class F> constexpr bool floatingEqual(F a, F b) noexcept
{
    return !(a < b) && !(a > b);
}

// Component-wise floating equality of fixed-size geometry values.
template <class V> bool componentsEqual(const V& a, const V& b) noexcept
{
    for (int i = 0; i < V::size(); ++i)
        if (!floatingEqual(a[i], b[i]))
            return false;
    return true;
}

template <class T, class Enable = void> struct ValueRules;

// Building blocks of the rules.
template <class T> struct TraitText {
    static std::string Text(const T& v) { return VValueTrait<T>::Text(v); }
    static bool setValueFromText(T& v, const std::string& text) { return VValueTrait<T>::setValueFromText(v, text); }
};

template <class T> struct PlainCopy {
    static const T& duplicate(const T& v) noexcept { return v; }
};

// A new value starts value-initialised: zero for numbers, empty for texts and references.
template <class T> struct ValueInitial {
    static T initial() { return T(); }
};

// Held references compare by identity: the same reference block, or none on both sides.
template <class X, class B> struct SharedReferenceRules : TraitText<Kelbo::StrongPtr<X, B>>,
                                                          PlainCopy<Kelbo::StrongPtr<X, B>>,
                                                          ValueInitial<Kelbo::StrongPtr<X, B>> {
    static bool equal(const Kelbo::StrongPtr<X, B>& a, const Kelbo::StrongPtr<X, B>& b) noexcept
    {
        return a.getReferer() == b.getReferer();
    }
};

// Only the two words are flags; nothing else is read, not even with blanks around it.
template <> struct ValueRules<bool> : PlainCopy<bool>, ValueInitial<bool> {
    static bool equal(bool a, bool b) noexcept { return a == b; }
    static std::string Text(bool v) { return v ? "true" : "false"; }
    static bool setValueFromText(bool& v, const std::string& text)
    {
        if (text == "true")
            v = true;
        else if (text == "false")
            v = false;
        else
            return false;
        return true;
    }
};

template <class F> struct ValueRules<F, std::enable_if_t<std::is_floating_point<F>::value>>
    : TraitText<F>, PlainCopy<F>, ValueInitial<F> {
    static bool equal(F a, F b) noexcept { return floatingEqual(a, b); }
};

template <class I> struct ValueRules<I, std::enable_if_t<std::is_integral<I>::value && !std::is_same<I, bool>::value>>
    : TraitText<I>, PlainCopy<I>, ValueInitial<I> {
    static bool equal(I a, I b) noexcept { return a == b; }
};

template <> struct ValueRules<std::string> : TraitText<std::string>, PlainCopy<std::string>, ValueInitial<std::string> {
    static bool equal(const std::string& a, const std::string& b) noexcept { return a == b; }
};

} // namespace Wizt
