// A program that links the libraries and takes the user's locale (LocaleHost.cpp) writes the same
// bytes under de_DE.UTF-8 as under "C", and what it wrote under German reads back here exactly.
#include <Garbix/Bundle.hpp>
#include <Ackra/Field.hpp>
#include <Lattix/Grid.hpp>
#include <fiberarrays/MemArray.hpp>
#include <qtarn/GermanNumbers.hpp>
#include <qtarn/TestFiles.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using Eagle::PhysicalSpace::point;

struct HostRun {
    int status = -1;
    std::string out; // what it printed: the decimal point of its locale
};

// Runs the host in a folder of its own with LC_ALL set to the locale (LOCPATH as the test has it).
HostRun runHost(const std::string& locale, const std::string& dir)
{
    HostRun run;
    const std::string command = "LC_ALL=" + locale + " '" + QTARN_LOCALE_HOST + "' '" + dir + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The values of a field of the grid, fragment after fragment.
template <class T> std::vector<T> values(Fiber::Grid& grid, const std::string& name)
{
    std::vector<T> out;
    const Fiber::RepresentationRef cartesian = grid.getCartesianRepresentation("");
    const Fiber::Field::Ref field = cartesian ? cartesian->findField(name) : Fiber::Field::Ref();
    if (!field)
        return out;
    for (const auto& id : field->getFragmentIDs()) {
        Kelbo::StrongPtr<Fiber::MemArray<1, T>, Kelbo::Cacheable> a(field->getData(id));
        for (uint64_t i = 0; a && i < a->Size()[0]; ++i)
            out.push_back((*a)[Fiber::MultiIndex<1>(i)]);
    }
    return out;
}

TEST(LocaleHost, WritesTheSameBytesUnderGermanAsUnderC)
{
    ASSERT_TRUE(qtarn::GermanNumbers().active()) << qtarn::GermanNumbers::missing();
    qtarn::TestFolder german("locale-de"), plain("locale-c");
    const HostRun inGerman = runHost("de_DE.UTF-8", german.path());
    const HostRun inC = runHost("C", plain.path());
    ASSERT_EQ(inGerman.status, 0);
    ASSERT_EQ(inC.status, 0);
    EXPECT_EQ(inGerman.out, ",\n") << "the host did not run in German";
    EXPECT_EQ(inC.out, ".\n");
    for (const char* file : {"cloud.f5", "again.f5"}) {
        SCOPED_TRACE(file);
        const std::string bytes = qtarn::contentOf(german.file(file));
        EXPECT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes == qtarn::contentOf(plain.file(file)));
    }

    bool ok = false;
    const Fiber::BundlePtr back =
        Fiber::Bundle::load(ok, german.file("again.f5"), Fiber::BundlePtr(), Fiber::ProgressRef(), false);
    ASSERT_TRUE(ok && back);
    std::vector<double> times;
    for (const auto& slice : back->getSlices())
        times.push_back(slice.first);
    EXPECT_EQ(times, (std::vector<double>{0, 0.1}));
    // The later slice holds the grid the column text made, with its numbers exact.
    double t = 0.1;
    const Fiber::SliceRef later = (*back)(t);
    const Fiber::Grid::Ref grid = later ? (*later)("myGrid") : Fiber::Grid::Ref();
    ASSERT_TRUE(grid);
    const std::vector<point> positions = values<point>(*grid, "Positions");
    const std::vector<point> written = {point(4512345.25, 5612345.75, 312.5), point(4512346.5, 5612344.0625, 312.5),
                                        point(4512347.75, 5612346.5, -0.5), point(4512348, 5612347.25, 311.75)};
    ASSERT_EQ(positions.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(positions[i][k], written[i][k]) << i;
    EXPECT_EQ(values<double>(*grid, "GpsTime"), (std::vector<double>{0.125, 1e-3, 2.5, 1234.5678}));
}

} // namespace
