#pragma once
// Distinct sample values of every element type of the array layer, and their comparison.
#include <Fiber/ElementTypes.hpp>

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
    static bool same(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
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

} // namespace ArrayTests
