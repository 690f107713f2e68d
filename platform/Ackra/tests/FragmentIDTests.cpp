/*
 * Checks that a FragmentIDCollection makes one identifier per name and numbers them from 0 without
 * gaps, first in one thread and then with four threads asking at once. Lookups are compared by
 * pointer, so two equal identifiers for one name would fail.
 */
#include <Fiber/FragmentID.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Fiber;

// Looking up an unknown number, a negative one or an unused name gives null and adds nothing,
// which the final size of 2 confirms.
TEST(FragmentIDCollection, NamesGetOneIdentifierNumberedInOrderOfFirstUse)
{
    FragmentIDCollectionRef ids(new FragmentIDCollection);
    FragmentIDRef b = ids->getFragmentID("b");
    FragmentIDRef a = ids->getFragmentID("a");
    EXPECT_EQ(b->getNumericalID(), 0);
    EXPECT_EQ(a->getNumericalID(), 1);
    EXPECT_EQ(ids->getFragmentID("b").getPtrValue(), b.getPtrValue());
    EXPECT_EQ(ids->findFragmentID(1).getPtrValue(), a.getPtrValue());
    EXPECT_EQ(ids->findFragmentID("a").getPtrValue(), a.getPtrValue());
    EXPECT_TRUE(!ids->findFragmentID(2));
    EXPECT_TRUE(!ids->findFragmentID(-1));
    EXPECT_TRUE(!ids->findFragmentID("c"));
    EXPECT_EQ(ids->size(), 2u);
}

// Since 7 and 200 share no factor, (i * 7 + t * 13) % 200 takes each thread through all 200 names,
// thread 1 starting at 13.
TEST(FragmentIDCollection, ConcurrentFirstUseMakesEachIdentifierOnce)
{
    FragmentIDCollectionRef ids(new FragmentIDCollection);
    constexpr int names = 200;
    std::vector<std::vector<const FragmentID*>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < names; ++i)
                seen[t].push_back(ids->getFragmentID("f" + std::to_string((i * 7 + t * 13) % names)).getPtrValue());
        });
    for (auto& th : threads)
        th.join();
    ASSERT_EQ(ids->size(), uint64_t(names));
    std::set<int32_t> numbers;
    for (const auto& id : ids->getFragmentIDs()) {
        numbers.insert(id->getNumericalID());
        EXPECT_EQ(ids->findFragmentID(id->name()).getPtrValue(), id.getPtrValue());
    }
    EXPECT_EQ(numbers.size(), std::size_t(names));
    EXPECT_EQ(*numbers.begin(), 0);
    EXPECT_EQ(*numbers.rbegin(), names - 1);
}
