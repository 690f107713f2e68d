// Two threads count into one plain integer without a lock: ThreadSanitizer must report the race
// (the test passes on its report, see CMakeLists.txt).
#include <gtest/gtest.h>

#include <thread>

namespace {

int counter = 0;

void count()
{
    for (int i = 0; i < 1000; ++i)
        ++counter;
}

} // namespace

TEST(RaceCheck, UnlockedCounterOnTwoThreads)
{
    std::thread a(count), b(count);
    a.join();
    b.join();
    EXPECT_GT(counter, 0);
}
