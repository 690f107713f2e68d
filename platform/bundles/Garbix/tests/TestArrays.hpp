#pragma once
// Test fixture: arrays of every element type the bundle files store, and bundles for the tests.
#include <Garbix/Bundle.hpp>
#include <fiberarrays/ElementTypes.hpp>
#include <fiberarrays/MemArray.hpp>
#include <fiberarrays/MemArrayAllocator.hpp>
#include <Ackra/MemBaseAllocator.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace testarrays {

using namespace Fiber;

using IndexList = std::vector<unsigned int>;

// Every array type registers its allocator while the module that instantiates it loads: the
// layer's element types with the test's own copy (or Scanforge's), index lists and triangles with
// the copy this executable carries too. Asking again registers nothing.
inline bool registerAll()
{
    return MemArrayAllocator<IndexList>::isRegistered() && MemArrayAllocator<TriangleCell>::isRegistered();
}

template <int N, class T> Kelbo::StrongPtr<MemArray<N, T>, Kelbo::Cacheable> makeArray(const MultiIndex<N>& extents)
{
    return Kelbo::StrongPtr<MemArray<N, T>, Kelbo::Cacheable>(
        static_cast<const Kelbo::ReferenceBase<Kelbo::Cacheable>*>(new MemArray<N, T>(extents, CreatorLink())));
}

inline Kelbo::StrongPtr<MemArray<1, Eagle::PhysicalSpace::point>, Kelbo::Cacheable>
makePoints(const std::vector<Eagle::PhysicalSpace::point>& points)
{
    auto a = makeArray<1, Eagle::PhysicalSpace::point>(MultiIndex<1>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i)
        (*a)[MultiIndex<1>(i)] = points[i];
    return a;
}

// A folder of its own for each test, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        char name[] = "/tmp/bundletest-XXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~TempDir()
    {
        if (!std::getenv("QTARN_KEEP_TEST_FILES"))
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path)
{
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

inline void writeFile(const std::string& path, const std::string& content)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

} // namespace testarrays

// Arrays of index lists and triangles are the plug-in's own; the tests make theirs (TestArrays.cpp).
#define QTARN_TEST_EXTERN_MEMARRAYS(T) FIBER_MEMARRAY_CLASSES(extern template class, T)
QTARN_TEST_EXTERN_MEMARRAYS(testarrays::IndexList)
QTARN_TEST_EXTERN_MEMARRAYS(Fiber::TriangleCell)
#undef QTARN_TEST_EXTERN_MEMARRAYS
