// The console from many threads at once; the race checks run these (label "threads").
#include <Kelbo/Console.hpp>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

} // namespace
