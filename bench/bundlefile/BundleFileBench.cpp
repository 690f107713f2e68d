// A point cloud of ten million points (positions as doubles) written to and read from a bundle file,
// against HDF5 writing and reading the same array as a plain N x 3 dataset of doubles. Both sides
// write to the same folder, taking turns; each run checks what it read against what was written.
#include "TestArrays.hpp"

#include "../common/Pairs.hpp"

#include <benchmark/benchmark.h>
#include <hdf5.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <stdexcept>

using namespace Fiber;
using namespace testarrays;
using Eagle::PhysicalSpace::point;

namespace {

// One Cloud, built on first use, is shared by all benchmarks, so both formats carry identical
// points. The bundle side goes through Bundle::save and Bundle::load, the raw side through
// writeRaw and readRaw. Each side overwrites its own fixed file name in the cloud's folder. main
// registers the pairs, and nothing is timed until bench::run.
constexpr uint64_t Points = 10'000'000;
// writeRaw passes the same memory as N x 3 doubles, so a point must be exactly three packed
// doubles: 10,000,000 * 24 = 240,000,000 bytes.
constexpr int64_t Bytes = int64_t(Points * sizeof(point));

struct Cloud {
    // Declared first, so it is destroyed last, after the array and the bundle.
    TempDir dir;
    Kelbo::StrongPtr<MemArray<1, point>, Kelbo::Cacheable> positions;
    BundlePtr bundle;

    Cloud()
    {
        registerAll();
        positions = makeArray<1, point>(MultiIndex<1>(Points));
        auto* p = static_cast<point*>(positions->getPtr());
        // Rows of 4096 points, 0.25 apart: i = 4097 gives x 500000.25, y 5700000.25, z 123. Every
        // value is exact in a double, so a bytewise comparison is fair.
        for (uint64_t i = 0; i < Points; ++i)
            p[i] =
                point(500000.0 + double(i % 4096) * 0.25, 5700000.0 + double(i / 4096) * 0.25, 100.0 + double(i % 97));
        bundle = BundlePtr(new Bundle);
        // BM_ReadBundle looks the grid up by this name; change both together.
        Grid::Ref grid = (*(*bundle)[0.0])["cloud"];
        Field::Ref f((*grid->makeCartesianRepresentation(3, ""))[FIBER_POSITIONS]);
        f->createCreator(MemBase::ArrayRef(positions), "all", 0, Kelbo::Cache::MemCache());
    }

    // Compares bits, not values, and reads Bytes bytes from data, so callers must make sure that
    // many are there.
    bool same(const void* data) const { return std::memcmp(data, positions->getPtr(), std::size_t(Bytes)) == 0; }
};

Cloud& cloud()
{
    static Cloud c; // made once: ten million points take a while; its folder goes at exit
    return c;
}

void writeRaw(const std::string& file, const void* data)
{
    hid_t f = H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    hsize_t dims[2] = {Points, 3};
    hid_t space = H5Screate_simple(2, dims, nullptr);
    hid_t ds = H5Dcreate2(f, "positions", H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const herr_t status = H5Dwrite(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
    // HDF5 keeps a file open while a dataset in it is open, so this comes before H5Fclose.
    H5Dclose(ds);
    H5Sclose(space);
    if (status < 0 || H5Fclose(f) < 0)
        throw std::runtime_error("raw write failed");
}

// The bundle writer makes its file durable before it replaces the old one; this is the same for raw.
void syncFile(const std::string& file)
{
    // fsync works on the file, not on one descriptor's writes, so a new read-only descriptor is
    // enough.
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0)
        throw std::runtime_error("sync failed");
    ::close(fd);
}

// H5S_ALL reads the whole dataset, so data needs room for Points * 3 doubles.
void readRaw(const std::string& file, void* data)
{
    hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    hid_t ds = H5Dopen2(f, "positions", H5P_DEFAULT);
    const herr_t status = H5Dread(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
    H5Dclose(ds);
    H5Fclose(f);
    if (status < 0)
        throw std::runtime_error("raw read failed");
}

void BM_WriteBundle(benchmark::State& state)
{
    Cloud& c = cloud();
    const std::string file = c.dir.file("cloud.f5");
    for (auto _ : state)
        if (!c.bundle->save(file))
            state.SkipWithError(c.bundle->getLastError().c_str());
    // Counts the bytes of the points, not the file size, so throughput compares across formats.
    state.SetBytesProcessed(state.iterations() * Bytes);
}

void BM_WriteRawHdf5(benchmark::State& state)
{
    Cloud& c = cloud();
    const std::string file = c.dir.file("raw.h5");
    for (auto _ : state)
        writeRaw(file, c.positions->getPtr());
    state.SetBytesProcessed(state.iterations() * Bytes);
}

void BM_WriteRawHdf5Synced(benchmark::State& state)
{
    Cloud& c = cloud();
    const std::string file = c.dir.file("raw.h5");
    for (auto _ : state) {
        writeRaw(file, c.positions->getPtr());
        syncFile(file);
    }
    state.SetBytesProcessed(state.iterations() * Bytes);
}

void BM_ReadBundle(benchmark::State& state)
{
    Cloud& c = cloud();
    const std::string file = c.dir.file("cloud.f5");
    // Saved untimed here, so the read does not depend on a write benchmark having run.
    if (!c.bundle->save(file)) {
        state.SkipWithError("cannot write the file to read");
        return;
    }
    bool checked = false;
    for (auto _ : state) {
        bool ok = false;
        // Declared inside the loop, so releasing the result counts as read time, as it does for
        // the raw buffer.
        BundlePtr back = Bundle::load(ok, file, BundlePtr(), ProgressRef(), true);
        const Field::Ref p = ok ? back->findMostRecentGrid(0, "cloud")->CartesianPositions() : Field::Ref();
        // A failed load leaves p and then data empty, so one check below covers it. Only the first
        // fragment is taken, and it must hold the whole cloud.
        MemBase::ArrayRef data = p ? p->getData(p->getFragmentIDs().at(0)) : MemBase::ArrayRef();
        if (!data || data->nElements() != Points) {
            state.SkipWithError("read failed");
            return;
        }
        // Compared once per run with the clock stopped, as scanning 240 MB would distort the
        // result.
        if (!checked) {
            state.PauseTiming();
            checked = c.same(data->getPtr());
            if (!checked)
                state.SkipWithError("read other points");
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(state.iterations() * Bytes);
}

void BM_ReadRawHdf5(benchmark::State& state)
{
    Cloud& c = cloud();
    const std::string file = c.dir.file("raw.h5");
    writeRaw(file, c.positions->getPtr());
    bool checked = false;
    for (auto _ : state) {
        // new double[] leaves the memory unfilled; make_unique would add the cost of zeroing it to
        // the read.
        std::unique_ptr<double[]> data(new double[Points * 3]);
        readRaw(file, data.get());
        if (!checked) {
            state.PauseTiming();
            checked = c.same(data.get());
            if (!checked)
                state.SkipWithError("read other points");
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(data.get());
    }
    state.SetBytesProcessed(state.iterations() * Bytes);
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede bench::pair, which registers each side as many times as the round count set
    // here.
    bench::initialize(argc, argv);
    const auto wall = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
    };
    // The first side is the numerator of the printed ratios, so below 1 means the bundle was
    // faster.
    bench::pair("Write",
                {{"bundle", BM_WriteBundle}, {"raw_hdf5", BM_WriteRawHdf5}, {"raw_hdf5_synced", BM_WriteRawHdf5Synced}},
                wall);
    // Both read from the page cache on one thread: CPU time, which a loaded machine's waits do not blur.
    bench::pair("Read", {{"bundle", BM_ReadBundle}, {"raw_hdf5", BM_ReadRawHdf5}}, wall, bench::Measure::Cpu);
    return bench::run();
}
