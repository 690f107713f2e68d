#pragma once
// Distinct sample values of every element type of the array layer, and their comparison.
#include <fiberarrays/ElementTypes.hpp>
#include <Ackra/MemBase.hpp>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace ArrayTests {

template <class T> struct Sample {
    // The i-th sample value; all differ from each other and from zero.
    static T make(int i)
    {
        if constexpr (std::is_arithmetic<T>::value) {
            return T(i + 1);
        } else if constexpr (std::is_same<T, Fiber::MultiIndex<3>>::value) {
            return T(i + 1, i + 2, i + 3);
        } else {
            T t;
            using C = std::remove_reference_t<decltype(t[0])>;
            for (int k = 0; k < int(sizeof(T) / sizeof(C)); ++k)
                t[k] = C(3 * i + k + 1);
            return t;
        }
    }
    // Numbers by value (long double has padding bytes that copies need not keep), others bytewise.
    static bool same(const T& a, const T& b)
    {
        if constexpr (std::is_arithmetic<T>::value)
            return a == b;
        else
            return std::memcmp(&a, &b, sizeof(T)) == 0;
    }
    static bool isZero(const T& a)
    {
        T z;
        std::memset(static_cast<void*>(&z), 0, sizeof(T));
        return same(a, z);
    }
};

// Fragment references refer to fragment identifiers kept alive by the sample set.
template <> struct Sample<Fiber::FragmentIDRef> {
    static Fiber::FragmentIDRef make(int i)
    {
        static std::vector<Fiber::FragmentIDRef>* ids = new std::vector<Fiber::FragmentIDRef>;
        while (int(ids->size()) <= i)
            ids->emplace_back(new Fiber::FragmentID("fragment " + std::to_string(ids->size())));
        return (*ids)[size_t(i)];
    }
    static bool same(const Fiber::FragmentIDRef& a, const Fiber::FragmentIDRef& b) { return a == b; }
    static bool isZero(const Fiber::FragmentIDRef& a) { return a.isEmpty(); }
};

// Sets the counting flag of one array type for the duration of a test.
template <class A> struct Counting {
    bool previous;
    explicit Counting(bool on = true) : previous(A::TypeIsRegistered) { A::TypeIsRegistered = on; }
    ~Counting() { A::TypeIsRegistered = previous; }
};

inline int32_t registered()
{
    return Fiber::MemBase::RegisteredTypes.load();
}

// A chunk of n sample values, the i-th at position i.
template <class T> Kelbo::Ref<Kelbo::Chunk<T>> chunkOf(int n)
{
    Kelbo::Ref<Kelbo::Chunk<T>> c(uint64_t(n), false);
    for (int i = 0; i < n; ++i)
        (*c)[size_t(i)] = Sample<T>::make(i);
    return c;
}

template <class T> T* chunkData(const Kelbo::Ref<Kelbo::Chunk<T>>& c)
{
    return c->base_vector().data();
}

} // namespace ArrayTests
