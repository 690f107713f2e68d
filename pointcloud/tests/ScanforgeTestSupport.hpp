#pragma once
// Helpers of the library's tests: console lines captured, arrays made from values, random clouds.
#include <Fiber/ArrayRef.hpp>
#include <Kelbo/Console.hpp>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace ScanforgeTest {

// The console's lines while alive.
struct ConsoleCapture {
    std::vector<std::string> lines;
    Kelbo::Console::Sink previous;
    ConsoleCapture()
    {
        previous = Kelbo::Console::setSink([this](const std::string& l) { lines.push_back(l); });
    }
    ~ConsoleCapture() { Kelbo::Console::setSink(previous); }
};

// A new one-dimensional array holding the values, made without a creator.
template <class T> typename Fiber::ArrayRef<T, 1>::array_ref memArray(std::vector<T> const& values)
{
    const Fiber::ArrayRef<T, 1> a{Fiber::MultiIndex<1>(values.size())};
    std::copy(values.begin(), values.end(), a.elements().begin());
    return a.getArray();
}

// n points spread evenly over [0, side)² × [0, height), about one in repeatEvery repeated exactly.
inline std::vector<Eagle::PhysicalSpace::point> randomCloud(std::size_t n, double side, double height, unsigned seed,
                                                            unsigned repeatEvery)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, side), z(0.0, height);
    std::vector<Eagle::PhysicalSpace::point> points;
    while (points.size() < n) {
        points.push_back(Eagle::PhysicalSpace::point(u(rng), u(rng), z(rng)));
        if (rng() % repeatEvery == 0 && points.size() < n)
            points.push_back(points.back());
    }
    return points;
}

// The values of a one-dimensional array.
template <class T> std::vector<T> valuesOf(Fiber::MemArray<1, T> const& a)
{
    std::vector<T> out;
    for (uint64_t i = 0; i < a.Size()[0]; ++i)
        out.push_back(a[i]);
    return out;
}

} // namespace ScanforgeTest
