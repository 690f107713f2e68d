// One value pool's state asked from many threads at once; the race checks run these (label "threads").
#include "../StateMaker.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace networktest;

namespace {

TEST(VStateCreatorBase, ManyThreadsAskingOnePoolGetOneState)
{
    MakerPtr maker = newMaker();
    ValuePoolPtr pool(new ValuePool);
    std::vector<const void*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[i] = maker->myState(pool).rawptr(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(maker->made, 1);
    for (const void* s : seen)
        EXPECT_EQ(s, seen[0]);
}

} // namespace
