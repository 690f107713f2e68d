// The field library used from many threads at once; the race checks run these (label "threads").
#include "../CountingSource.hpp"

#include <Ackra/FragmentID.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Fiber;
using namespace AckraTests;

namespace {

// One field's creators are looked up, and their data produced, from many threads at once, while
// fragments are still being added: every thread gets the one array each fragment produces.
TEST(Field, ConcurrentLookupsProduceEachFragmentOnce)
{
    // The field is given no identifier collection, yet it has one to hand out, and all threads
    // share that one.
    Field::Ref f(new Field("Positions", FragmentIDCollectionRef()));
    constexpr int fragments = 64;
    std::vector<std::shared_ptr<CountingSource>> sources;
    for (int k = 0; k < fragments; ++k) {
        sources.push_back(std::make_shared<CountingSource>(8));
        // Only the first 32 creators are set now. All 64 sources are made before any thread
        // starts, so the vector no longer grows while the adding thread reads it.
        if (k < fragments / 2)
            f->setCreator(f->getFragmentIDCollection()->getFragmentID("f" + std::to_string(k)),
                          creatorOver(sources.back()));
    }
    // One row per looking thread: each writes only its own row, so no lock is needed. Null means
    // the thread has not met the fragment yet.
    std::vector<std::vector<const MemBase*>> seen(8, std::vector<const MemBase*>(fragments, nullptr));
    // Holds the threads back until all are started, so that adding and looking up overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] { // adds the second half while the others look up
        while (!go)
            std::this_thread::yield();
        for (int k = fragments / 2; k < fragments; ++k)
            f->setCreator(f->getFragmentIDCollection()->getFragmentID("f" + std::to_string(k)),
                          creatorOver(sources[k]));
    });
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int round = 0; round < 3; ++round)
                for (int k = 0; k < fragments; ++k) {
                    // 7 and 64 share no factor, so each round visits every fragment once, and t *
                    // 5 shifts the start: thread 1 begins with 5, 12, 19.
                    const int j = (k * 7 + t * 5) % fragments;
                    const FragmentIDRef id = f->getFragmentIDCollection()->findFragmentID("f" + std::to_string(j));
                    // The adding thread makes the identifier before it sets the creator, so an
                    // identifier can be found whose creator is still missing.
                    CreatorRef c = id ? f->getCreator(id) : CreatorRef();
                    if (!c)
                        continue; // not added yet
                    MemBase::ArrayRef data = c->create(false);
                    // A failed ASSERT returns from this lambda only, so the thread ends early and
                    // can still be joined.
                    ASSERT_TRUE(data);
                    if (!seen[t][j])
                        seen[t][j] = data.getPtrValue();
                    EXPECT_EQ(seen[t][j], data.getPtrValue());
                    EXPECT_EQ(f->getData(id).getPtrValue(), data.getPtrValue());
                }
        });
    go = true;
    for (auto& th : threads)
        th.join();
    for (int k = 0; k < fragments; ++k) {
        // Not exactly one: a fragment added after the readers had passed it has not been loaded
        // yet.
        EXPECT_LE(sources[k]->loads, 1) << k;
        const MemBase* one =
            f->getData(f->getFragmentIDCollection()->findFragmentID("f" + std::to_string(k))).getPtrValue();
        for (int t = 0; t < 8; ++t)
            if (seen[t][k]) {
                EXPECT_EQ(seen[t][k], one) << k;
            }
    }
}

// Four threads ask for the same 200 names in different orders, so that first uses of a name can
// collide.
TEST(FragmentIDCollection, ConcurrentFirstUseMakesEachIdentifierOnce)
{
    FragmentIDCollectionRef ids(new FragmentIDCollection);
    constexpr int names = 200;
    std::vector<std::vector<const FragmentID*>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // 7 and 200 share no factor, so each thread asks for every name once; thread 1 starts
            // with f13, f20, f27.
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
    // 200 different numbers with 0 as the lowest and 199 as the highest leave neither a gap nor a
    // duplicate.
    EXPECT_EQ(numbers.size(), std::size_t(names));
    EXPECT_EQ(*numbers.begin(), 0);
    EXPECT_EQ(*numbers.rbegin(), names - 1);
}

} // namespace
