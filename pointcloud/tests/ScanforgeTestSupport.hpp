#pragma once
// Helpers of the library's tests: console lines captured, arrays made from values, random clouds,
// folders and files for the entries on bundle files.
#include <fiberarrays/ArrayRef.hpp>
#include <Kelbo/Console.hpp>
#include <Kelbo/StringList.hpp>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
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

// A new folder under /tmp (path empty when none could be made), removed with all it holds when the
// holder goes.
struct TempFolder {
    std::string path;
    explicit TempFolder(const std::string& stem)
    {
        std::string name = "/tmp/" + stem + "-XXXXXX";
        if (::mkdtemp(name.data()))
            path = name;
    }
    ~TempFolder()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// A file list for the entries, in the order given.
inline Kelbo::StringListPtr fileList(std::initializer_list<std::string> names)
{
    Kelbo::StringListPtr files(new Kelbo::StringList);
    for (const std::string& n : names)
        files->append(n);
    return files;
}

// A file's bytes; empty when it cannot be read.
inline std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace ScanforgeTest
