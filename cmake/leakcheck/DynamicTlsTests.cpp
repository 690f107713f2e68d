// The leak check at the end of every test process, in the environment CTest gives the tests, over
// objects held only by a dlopened module's thread-local variables. glibc allocates a thread's block of
// such a module with malloc; when that block starts 16 bytes into a page, ASan's bookkeeping of
// dynamic TLS takes the allocator's chunk header in front of it for the block's range, and the leak
// check then scans a wild address and dies ("Tracer caught signal 11"). The children here place the
// block there on purpose.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace {

using HoldNew = void* (*)(std::size_t);
using Release = void (*)();
using SlotSize = std::size_t (*)();

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kFatalOffset = 16;
constexpr std::size_t kHeldBytes = 2000;

// Chunks taken to move the allocator along; reachable, so never reported.
void* taken[1 << 16];
std::size_t takenCount = 0;

struct Module {
    HoldNew holdNew = nullptr;
    Release release = nullptr;
    SlotSize slotSize = nullptr;
};

// On one fresh thread: takes chunks of the slot's size until the next one would start 16 bytes into a
// page (a fresh thread is served its chunks in ascending order), then makes the thread's slot, holding
// a new object that nothing else points to. Answers whether the slot landed there; if so, the thread
// stays until the process ends, else it frees the object and ends.
bool placeSlotOnce(const Module& module)
{
    std::promise<bool> placed;
    std::future<bool> answer = placed.get_future();
    std::thread([placed = std::move(placed), module]() mutable {
        const std::size_t size = module.slotSize();
        std::uintptr_t previous = 0;
        while (takenCount < std::size(taken)) {
            void* chunk = std::malloc(size);
            taken[takenCount++] = chunk;
            const auto at = reinterpret_cast<std::uintptr_t>(chunk);
            const std::uintptr_t step = at - previous;
            previous = at;
            if (step > 0 && step <= 64 && (at + step) % kPage == kFatalOffset)
                break;
        }
        const bool there = reinterpret_cast<std::uintptr_t>(module.holdNew(kHeldBytes)) % kPage == kFatalOffset;
        if (!there)
            module.release();
        placed.set_value(there);
        if (there)
            for (;;)
                pause();
    }).detach();
    return answer.get();
}

bool placeSlot()
{
    void* library = dlopen(QTARN_SLOT_MODULE, RTLD_NOW);
    if (!library)
        return false;
    Module module;
    module.holdNew = reinterpret_cast<HoldNew>(dlsym(library, "leakcheckHoldNew"));
    module.release = reinterpret_cast<Release>(dlsym(library, "leakcheckRelease"));
    module.slotSize = reinterpret_cast<SlotSize>(dlsym(library, "leakcheckSlotSize"));
    if (!module.holdNew || !module.release || !module.slotSize)
        return false;
    for (int attempt = 0; attempt < 32; ++attempt)
        if (placeSlotOnce(module))
            return true;
    return false;
}

// Leaks on a thread that ends, so that no stack or register left at exit still points at the object.
void leakOnce()
{
    std::thread([] {
        char* lost = new char[3000];
        lost[0] = 1;
    }).join();
}

// The child processes: run only when named (they are disabled otherwise).
TEST(LeakCheckChild, DISABLED_ObjectHeldByThreadLocal)
{
    ASSERT_TRUE(placeSlot());
}

TEST(LeakCheckChild, DISABLED_ObjectHeldByThreadLocalBesideALeak)
{
    ASSERT_TRUE(placeSlot());
    leakOnce();
}

struct Child {
    int status = -1;
    std::string output;
};

// Runs one child test of this executable in the environment of this process; its output (both
// streams) and its exit status.
Child runChild(const std::string& test)
{
    Child child;
    char outputPath[] = "/tmp/qtarn-leakcheck-XXXXXX";
    const int output = mkstemp(outputPath);
    if (output < 0)
        return child;
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=LeakCheckChild." + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            child.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(output);
    std::ifstream in(outputPath);
    child.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(outputPath);
    return child;
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

TEST(LeakCheck, ObjectsHeldByDynamicThreadLocalsAreReachableAndLeaksAreStillReported)
{
    struct Case {
        const char* child;
        bool leaks;
    };
    const Case cases[] = {
        {"DISABLED_ObjectHeldByThreadLocal", false},
        {"DISABLED_ObjectHeldByThreadLocalBesideALeak", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        const Child child = runChild(c.child);
        EXPECT_TRUE(contains(child.output, "[  PASSED  ] 1 test")) << child.output;
        EXPECT_FALSE(contains(child.output, "Tracer caught signal")) << child.output;
        if (c.leaks) {
            EXPECT_NE(child.status, 0);
            EXPECT_TRUE(contains(child.output, "Direct leak of 3000 byte(s) in 1 object(s)")) << child.output;
            EXPECT_FALSE(contains(child.output, "of 2000 byte(s)")) << child.output;
        } else {
            EXPECT_EQ(child.status, 0) << child.output;
            EXPECT_FALSE(contains(child.output, "LeakSanitizer")) << child.output;
        }
    }
}

} // namespace
