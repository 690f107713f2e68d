#include <Scanforge/BlockPool.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Held {
    unsigned char* data;
    std::size_t bytes;
    unsigned char fill;
};

bool intact(Held const& h)
{
    for (std::size_t i = 0; i < h.bytes; ++i)
        if (h.data[i] != h.fill)
            return false;
    return true;
}

// Blocks of the sizes a tree takes, of odd sizes and of sizes past the pool's own pieces, taken and
// given back at random: each keeps what was written to it, and a given-back block serves its size again.
TEST(BlockPool, BlocksKeepTheirContentsAndGivenBackBlocksServeTheirSizeAgain)
{
    const std::size_t sizes[] = {8, 24, 100, 256, 640, 2048, 5000, 65536, 65537, 300000};
    BlockPool pool;
    std::vector<Held> held;
    std::mt19937 rng(5);
    for (int step = 0; step < 20000; ++step) {
        if (!held.empty() && rng() % 3 == 0) {
            const std::size_t k = rng() % held.size();
            ASSERT_TRUE(intact(held[k])) << "block of " << held[k].bytes << " bytes";
            pool.give(held[k].data, held[k].bytes);
            held[k] = held.back();
            held.pop_back();
            continue;
        }
        const std::size_t bytes = sizes[rng() % (sizeof sizes / sizeof sizes[0])];
        auto* data = static_cast<unsigned char*>(pool.take(bytes));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        const auto fill = static_cast<unsigned char>(rng());
        std::memset(data, fill, bytes);
        held.push_back(Held{data, bytes, fill});
    }
    for (Held const& h : held) {
        EXPECT_TRUE(intact(h)) << "block of " << h.bytes << " bytes";
        pool.give(h.data, h.bytes);
    }

    for (std::size_t bytes : {std::size_t(24), std::size_t(2048)}) {
        SCOPED_TRACE(bytes);
        void* block = pool.take(bytes);
        pool.give(block, bytes);
        EXPECT_EQ(pool.take(bytes), block);
        pool.give(nullptr, bytes); // ignored
    }
}

// What the heap's own blocks would have reported: a write past a block's end, past an odd size's end
// within its rounding, and into a block given back, in blocks of the pool's own pieces and of the heap.
TEST(BlockPoolDeathTest, WritesOutsideBlocksInUseAreReported)
{
#ifndef QTARN_BLOCKPOOL_ASAN
    GTEST_SKIP() << "reported only under AddressSanitizer";
#else
    struct Case {
        const char* what;
        std::size_t bytes;
        std::size_t at;
        bool givenBack;
        const char* report;
    };
    const Case cases[] = {
        {"just past a block, its neighbour taken", 48, 48, false, "use-after-poison"},
        {"past an odd size, within its rounding", 40, 41, false, "use-after-poison"},
        {"into a block given back", 48, 8, true, "use-after-poison"},
        {"just past a block of the heap", 100000, 100000, false, "heap-buffer-overflow"},
        {"into a block of the heap given back", 100000, 8, true, "heap-use-after-free"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(
            {
                BlockPool pool;
                auto* block = static_cast<unsigned char volatile*>(pool.take(c.bytes));
                void* neighbour = pool.take(c.bytes);
                if (c.givenBack)
                    pool.give(const_cast<unsigned char*>(block), c.bytes);
                block[c.at] = 1;
                pool.give(neighbour, c.bytes);
            },
            std::string("AddressSanitizer: ") + c.report);
    }
#endif
}

} // namespace
