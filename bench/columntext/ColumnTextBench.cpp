// Column text of about 1 GB (QTARN_COLUMNTEXT_MB) at Gauss-Krueger magnitudes, parsed into arrays on
// one thread by the column-text converter, against a bare std::from_chars loop over the same bytes
// (read the same way, every number into an array allocated and not filled beforehand, as the
// converter's chunks are): the loop is the limit. A second file has more columns (intensity and a
// colour). Both sides let go of their arrays outside the timing. The whole import, with its bundle file
// written, runs against the bare loop followed by a raw HDF5 write (synced, as the bundle writer
// syncs) of the parsed positions, each releasing its memory inside the timing as the import does.
// The sides take turns. Every parse is checked once against the bare loop's numbers.
#include <Tornwick/ColumnAsciiToPointCloudF5.hpp>

#include <Garbix/Bundle.hpp>
#include <fiberarrays/MemArray.hpp>

#include "../common/Pairs.hpp"

#include <benchmark/benchmark.h>
#include <hdf5.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using Eagle::PhysicalSpace::point;
using ProgressRef = Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>;

namespace {

// A file of lines "x y z" (three decimals) or "x y z intensity r g b".
struct TextFile {
    std::string dir, path;
    int columns;
    int64_t bytes = 0;
    uint64_t lines = 0;

    explicit TextFile(int columns_) : columns(columns_)
    {
        char name[] = "/tmp/columntextbench-XXXXXX";
        dir = ::mkdtemp(name);
        path = dir + "/cloud.txt";
        const char* mb = std::getenv("QTARN_COLUMNTEXT_MB");
        const int64_t target = int64_t(mb ? std::atoll(mb) : 1024) << 20;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::vector<char> buf(1 << 20);
        uint64_t state = 12345;
        while (bytes < target) {
            std::size_t used = 0;
            while (used + 128 < buf.size()) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                const uint64_t r = state >> 16;
                char* p = buf.data() + used;
                char* const start = p;
                p = fixed3(p, 3500000000 + int64_t(r % 100000000)); // x in mm
                *p++ = ' ';
                p = fixed3(p, 5700000000 + int64_t((r >> 20) % 100000000)); // y
                *p++ = ' ';
                p = fixed3(p, 20000 + int64_t((r >> 8) % 900000)); // z
                if (columns > 3)
                    for (const uint64_t v : {r % 65536, (r >> 3) % 256, (r >> 11) % 256, (r >> 19) % 256}) {
                        *p++ = ' ';
                        p = std::to_chars(p, p + 8, v).ptr;
                    }
                *p++ = '\n';
                used += std::size_t(p - start);
                ++lines;
            }
            std::fwrite(buf.data(), 1, used, f);
            bytes += int64_t(used);
        }
        std::fclose(f);
    }
    ~TextFile() { std::system(("rm -rf '" + dir + "'").c_str()); }

    static char* fixed3(char* p, int64_t thousandths)
    {
        p = std::to_chars(p, p + 16, thousandths / 1000).ptr;
        *p++ = '.';
        const int64_t f = thousandths % 1000;
        *p++ = char('0' + f / 100);
        *p++ = char('0' + f / 10 % 10);
        *p++ = char('0' + f % 10);
        return p;
    }
};

TextFile& xyz()
{
    static TextFile f(3);
    return f;
}

TextFile& wide()
{
    static TextFile f(7);
    return f;
}

// The limit: the file read in the converter's blocks, every number parsed with from_chars into a
// preallocated array (doubles for the coordinates, integers for the rest).
struct Bare {
    std::unique_ptr<double[]> coordinates; // 3 per line, not initialised before the parse
    std::unique_ptr<int[]> others;
    std::size_t lines = 0;

    void run(const TextFile& file)
    {
        lines = file.lines;
        coordinates.reset(new double[file.lines * 3]);
        others.reset(file.columns > 3 ? new int[file.lines * 4] : nullptr);
        double* c = coordinates.get();
        int* o = others.get();
        const int fd = ::open(file.path.c_str(), O_RDONLY);
        std::vector<char> buf(std::size_t(1) << 22);
        std::size_t have = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buf.data() + have, buf.size() - have);
            if (n <= 0)
                break;
            have += std::size_t(n);
            const char* p = buf.data();
            const char* const end = buf.data() + have;
            // Whole lines only; the rest moves to the front.
            const char* last = static_cast<const char*>(memrchr(p, '\n', have));
            const char* stop = last ? last + 1 : p;
            while (p < stop) {
                for (int k = 0; k < 3; ++k) {
                    while (*p == ' ' || *p == '\n')
                        ++p;
                    p = std::from_chars(p, stop, *c++).ptr;
                }
                for (int k = 3; k < file.columns; ++k) {
                    while (*p == ' ')
                        ++p;
                    p = std::from_chars(p, stop, *o++).ptr;
                }
                while (p < stop && (*p == ' ' || *p == '\n'))
                    ++p;
            }
            have = std::size_t(end - stop);
            std::memmove(buf.data(), stop, have);
        }
        ::close(fd);
    }
};

Bare& bareOf(const TextFile& file)
{
    static Bare x, w;
    Bare& b = file.columns > 3 ? w : x;
    if (!b.coordinates)
        b.run(file);
    return b;
}

Tornwick::ColumnAsciiToPointCloudF5 converterOf(const TextFile& file)
{
    Tornwick::ColumnAsciiToPointCloudF5 c(true);
    if (file.columns > 3) {
        std::string u16 = "uint16", intensity = "Intensity", rgb = "rgb", colour = "Colour";
        std::vector<unsigned int> i = {3}, rgbColumns = {4, 5, 6};
        c.addColumn(u16, intensity, i);
        c.addColumn(rgb, colour, rgbColumns);
    }
    return c;
}

// The positions of a read bundle against the bare loop's numbers.
bool samePositions(const Fiber::BundlePtr& bundle, const Bare& bare)
{
    const Fiber::Field::Ref p = bundle->findMostRecentGrid(0, "myGrid")->CartesianPositions();
    std::size_t k = 0;
    for (const auto& id : p->getFragmentIDs()) {
        Kelbo::StrongPtr<Fiber::MemArray<1, point>, Kelbo::Cacheable> a(p->getData(id));
        const std::size_t n = a->Size()[0];
        if (k + 3 * n > 3 * bare.lines || std::memcmp(a->getPtr(), bare.coordinates.get() + k, n * sizeof(point)) != 0)
            return false;
        k += 3 * n;
    }
    return k == 3 * bare.lines;
}

void BM_BareFromChars(benchmark::State& state, TextFile& (*file)())
{
    const TextFile& f = file();
    for (auto _ : state) {
        Bare b;
        b.run(f);
        benchmark::DoNotOptimize(b.coordinates.get());
        state.PauseTiming();
        b = Bare(); // letting go of the arrays is not parsing
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

void BM_Parse(benchmark::State& state, TextFile& (*file)())
{
    const TextFile& f = file();
    const Bare& bare = bareOf(f);
    bool checked = false;
    for (auto _ : state) {
        auto converter = converterOf(f);
        Fiber::BundlePtr bundle;
        const Kelbo::StringListPtr files(new Kelbo::StringList(f.path));
        if (converter.readASCIIToBundle(files, ProgressRef(), bundle) != 0) {
            state.SkipWithError("the parse failed");
            return;
        }
        if (!checked) {
            state.PauseTiming();
            checked = samePositions(bundle, bare);
            if (!checked)
                state.SkipWithError("the parse gave other numbers than the bare loop");
            state.ResumeTiming();
        }
        state.PauseTiming();
        bundle = Fiber::BundlePtr(); // letting go of the arrays is not parsing
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

void BM_Import(benchmark::State& state)
{
    const TextFile& f = xyz();
    const std::string out = f.dir + "/PointCloud.f5";
    for (auto _ : state) {
        auto converter = converterOf(f);
        const Kelbo::StringListPtr files(new Kelbo::StringList(f.path));
        if (converter.convertASCIIToF5(files, out, 0, ProgressRef()) != 0) {
            state.SkipWithError("the import failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

// HDF5 writing the parsed positions as one N x 3 dataset of doubles, synced; false on failure.
bool writeRaw(const Bare& bare, const std::string& out)
{
    const hid_t file = H5Fcreate(out.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    hsize_t dims[2] = {bare.lines, 3};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t ds = H5Dcreate2(file, "positions", H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const herr_t status = H5Dwrite(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, bare.coordinates.get());
    H5Dclose(ds);
    H5Sclose(space);
    if (status < 0 || H5Fclose(file) < 0)
        return false;
    const int fd = ::open(out.c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
    return true;
}

// The import's peer: the bare parse, then the raw write, then the arrays let go of.
void BM_BareParseAndRawWrite(benchmark::State& state)
{
    const TextFile& f = xyz();
    const std::string out = f.dir + "/raw.h5";
    for (auto _ : state) {
        Bare b;
        b.run(f);
        if (!writeRaw(b, out)) {
            state.SkipWithError("raw write failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

} // namespace

int main(int argc, char** argv)
{
    bench::initialize(argc, argv);
    const auto once = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    };
    // The parses read the page cache on one thread: CPU time, which a loaded machine's waits do not
    // blur. The import syncs its file, so it is timed on the wall.
    for (const auto& [name, file] : {std::make_pair("xyz", &xyz), std::make_pair("xyz_intensity_rgb", &wide)})
        bench::pair(std::string("Parse/") + name,
                    {{"converter", [file = file](benchmark::State& s) { BM_Parse(s, file); }},
                     {"from_chars", [file = file](benchmark::State& s) { BM_BareFromChars(s, file); }}},
                    once, bench::Measure::Cpu);
    bench::pair("Import/xyz", {{"converter", BM_Import}, {"from_chars+raw_write", BM_BareParseAndRawWrite}}, once);
    return bench::run();
}
