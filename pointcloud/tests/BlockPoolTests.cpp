#include <BlockPool.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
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

} // namespace
