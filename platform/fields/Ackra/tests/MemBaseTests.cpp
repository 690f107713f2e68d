/*
 * Exercises the defaults of MemBase through SizedArray: the element count follows from the size,
 * the memory size from the chunk, and the creator link lasts as long as the array.
 */
#include "SizedArray.hpp"

#include <Ackra/MemBase.hpp>
#include <objectmodel/Chunk.hpp>

#include <gtest/gtest.h>

using namespace Fiber;

using AckraTests::SizedArray;

TEST(MemBase, DefaultElementCountFollowsTheSize)
{
    struct Case {
        DynamicSize size;
        uint64_t n;
    };
    // The count is the product of the extents: 4 * 5 * 6 = 120, and one zero extent makes it 0. A
    // rank of 0 or below gives the empty product 1 whatever the extents hold, while a positive
    // rank without extents gives 0.
    const Case cases[] = {
        {DynamicSize{4, 5, 6}, 120},
        {DynamicSize{7}, 7},
        {DynamicSize{3, 0}, 0},
        {DynamicSize(0, new uint64_t[1]{9}), 1},
        {DynamicSize(-2, new uint64_t[1]{9}), 1},
        {DynamicSize(3, nullptr), 0},
    };
    for (const auto& c : cases) {
        const SizedArray a(c.size, MemBase::ChunkRef());
        EXPECT_EQ(a.nElements(), c.n) << "rank " << c.size.rank();
    }
}

TEST(MemBase, DefaultMemorySizeIsTheWholeChunk)
{
    const MemBase::ChunkRef chunk(Kelbo::Ref<Kelbo::Chunk<double>>(26ull, false));
    // The chunk's 26 doubles decide, not the 4 * 5 = 20 elements of the size.
    EXPECT_EQ(SizedArray(DynamicSize{4, 5}, chunk).memsize(), 26u * 8u);
    EXPECT_EQ(SizedArray(DynamicSize{4, 5}, MemBase::ChunkRef()).memsize(), 0u);
}

TEST(MemBase, KeepsItsCreatorAndCountsNoDestruction)
{
    Kelbo::Ref<CreativeArrayBase> creator;
    const int32_t before = MemBase::RegisteredTypes.load();
    {
        const Kelbo::StrongPtr<MemBase, Kelbo::Cacheable> a(static_cast<const Kelbo::ReferenceBase<Kelbo::Cacheable>*>(
            new SizedArray(DynamicSize{1}, MemBase::ChunkRef(), CreatorLink(creator))));
        EXPECT_EQ(a->getCreator().getPtrValue(), creator.getPtrValue());
        EXPECT_EQ(creator.weak_count(), 3); // its own, the holder's, the array's link
        EXPECT_EQ(a->createInterface(typeid(MemBase)).valid(), false);
    }
    // The array's link went with the array at the end of the scope, so 3 drops to 2.
    EXPECT_EQ(creator.weak_count(), 2);
    EXPECT_EQ(MemBase::RegisteredTypes.load(), before);
}
