// The console's whole lines and named attributes.
#include <Kelbo/Attributes.hpp>
#include <Kelbo/Chunk.hpp>
#include <Kelbo/Console.hpp>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

TEST(Console, EachCollectorWritesOneWholeLineEvenFromManyThreads)
{
    std::mutex m;
    std::vector<std::string> lines;
    auto previous = Kelbo::Console::setSink([&](const std::string& l) {
        std::lock_guard<std::mutex> lock(m);
        lines.push_back(l);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                Kelbo::Console() << "thread " << t << " line " << i << " value " << 0.5 << '\n';
        });
    for (auto& th : threads)
        th.join();
    Kelbo::Console::setSink(previous);
    ASSERT_EQ(lines.size(), 800u);
    for (const auto& l : lines) // pieces of one collector stay together; the line end is the console's
        EXPECT_TRUE(l.rfind("thread ", 0) == 0 && l.find(" value 0.5") == l.size() - 10) << l;
}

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
