// Views of memory arrays (slices, component arrays, arrays over a given chunk) made from arrays of
// growing size, whose cost must not grow; and sub-array copies against memcpy of the same bytes.
// Every run checks what it made against the source.
#include <fiberarrays/MemArray.hpp>

#include "../common/Pairs.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Fiber;
using Kelbo::Ref;

namespace {

using ArrayRef = MemBase::ArrayRef;
using ChunkRef = MemBase::ChunkRef;
using Colour = Eagle::rgb8_t;

// Rank-3 grids: 10 x 10 x 10 elements, or 1000 x 1000 x 16 (sixteen thousand times as many).
MultiIndex<3> grid(int64_t large)
{
    // Any nonzero argument picks the large grid: 16,000,000 elements against 1,000 for argument 0.
    return large ? MultiIndex<3>(1000, 1000, 16) : MultiIndex<3>(10, 10, 10);
}

// The highest valid index, so every extent must be at least 1: (10, 10, 10) gives (9, 9, 9).
// Checking there exercises the offset and the stride of every dimension at once.
MultiIndex<3> lastOf(const MultiIndex<3>& e)
{
    return MultiIndex<3>(e[0] - 1, e[1] - 1, e[2] - 1);
}

// Writes the array as raw bytes, so one loop serves floats and colours alike. Values wrap at 256:
// byte 0 gets 1, byte 1 gets 8, byte 37 gets 260 - 256 = 4. The top byte of a float never becomes
// 127 or 255, so no element is a NaN and equal copies also compare equal as floats in sameBlock.
template <class T> Ref<MemArray<3, T>> filled(const MultiIndex<3>& e)
{
    Ref<MemArray<3, T>> a(e, CreatorLink());
    auto* bytes = reinterpret_cast<unsigned char*>(a->data);
    for (uint64_t b = 0; b < e.product() * sizeof(T); ++b)
        bytes[b] = static_cast<unsigned char>(b * 7 + 1);
    return a;
}

// Called after the timed loop, so checking adds nothing to the measured time. A mismatch marks the
// run as failed but still returns to the caller, whose remaining lines run.
void check(benchmark::State& state, bool ok)
{
    if (!ok)
        state.SkipWithError("the view or copy shows other elements than the source");
}

// ---- view creation ------------------------------------------------------------------------------
void BM_Slice(benchmark::State& state)
{
    const auto e = grid(state.range(0));
    auto a = filled<float>(e);
    // The last slice starts furthest into the data: element 900 of the small grid, 15,000,000 of
    // the large one.
    const uint64_t i = e[2] - 1;
    for (auto _ : state) {
        // The handle dies at the end of each iteration, so releasing it is timed along with making
        // it.
        ArrayRef s = a->getSlice(i, CreatorLink());
        benchmark::DoNotOptimize(s);
    }
    const ArrayRef s = a->getSlice(i, CreatorLink());
    // Null if the slice is not a rank-2 float array; the check tests v before using it.
    const auto* v = dynamic_cast<MemArray<2, float>*>(s.getPtrValue());
    const MultiIndex<3> last = lastOf(e);
    // Compares addresses, not values: an equal copy in other storage would fail.
    check(state, v && &(*v)[last.lower()] == &(*a)[last]);
}

void BM_ComponentArray(benchmark::State& state)
{
    const auto e = grid(state.range(0));
    auto a = filled<Colour>(e);
    for (auto _ : state) {
        ArrayRef c = a->getComponentArray(2, CreatorLink());
        benchmark::DoNotOptimize(c);
    }
    const ArrayRef c = a->getComponentArray(2, CreatorLink());
    const auto* v = dynamic_cast<MemArray<3, unsigned char>*>(c.getPtrValue());
    const MultiIndex<3> last = lastOf(e);
    // The view keeps the rank and indices of the source but shows one byte per colour. The last
    // element's address matches only if the view steps by whole colours and starts at component 2.
    check(state, v && &(*v)[last] == &(*a)[last][2]);
}

void BM_EquallySized(benchmark::State& state)
{
    const auto e = grid(state.range(0));
    auto a = filled<float>(e);
    // Fetched before the loop, so only making the array over an existing chunk is timed.
    const ChunkRef chunk = a->getChunk();
    for (auto _ : state) {
        ArrayRef b = a->createEquallySizedMemArray(chunk, CreatorLink());
        benchmark::DoNotOptimize(b);
    }
    const ArrayRef b = a->createEquallySizedMemArray(chunk, CreatorLink());
    check(state, b.valid() && b->getPtr() == a->getPtr());
}

// The peer of view creation: a strong reference to the array itself, no new object.
void BM_SelfReference(benchmark::State& state)
{
    auto a = filled<float>(grid(state.range(0)));
    for (auto _ : state) {
        ArrayRef r = a->makeMemArray(CreatorLink());
        benchmark::DoNotOptimize(r);
    }
}

// ---- sub-array copies ---------------------------------------------------------------------------
// A dense block: whole slabs 4 to 11 of the large float grid (32 MB), contiguous in the source.
const MultiIndex<3> slabOffset(0, 0, 4), slabSize(1000, 1000, 8);
// An interior block: 500 x 500 x 8 at (250, 250, 4), rows of 2000 bytes.
const MultiIndex<3> innerOffset(250, 250, 4), innerSize(500, 500, 8);

// Compares element by element, adding the offset to each index of the copy: for the interior block
// (0, 0, 0) reads source (250, 250, 4) and (499, 499, 7) reads (749, 749, 11). The loop tests
// before it advances, so no extent of size may be zero.
bool sameBlock(const MemArray<3, float>& source, const MemBase& copy, const MultiIndex<3>& offset,
               const MultiIndex<3>& size)
{
    const auto* c = dynamic_cast<const MemArray<3, float>*>(&copy);
    // A wrong type, rank or extent ends here, before any index could run past the copy.
    if (!c || c->Size() != size)
        return false;
    MultiIndex<3> I;
    do {
        if ((*c)[I] != source[{offset[0] + I[0], offset[1] + I[1], offset[2] + I[2]}])
            return false;
    } while (I.inc(size));
    return true;
}

void subArrayCopy(benchmark::State& state, const MultiIndex<3>& offset, const MultiIndex<3>& size)
{
    // Always the large grid, since both blocks reach beyond the small one.
    auto a = filled<float>(grid(1));
    for (auto _ : state) {
        ArrayRef c = a->createSubMemArray(offset, size, CreatorLink());
        benchmark::DoNotOptimize(c);
    }
    // The temporary copy lives until the end of this statement, so the reference passed on stays
    // valid.
    check(state, sameBlock(*a, *a->createSubMemArray(offset, size, CreatorLink()), offset, size));
    // Counts each copied byte once: 32,000,000 per dense copy, 8,000,000 per interior one.
    state.SetBytesProcessed(state.iterations() * int64_t(size.product() * sizeof(float)));
}

// The same rows through memcpy into storage made for each copy (as the sub-array copy makes its
// chunk), and into storage made once.
void memcpyRows(benchmark::State& state, const MultiIndex<3>& offset, const MultiIndex<3>& size, bool allocate)
{
    auto a = filled<float>(grid(1));
    const MultiIndex<3> e = a->Size();
    const size_t row = size[0] * sizeof(float);
    // Packs the rows without gaps, first index fastest. The interior block takes 4,000 calls of
    // 2,000 bytes; the dense block also goes row by row, in 8,000 calls of 4,000 bytes.
    const auto copyInto = [&](float* d) {
        for (uint64_t k = 0; k < size[2]; ++k)
            for (uint64_t j = 0; j < size[1]; ++j) {
                const MultiIndex<3> from(offset[0], offset[1] + j, offset[2] + k);
                std::memcpy(d + size[0] * (j + size[1] * k), a->data + from.linear(e), row);
            }
    };
    std::vector<float> once(size.product());
    for (auto _ : state) {
        if (allocate) {
            // The vector zero-fills its elements, so this side times allocation, zeroing, copying
            // and release.
            std::vector<float> fresh(size.product());
            copyInto(fresh.data());
            benchmark::DoNotOptimize(fresh.data());
        } else {
            copyInto(once.data());
            benchmark::DoNotOptimize(once.data());
        }
        // Makes the compiler treat the written memory as observed, so it cannot drop the copies.
        benchmark::ClobberMemory();
    }
    // With allocate set, the loop never wrote to this buffer, so it is filled here before the
    // comparison.
    copyInto(once.data());
    const ArrayRef reference = a->createSubMemArray(offset, size, CreatorLink());
    check(state, std::memcmp(once.data(), reference->getPtr(), once.size() * sizeof(float)) == 0);
    state.SetBytesProcessed(state.iterations() * int64_t(size.product() * sizeof(float)));
}

void BM_SubArrayCopyDenseBlock(benchmark::State& state)
{
    subArrayCopy(state, slabOffset, slabSize);
}
void BM_MemcpyDenseBlock(benchmark::State& state)
{
    memcpyRows(state, slabOffset, slabSize, false);
}
void BM_AllocateAndMemcpyDenseBlock(benchmark::State& state)
{
    memcpyRows(state, slabOffset, slabSize, true);
}
void BM_SubArrayCopyInnerBlock(benchmark::State& state)
{
    subArrayCopy(state, innerOffset, innerSize);
}
void BM_MemcpyInnerBlock(benchmark::State& state)
{
    memcpyRows(state, innerOffset, innerSize, false);
}
void BM_AllocateAndMemcpyInnerBlock(benchmark::State& state)
{
    memcpyRows(state, innerOffset, innerSize, true);
}

// Rank 4 copies through the general block copy; the block is the same 8 dense slabs.
void BM_SubArrayCopyRank4DenseBlock(benchmark::State& state)
{
    // The trailing extent of 1 adds a rank without changing the element count or order, so the
    // rank-3 bytes can be copied straight in.
    Ref<MemArray<4, float>> a(MultiIndex<4>(1000, 1000, 16, 1), CreatorLink());
    std::memcpy(a->data, filled<float>(grid(1))->data, 16000000 * sizeof(float));
    const MultiIndex<4> offset(0, 0, 4, 0), size(1000, 1000, 8, 1);
    for (auto _ : state) {
        ArrayRef c = a->createSubMemArray(offset, size, CreatorLink());
        benchmark::DoNotOptimize(c);
    }
    const ArrayRef c = a->createSubMemArray(offset, size, CreatorLink());
    // Slab 4 starts at element 4 x 1000 x 1000 = 4,000,000, and the block is contiguous, so one
    // memcmp covers it.
    check(state, std::memcmp(c->getPtr(), a->data + 4000000, 8000000 * sizeof(float)) == 0);
    state.SetBytesProcessed(state.iterations() * int64_t(size.product() * sizeof(float)));
}

} // namespace

int main(int argc, char** argv)
{
    bench::initialize(argc, argv);
    // Argument 0: the small grid, 1: the large one; the peer is a reference to the array itself.
    bench::pairs("Slice", {{"view", BM_Slice}, {"self_reference", BM_SelfReference}}, {0, 1});
    bench::pairs("ComponentArray", {{"view", BM_ComponentArray}, {"self_reference", BM_SelfReference}}, {0, 1});
    bench::pairs("EquallySized", {{"view", BM_EquallySized}, {"self_reference", BM_SelfReference}}, {0, 1});
    const auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
    // Shared by the rank-3 and rank-4 groups, as both copy the same eight slabs.
    const std::vector<bench::Side> denseCopies{{"memcpy", BM_MemcpyDenseBlock},
                                               {"allocate_memcpy", BM_AllocateAndMemcpyDenseBlock}};
    std::vector<bench::Side> dense{{"copy", BM_SubArrayCopyDenseBlock}},
        dense4{{"copy", BM_SubArrayCopyRank4DenseBlock}};
    // Appended behind the copy, which stays the first side of its group.
    dense.insert(dense.end(), denseCopies.begin(), denseCopies.end());
    dense4.insert(dense4.end(), denseCopies.begin(), denseCopies.end());
    bench::pair("SubArrayCopy/dense_rank3", dense, ms);
    bench::pair("SubArrayCopy/dense_rank4", dense4, ms);
    bench::pair("SubArrayCopy/interior_rank3",
                {{"copy", BM_SubArrayCopyInnerBlock},
                 {"memcpy", BM_MemcpyInnerBlock},
                 {"allocate_memcpy", BM_AllocateAndMemcpyInnerBlock}},
                ms);
    return bench::run();
}
