/*
 * Checks how views over strided runs of elements find their data. A run is fitted to the extents
 * of a view, and indexing turns a multi-index into a position in that run. A view without a data
 * pointer turns to its element source instead, so a buffer-backed source and a breakpoint recorder
 * write into one shared list of calls, and comparing that list shows which path an access took.
 * The recorder must exist before the access it is to log, and the source must outlive the accesses
 * made through it. Run-time sizes and their conversion to fixed-rank indices come last.
 */
#include <fiberarrays/MultiArray.hpp>

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

using namespace Fiber;

namespace {

// Logs the calls that indexing makes: breakpoints and the element source's answers.
struct CallLog : Kelbo::DiagnosticsRecorder {
    std::vector<std::string> calls;
    // Kept so that the destructor can put the earlier recorder back; otherwise later breakpoints
    // would reach a destroyed log.
    Kelbo::DiagnosticsRecorder* previous;
    CallLog() { previous = Kelbo::setDiagnosticsRecorder(this); }
    ~CallLog() override { Kelbo::setDiagnosticsRecorder(previous); }
    void breakpoint() override { calls.push_back("breakpoint"); }
};

// An element source over a buffer: slabs come with or without a data pointer.
struct Source : DataCreator<double> {
    // Log and storage are held by reference, so both must outlive the source.
    CallLog& log;
    std::vector<double>& storage;
    bool slabsHaveData;
    Source(CallLog& log, std::vector<double>& storage, bool slabsHaveData)
        : log(log), storage(storage), slabsHaveData(slabsHaveData)
    {
    }
    // The run covers 1000 elements and begins at 100*i, so a value read from a slab reveals which
    // slab it came from: slab 4 starts at 400.0. With a null pointer the run keeps its parameters
    // but has no data, which forces the caller to go on to the next lower rank.
    Iterator<double> getSlab(int dim, uint64_t i) override
    {
        log.calls.push_back("getSlab(" + std::to_string(dim) + "," + std::to_string(i) + ")");
        // The slab's run starts at element 100*i of the storage.
        return Iterator<double>({1000, 1, 1000, 100 * i, 0}, slabsHaveData ? storage.data() : nullptr);
    }
    double* getElement(uint64_t i) override
    {
        log.calls.push_back("getElement(" + std::to_string(i) + ")");
        return &storage[i];
    }
};

// Element k holds the value k, so an expected value is at the same time the expected position in
// the buffer.
std::vector<double> counting(size_t n)
{
    std::vector<double> v(n);
    std::iota(v.begin(), v.end(), 0.0);
    return v;
}

} // namespace

// Offset and gap are counted in strides, not in elements. The expected values follow from slots =
// count/stride - offset: the gap is what the slots have beyond the view's P elements, or 0 if
// there are too few. Count 30, stride 3 and P = 4 give 10 slots, so gap 6 and 4 elements; count
// 60, offset 24 and P = 12 give 36 slots, so gap 24.
TEST(HyperslabParameters, GapFitsTheExtents)
{
    struct Case {
        HyperslabParameters run;
        std::vector<uint64_t> extents;
        uint64_t gap, elements;
    };
    const Case cases[] = {
        {{60, 1, 60, 0, 0}, {4, 3, 5}, 0, 60},
        {{60, 1, 60, 0, 0}, {4, 3}, 48, 12},
        {{60, 1, 60, 24, 0}, {4, 3}, 24, 12},
        {{30, 3, 0, 0, 0}, {10}, 0, 10},
        {{30, 3, 0, 0, 0}, {4}, 6, 4},
        {{30, 1, 30, 10, 0}, {5}, 15, 5},
        // A run shorter than the view keeps its gap.
        {{10, 1, 10, 0, 0}, {4, 5}, 0, 10},
        // Stride 0 has no slots instead of dividing by zero.
        {{30, 0, 30, 0, 0}, {4}, 0, 0},
        // An offset beyond the run leaves no element instead of a wrapped-around count.
        {{10, 1, 10, 20, 0}, {5}, 0, 0},
        // A gap beyond what is available is refitted to the view.
        {{10, 1, 10, 4, 9}, {2}, 4, 2},
    };
    for (const auto& c : cases) {
        // Works on a copy, because fitGap changes the gap and the table is const.
        HyperslabParameters run = c.run;
        uint64_t P = 1;
        for (auto e : c.extents)
            P *= e;
        run.fitGap(P);
        const std::string what = std::to_string(c.run.count) + "/" + std::to_string(c.run.stride) + "/" +
                                 std::to_string(c.run.offset) + " P=" + std::to_string(P);
        EXPECT_EQ(run.gap, c.gap) << what;
        EXPECT_EQ(run.elements(), c.elements) << what;
    }

    // The view constructor fits the gap the same way.
    double d[60];
    // The array is left uninitialised on purpose of the checks below, which compare its address
    // and the run's numbers but read no element.
    const MultiArray<2, double> view(Iterator<double>({60, 1, 60, 24, 0}, d), {4, 3}, nullptr);
    EXPECT_EQ(view.gap, 24u);
    EXPECT_EQ(view.count, 60u);
    EXPECT_EQ(view.data, d);
    EXPECT_EQ(view.Size(), MultiIndex<2>(4, 3));
}

TEST(MultiArray, AddressesFirstIndexFastestWithOffsetAndStride)
{
    std::vector<double> storage = counting(400);
    const MultiArray<3, double> dense(Iterator<double>({60, 1, 60, 0, 0}, storage.data()), {4, 3, 5}, nullptr);
    // 1 + 4 * (2 + 3 * 3) = 45; the last extent, 5, does not enter the position.
    EXPECT_EQ((&dense[{1, 2, 3}] - storage.data()), 45);
    EXPECT_EQ((dense[{1, 2, 3}]), 45.0);

    const MultiArray<3, double> strided(Iterator<double>({400, 3, 0, 2, 0}, storage.data()), {4, 3, 5}, nullptr);
    // Offset and linear index are added before the stride is applied: 3 * (2 + 45) = 141. An
    // offset counted in plain elements would give 137 instead.
    EXPECT_EQ((&strided[{1, 2, 3}] - storage.data()), 141);

    // Writing through a view reaches the storage.
    strided[{0, 0, 0}] = -1;
    // The first element of the view lies at 3 * (2 + 0) = 6.
    EXPECT_EQ(storage[6], -1.0);

    const MultiArray<4, double> four(Iterator<double>({120, 1, 120, 0, 0}, storage.data()), {2, 3, 4, 5}, nullptr);
    // The index is the last one in each dimension, so the result is 119, the end of the 120
    // elements.
    EXPECT_EQ((four[{1, 2, 3, 4}]), double(1 + 2 * (2 + 3 * (3 + 4 * 4))));

    // Rank 1 answers copies; the copy does not write back.
    const MultiArray<1, double> line(Iterator<double>({30, 3, 0, 1, 0}, storage.data()), MultiIndex<1>(5), nullptr);
    double copy = line[2];
    // Position 3 * (1 + 2) = 9.
    EXPECT_EQ(copy, storage[9]);
    copy = 1000;
    EXPECT_EQ(line[2], 9.0);
    // Indexing with a MultiIndex gives access to the element itself, unlike the plain integer
    // above, so this assignment reaches the storage.
    line[MultiIndex<1>(2)] = 77;
    EXPECT_EQ(storage[9], 77.0);
}

// The written positions are stride * (offset + k), with k below count/stride - offset - gap. For
// count 12, stride 3, offset 1 and gap 1 that leaves 4 - 1 - 1 = 2 elements, at 3 and 6. In the
// last case the gap is larger than the one slot left, and nothing is written.
TEST(MultiArray, SetWritesExactlyTheElementsOfTheRun)
{
    struct Case {
        HyperslabParameters run;
        std::vector<int> written;
    };
    const Case cases[] = {
        {{12, 3, 0, 1, 1}, {3, 6}}, {{8, 1, 8, 2, 3}, {2, 3, 4}}, {{12, 4, 0, 0, 0}, {0, 4, 8}},
        {{12, 0, 12, 0, 0}, {}},    {{12, 3, 0, 3, 2}, {}},
    };
    for (const auto& c : cases) {
        // Four elements longer than the longest run in the table, so a write just past the end of
        // a run shows up as an extra position.
        std::vector<float> storage(16, 0.0f);
        Iterator<float>(c.run, storage.data()).set(7.0f);
        std::vector<int> written;
        for (int k = 0; k < 16; ++k)
            if (storage[k] == 7.0f)
                written.push_back(k);
        EXPECT_EQ(written, c.written) << c.run.count << "/" << c.run.stride << "/" << c.run.offset;
    }
    // A run without storage has nothing to write.
    Iterator<float>({12, 1, 12, 0, 0}, nullptr).set(1.0f);
}

TEST(MultiArray, RankOneAsksTheSourceFirstHigherRanksTheData)
{
    CallLog log;
    std::vector<double> storage = counting(1000);
    Source source(log, storage, true);
    // Negative values, while the source's storage counts up from 0: the sign of a result tells
    // whether it came from the view's data or from the source.
    double other[8] = {-1, -2, -3, -4, -5, -6, -7, -8};

    const MultiArray<1, double> line(Iterator<double>({8, 1, 8, 0, 0}, other), MultiIndex<1>(8), &source);
    // The view has data of its own, where element 5 is -6, and still the source's 5.0 is the
    // answer.
    EXPECT_EQ(line[5], 5.0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"getElement(5)"}));

    log.calls.clear();
    const MultiArray<2, double> plane(Iterator<double>({8, 1, 8, 0, 0}, other), {4, 2}, &source);
    const MultiArray<3, double> cube(Iterator<double>({8, 1, 8, 0, 0}, other), {2, 2, 2}, &source);
    const MultiArray<4, double> four(Iterator<double>({8, 1, 8, 0, 0}, other), {2, 2, 2, 1}, &source);
    // Linear positions 5, 7 and 6 of the negative buffer. The source is set in these views as
    // well, but the empty log below shows that it was not asked.
    EXPECT_EQ((plane[{1, 1}]), -6.0);
    EXPECT_EQ((cube[{1, 1, 1}]), -8.0);
    EXPECT_EQ((four[{0, 1, 1, 0}]), -7.0);
    EXPECT_TRUE(log.calls.empty());
}

TEST(MultiArray, WithoutDataTheSourceIsAskedSlabBySlab)
{
    CallLog log;
    std::vector<double> storage = counting(1000);
    using Calls = std::vector<std::string>;

    // Rank 2: the slab's run is ignored, the source answers the element of the first index.
    Source withData(log, storage, true);
    const MultiArray<2, double> plane(Iterator<double>(), {4, 3}, &withData);
    // Slab 2 starts at 200, so reading its data would give 203. The 3.0 shows that the first index
    // went straight to getElement.
    EXPECT_EQ((plane[{3, 2}]), 3.0);
    EXPECT_EQ(log.calls, (Calls{"breakpoint", "getSlab(1,2)", "getElement(3)"}));

    // Rank 3 with a slab that has data: answered from the slab.
    log.calls.clear();
    const MultiArray<3, double> cube(Iterator<double>(), {4, 3, 5}, &withData);
    // The last index selects the slab starting at 400, and the two remaining indices address it as
    // a 4 by 3 plane: 400 + 1 + 4 * 2 = 409.
    EXPECT_EQ((cube[{1, 2, 4}]), 400.0 + 1 + 4 * 2);
    EXPECT_EQ(log.calls, (Calls{"breakpoint", "getSlab(2,4)"}));

    // Rank 3 with slabs without data: on as rank 2.
    log.calls.clear();
    Source noData(log, storage, false);
    const MultiArray<3, double> cube2(Iterator<double>(), {4, 3, 5}, &noData);
    // Without slab data the indices are used up from the last to the first. What remains is
    // element 1 of the source, with no trace of the slab offsets in the value.
    EXPECT_EQ((cube2[{1, 2, 4}]), 1.0);
    EXPECT_EQ(log.calls, (Calls{"breakpoint", "getSlab(2,4)", "breakpoint", "getSlab(1,2)", "getElement(1)"}));

    log.calls.clear();
    const MultiArray<4, double> four(Iterator<double>(), {4, 3, 5, 2}, &noData);
    EXPECT_EQ((four[{1, 2, 4, 1}]), 1.0);
    // One breakpoint precedes each slab request, so a rank 4 access goes through three of them
    // before the element is fetched.
    EXPECT_EQ(log.calls, (Calls{"breakpoint", "getSlab(3,1)", "breakpoint", "getSlab(2,4)", "breakpoint",
                                "getSlab(1,2)", "getElement(1)"}));
}

TEST(MultiArray, NoDataAndNoSourceIsAnErrorNotACall)
{
    CallLog log;
    const MultiArray<1, double> line(Iterator<double>({4, 1, 4, 0, 0}, nullptr), MultiIndex<1>(4), nullptr);
    const MultiArray<2, double> plane(Iterator<double>(), {2, 2}, nullptr);
    const MultiArray<3, double> cube(Iterator<double>(), {2, 2, 2}, nullptr);
    EXPECT_THROW(line[1], Kelbo::MemoryException);
    EXPECT_THROW((plane[{1, 1}]), Kelbo::MemoryException);
    EXPECT_THROW((cube[{1, 1, 1}]), Kelbo::MemoryException);
    // One breakpoint per failed access, reported before the exception leaves the index operator.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"breakpoint", "breakpoint", "breakpoint"}));
}

TEST(DynamicSize, LeadingExtentsAsMultiIndex)
{
    const DynamicSize size{4, 5, 6};
    EXPECT_EQ(size.rank(), 3);
    // A lower rank takes the extents from the front and drops the rest, so rank 2 of 4, 5, 6 is 4,
    // 5.
    EXPECT_EQ(size.getSize<3>(), MultiIndex<3>(4, 5, 6));
    EXPECT_EQ(size.getSize<2>(), MultiIndex<2>(4, 5));
    EXPECT_EQ(size.getSize<1>(), MultiIndex<1>(4));

    // Copies own their extents.
    DynamicSize copy = size;
    EXPECT_NE(copy.extents(), size.extents());
    EXPECT_EQ(copy.getSize<3>(), size.getSize<3>());
    DynamicSize moved = std::move(copy);
    // The move leaves its source without extents, so two sizes do not refer to the same array.
    EXPECT_EQ(copy.extents(), nullptr);
    EXPECT_EQ(moved.getSize<3>(), MultiIndex<3>(4, 5, 6));

    auto* owned = new uint64_t[4]{1, 2, 3, 4};
    // The array goes over to the size together with its rank; the test does not delete it itself.
    const DynamicSize four(4, owned);
    EXPECT_EQ(four.getSize<4>(), MultiIndex<4>(1, 2, 3, 4));
    EXPECT_EQ(DynamicSize().extents(), nullptr);
}
