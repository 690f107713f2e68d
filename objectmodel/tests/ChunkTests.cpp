/*
 * Runs the shared chunk contract over a list of element types, then checks what the contract
 * leaves out: filled and copied chunks, shared references, a constructor that throws part-way, the
 * holder MemVector and concurrent use. The byte total and the object counts are process-wide, so a
 * test takes a reading first, lets its chunks go out of scope and compares with that reading. An
 * absolute number would depend on the tests that ran before.
 */
#include "ChunkContract.hpp"

#include <Hoxel/BoundingBox.hpp>
#include <Hoxel/PhysicalSpace.hpp>
#include <objectmodel/Chunk.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Kelbo;
using namespace ChunkContract;

namespace {

using Eagle::FixedArray;
using Eagle::PhysicalSpace::point;

// A flag counts as one byte in the total although its chunk gives no data pointer, so three flags
// add 3.
NUMBER_ROW(BoolRow, bool, 1, unsigned char);

struct StringRow {
    using T = std::string;
    using Root = T;
    using Chain = Levels<>;
    using Foreign = char;
    static constexpr int size = int(sizeof(std::string));
    static void initial(const std::vector<T>& v) { defaults(v); }
};

struct IndexListRow {
    using T = std::vector<unsigned int>;
    using Root = T;
    using Chain = Levels<>;
    using Foreign = unsigned int;
    static constexpr int size = int(sizeof(std::vector<unsigned int>));
    static void initial(const std::vector<T>& v) { defaults(v); }
};

struct BoxReferenceRow {
    using T = StrongPtr<Eagle::BoundingBox, InterfaceBase>;
    using Root = T;
    using Chain = Levels<>;
    using Foreign = Eagle::BoundingBox;
    static constexpr int size = 16; // the block and the typed pointer
    static void initial(const std::vector<T>& v)
    {
        for (const T& r : v)
            EXPECT_TRUE(r.isEmpty());
    }
};

template <class Row> class ChunkTypes : public ::testing::Test {
};
using Rows =
    ::testing::Types<DoubleRow, FloatRow, LongDoubleRow, IntRow, UCharRow, UShortRow, UIntRow, ULongLongRow, BoolRow,
                     StringRow, IndexListRow, PointRow, VectorRow, BivectorRow, RgbaRow, Rgb8Row, BoxReferenceRow>;
TYPED_TEST_SUITE(ChunkTypes, Rows);

TYPED_TEST(ChunkTypes, SizesInitialContentsChainsTotalsAndLimits)
{
    // A fatal assertion inside check() leaves only check(); a statement added after this call
    // would still run for a failed row.
    ChunkContract::check<TypeParam>();
}

using ChunkRef = StrongPtr<ChunkBase, ChunkBase>;

TEST(Chunk, TotalFollowsWhatIsHeldAtDestructionNotWhatWasAdded)
{
    // Growth through base_vector() goes uncounted until the destructor subtracts the elements then
    // present. The first block therefore ends 32 below its start (4 x 8) and the second 48 below
    // (72 - 120), which leaves the total 80 lower for later tests.
    const int64_t before = total();
    {
        // Reserved then filled: nothing added, four doubles taken off.
        ChunkRef c(new Chunk<double>(4, true));
        EXPECT_EQ(total(), before);
        auto& v = dynamic_cast<Chunk<double>*>(c.rawptr())->base_vector();
        for (double d : {1.0, 2.0, 3.0, 4.0})
            v.push_back(d);
        EXPECT_EQ(c->elements(), 4u);
    }
    EXPECT_EQ(total(), before - 32);

    const int64_t mid = total();
    {
        ChunkRef c(new Chunk<point>(3, false));
        EXPECT_EQ(total(), mid + 72);
        dynamic_cast<Chunk<point>*>(c.rawptr())->base_vector().resize(5);
    }
    EXPECT_EQ(total(), mid + 72 - 120);
}

TEST(Chunk, ReferencesShareTheirObjectAndLetGoWithTheChunk)
{
    StrongPtr<Eagle::BoundingBox, InterfaceBase> box(new Eagle::BoundingBox(point(0, 0, 0), point(1, 1, 1)));
    {
        Chunk<StrongPtr<Eagle::BoundingBox, InterfaceBase>> c(ChunkFill, 3, box);
        // The local reference plus one per element: 1 + 3. Elements refer to the same box, so the
        // new corner set through `box` shows in element 2.
        EXPECT_EQ(box.strong_count(), 4);
        box->setCorners(point(0, 0, 0), point(2, 2, 2));
        EXPECT_EQ(c.base_vector()[2]->upper()[0], 2.0);
    }
    EXPECT_EQ(box.strong_count(), 1);
}

TEST(Chunk, CopiesOfAVectorOrOfOneValue)
{
    const int64_t before = total();
    {
        std::vector<point> five(5, point(1, 2, 3));
        Chunk<point> c(five);
        EXPECT_EQ(c.elements(), 5u);
        EXPECT_EQ(c.base_vector().capacity(), 5u);
        EXPECT_EQ(c.base_vector()[4][2], 3.0);
        EXPECT_EQ(total(), before + 5 * int64_t(sizeof(point)));

        Chunk<double> d(ChunkFill, 3, 2.5);
        EXPECT_EQ(d.base_vector(), std::vector<double>(3, 2.5));
        Chunk<bool> b(ChunkFill, 40, true);
        EXPECT_EQ(b.elements(), 40u);
        EXPECT_EQ(b.data_ptr(), nullptr);
        EXPECT_EQ(b.base_vector(), std::vector<bool>(40, true));
        Chunk<std::string> s(ChunkFill, 2, std::string(1000, 'x'));
        // 5 points of 24 bytes, 3 doubles of 8 and 40 flags of 1; the strings add their own object
        // size, not their 1000 characters.
        EXPECT_EQ(total(), before + 120 + 24 + 40 + 2 * int64_t(sizeof(std::string)));
        EXPECT_THROW(Chunk<double>(ChunkFill, Chunk<double>::maxElements() + 1, 1.0), std::bad_alloc);
    }
    EXPECT_EQ(total(), before);
}

TEST(Chunk, NewChunkThroughASharedRootKeepsTheDynamicType)
{
    // Points and vectors share the root FixedArray<double,3>.
    StrongPtr<TypedChunkBase<FixedArray<double, 3>>, ChunkBase> p(new Chunk<point>(1, false));
    StrongPtr<TypedChunkBase<FixedArray<double, 3>>, ChunkBase> v(new Chunk<Eagle::PhysicalSpace::vector>(1, false));
    // Both pointers have the same static type, so the element type of the new chunk can only come
    // from the object the call is made on.
    auto p2 = p->newChunk(2, false);
    auto v5 = v->createNewChunk(5, false);
    EXPECT_NE(dynamic_cast<Chunk<point>*>(p2.rawptr()), nullptr);
    EXPECT_EQ(p2->getBaseType(), typeid(FixedArray<double, 3>));
    EXPECT_EQ(v5->getType(), typeid(Eagle::PhysicalSpace::vector));
    EXPECT_EQ(v5->elements(), 5u);
    EXPECT_EQ(v->elements(), 1u);
}

// An element whose construction fails part-way.
struct Fragile {
    static int built, destroyed, failAt;
    Fragile()
    {
        // `built` counts finished constructions, so failAt = 3 lets three succeed and the fourth
        // throw, while -1 never matches. Copies delegate here and can fail too.
        if (built == failAt)
            throw std::runtime_error("no more");
        ++built;
    }
    Fragile(const Fragile&) : Fragile() {}
    ~Fragile() { ++destroyed; }
};
int Fragile::built = 0, Fragile::destroyed = 0, Fragile::failAt = -1;

TEST(Chunk, FailingElementLeavesNothingBehind)
{
    const int64_t before = total();
    const int32_t blocks = RefererObjects.load();
    const int32_t objects = CheckRefcountedObjects.load();
    Fragile::built = Fragile::destroyed = 0;
    Fragile::failAt = 3;
    EXPECT_THROW(Chunk<Fragile>(5, false), std::runtime_error);
    EXPECT_EQ(Fragile::destroyed, 3);
    // Without this reset `built` would still equal failAt, and the temporary below would throw
    // before any chunk was tried. That temporary uses up one of the three constructions, so the
    // check compares the two counters.
    Fragile::built = Fragile::destroyed = 0;
    EXPECT_THROW(Chunk<Fragile>(ChunkFill, 5, Fragile()), std::runtime_error);
    EXPECT_EQ(Fragile::destroyed, Fragile::built);
    Fragile::failAt = -1;
    EXPECT_EQ(total(), before);
    EXPECT_EQ(RefererObjects.load(), blocks);
    EXPECT_EQ(CheckRefcountedObjects.load(), objects);
}

TEST(Chunk, MemVectorHoldsTheOnlyReference)
{
    const int64_t before = total();
    StrongPtr<ChunkBase, ChunkBase> handedOn;
    {
        MemVector<point> m(2, false);
        EXPECT_EQ(m->size(), 2u);
        m[0] = point(1, 2, 3);
        m[1] = point(4, 5, 6);
        EXPECT_EQ(m.getChunk().strong_count(), 1);
        EXPECT_EQ(&*m, &m.getChunk()->base_vector());
        handedOn = m.getChunk();

        MemVector<point> room(3, true);
        EXPECT_EQ(room->size(), 0u);
        EXPECT_GE(room->capacity(), 3u);
    }
    // The chunk outlives its MemVector through this reference alone, and its two points (48 bytes)
    // stay counted until the reset.
    EXPECT_EQ(handedOn.strong_count(), 1);
    EXPECT_EQ(static_cast<const point*>(handedOn->const_data_ptr())[1][2], 6.0);
    EXPECT_EQ(total(), before + 48);
    handedOn.reset();
    EXPECT_EQ(total(), before);
}

TEST(Chunk, TotalKeepsEveryUpdateFromManyThreads)
{
    const int64_t before = total();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                StrongPtr<ChunkBase, ChunkBase> c(new Chunk<float>(1 + i % 7, false));
                StrongPtr<ChunkBase, ChunkBase> d = c->createNewChunk(3, false);
            }
        });
    // Joining first means that all chunks are gone when the total is read; destroying a thread
    // still joinable would also terminate the program.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(total(), before);
}

} // namespace
