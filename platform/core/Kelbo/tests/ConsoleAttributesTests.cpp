// The named attributes (the console's lines from many threads: threads/ConsoleThreadTests.cpp).
#include <Kelbo/Attributes.hpp>
#include <objectmodel/Chunk.hpp>

#include <gtest/gtest.h>

namespace {

TEST(Attributes, StoreReplaceAndRemoveChunksByName)
{
    Kelbo::Attributes a;
    const uint64_t r0 = a.attributeRevision();
    Kelbo::Attributes::chunk_ref_t cell(new Kelbo::Chunk<double>(Kelbo::ChunkFill, 1, 1.5));
    a.setAttribute("CellSize", cell);
    EXPECT_EQ(a.getAttribute("CellSize").getPtrValue(), cell.getPtrValue());
    EXPECT_FALSE(a.getAttribute("cellsize"));
    {
        Kelbo::StrongPtr<Kelbo::Chunk<unsigned int>, Kelbo::ChunkBase> wrongType(a.getAttribute("CellSize"));
        EXPECT_FALSE(wrongType); // asked as another element type, it is not there
    }
    a.setAttribute("CellSize", Kelbo::Attributes::chunk_ref_t(new Kelbo::Chunk<double>(Kelbo::ChunkFill, 1, 2.5)));
    EXPECT_EQ(cell.strong_count(), 1); // the set let the old chunk go
    EXPECT_GT(a.attributeRevision(), r0);
    a.setAttribute("SortingMethod", Kelbo::Attributes::chunk_ref_t());
    EXPECT_EQ(a.numberOfAttributes(), 1u);
    a.setAttribute("CellSize", Kelbo::Attributes::chunk_ref_t()); // a null chunk removes the name
    EXPECT_FALSE(a.hasAttribute("CellSize"));
    a.setAge(42);
    EXPECT_EQ(Kelbo::Attributes(a).getAge(), 42u);
}

} // namespace
