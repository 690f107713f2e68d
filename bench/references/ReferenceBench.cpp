// Strong holders against std::shared_ptr: copying and releasing, converting down the class tree,
// and reaching the object. Every run ends by checking that the counts are back where they began.
#include <objectmodel/Reference.hpp>

#include "../common/Pairs.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

namespace {

// Times the same small loops over two parallel class pairs, Node and Leaf under Kelbo holders,
// PeerNode and PeerLeaf under shared_ptr. Main registers the loops side by side as pairs, so both
// members of a pair must do equal work per iteration. Objects start with value 1, which lets the
// reading loops prove afterwards that they reached the right object.
struct Node : Kelbo::ReferenceBase<Node> {
    Node() : Kelbo::ReferenceBase<Node>(this) {}
    int value = 1;
};
struct Leaf : Node {};

struct PeerNode {
    // The virtual destructor makes the type polymorphic, without which dynamic_pointer_cast would
    // not compile.
    virtual ~PeerNode() = default;
    int value = 1;
};
struct PeerLeaf : PeerNode {};

// Call it once the loop's copies are gone: a lone holder must show strong 1 and weak 2. Callers
// ignore the result, so a mismatch surfaces through the state's error.
template <class Holder> bool countsBack(benchmark::State& state, const Holder& h)
{
    if (h.strong_count() != 1 || h.weak_count() != 2) {
        state.SkipWithError("counts not back at their start");
        return false;
    }
    return true;
}

void BM_StrongCopyRelease(benchmark::State& state)
{
    // Static, so that all threads of a run copy one holder and contend for one count. Thread 0
    // fills it before the loop, whose start holds every thread until all have arrived.
    static Kelbo::StrongPtr<Node> shared;
    if (state.thread_index() == 0)
        shared = Kelbo::StrongPtr<Node>(new Node);
    for (auto _ : state) {
        Kelbo::StrongPtr<Node> copy(shared);
        benchmark::DoNotOptimize(copy);
    }
    // The loop's end also waits for all threads, so no copy is left when thread 0 checks and
    // releases the node.
    if (state.thread_index() == 0) {
        countsBack(state, shared);
        shared.reset();
    }
}

void BM_PeerSharedPtrCopyRelease(benchmark::State& state)
{
    static std::shared_ptr<PeerNode> shared;
    if (state.thread_index() == 0)
        shared = std::make_shared<PeerNode>();
    for (auto _ : state) {
        std::shared_ptr<PeerNode> copy(shared);
        benchmark::DoNotOptimize(copy);
    }
    if (state.thread_index() == 0) {
        if (shared.use_count() != 1)
            state.SkipWithError("use count not back at its start");
        shared.reset();
    }
}

void BM_TypedConversion(benchmark::State& state)
{
    Kelbo::StrongPtr<Node> base(new Leaf);
    long sum = 0;
    for (auto _ : state) {
        Kelbo::StrongPtr<Leaf> leaf(base);
        sum += leaf.rawptr()->value;
    }
    // Each iteration adds 1, so 1000 iterations must give 1000.
    if (sum != long(state.iterations()))
        state.SkipWithError("wrong object reached");
    countsBack(state, base);
}

void BM_PeerDynamicPointerCast(benchmark::State& state)
{
    std::shared_ptr<PeerNode> base = std::make_shared<PeerLeaf>();
    long sum = 0;
    for (auto _ : state) {
        std::shared_ptr<PeerLeaf> leaf = std::dynamic_pointer_cast<PeerLeaf>(base);
        sum += leaf->value;
    }
    if (sum != long(state.iterations()))
        state.SkipWithError("wrong object reached");
}

void BM_DomainAccess(benchmark::State& state)
{
    Kelbo::StrongPtr<Node> p(new Node);
    long sum = 0;
    for (auto _ : state) {
        // Makes the compiler assume p may have changed, so the pointer is read again each time
        // instead of once before the loop.
        benchmark::DoNotOptimize(p);
        sum += p.rawptr()->value;
    }
    if (sum != long(state.iterations()))
        state.SkipWithError("wrong object reached");
    countsBack(state, p);
}

void BM_PeerSharedPtrAccess(benchmark::State& state)
{
    auto p = std::make_shared<PeerNode>();
    long sum = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        sum += p->value;
    }
    if (sum != long(state.iterations()))
        state.SkipWithError("wrong object reached");
}

} // namespace

int main(int argc, char** argv)
{
    // libstdc++ counts shared_ptr references without atomics until a process starts its first thread;
    // the program always has threads, and the holders always count atomically.
    std::thread([] {}).join();
    bench::initialize(argc, argv);
    // One thread gives the uncontended cost; two and four add contention on the shared count.
    for (int threads : {1, 2, 4})
        bench::pair("CopyRelease/threads:" + std::to_string(threads),
                    {{"holder", BM_StrongCopyRelease}, {"shared_ptr", BM_PeerSharedPtrCopyRelease}},
                    [=](benchmark::internal::Benchmark* b) { b->Threads(threads); });
    bench::pair("TypedConversion",
                {{"holder", BM_TypedConversion}, {"dynamic_pointer_cast", BM_PeerDynamicPointerCast}});
    bench::pair("Access", {{"holder", BM_DomainAccess}, {"shared_ptr", BM_PeerSharedPtrAccess}});
    return bench::run();
}
