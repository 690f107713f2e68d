// A host of the libraries as any program that links them may be: it takes the user's locale for every
// category, as a Qt application object does, and never sets it back. It converts a column text into a
// bundle file, reads that file, and writes it again with the points' cell sizes and a second slice at
// a time that is no whole number.
//   LocaleHost <folder>
// writes <folder>/cloud.txt, <folder>/cloud.f5 and <folder>/again.f5, and prints the decimal point of
// the locale it ran in. Exit status 0 when every step succeeded.
#include <Garbix/Bundle.hpp>
#include <Ackra/Field.hpp>
#include <Lattix/Grid.hpp>
#include <Scanforge/CellSize.hpp>
#include <Tornwick/ColumnAsciiToPointCloudF5.hpp>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

int fail(const std::string& why)
{
    std::fprintf(stderr, "LocaleHost: %s\n", why.c_str());
    return 1;
}

// Coordinates with fractions and exponents, and a time field (LocaleHostTests.cpp reads them back).
const char* const ColumnText = "4512345.25 5612345.75 312.5 0.125\n"
                               "4512346.5 5612344.0625 3.125e2 1e-3\n"
                               "4512347.75 5612346.5 -0.5 2.5\n"
                               "4512348 5612347.25 311.75 1234.5678\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return fail("usage: LocaleHost <folder>");
    std::setlocale(LC_ALL, "");
    std::printf("%s\n", std::localeconv()->decimal_point);
    const std::string dir = argv[1];

    std::ofstream(dir + "/cloud.txt", std::ios::binary) << ColumnText;
    Tornwick::ColumnAsciiToPointCloudF5 converter(true);
    std::string type = "double", name = "GpsTime";
    std::vector<unsigned int> sources{3};
    if (!converter.addColumn(type, name, sources).empty())
        return fail("the column GpsTime was refused");
    Kelbo::StringListPtr files(new Kelbo::StringList);
    files->append(dir + "/cloud.txt");
    if (converter.convertASCIIToF5(files, dir + "/cloud.f5", 0, Fiber::ProgressRef()) != Tornwick::ConversionDone)
        return fail("the column text was not converted");

    bool ok = false;
    const Fiber::BundlePtr bundle =
        Fiber::Bundle::load(ok, dir + "/cloud.f5", Fiber::BundlePtr(), Fiber::ProgressRef(), false);
    if (!ok || !bundle)
        return fail("cloud.f5 was not read");
    double time = 0;
    const Fiber::SliceRef first = (*bundle)(time);
    const Fiber::Grid::Ref grid = first ? (*first)(converter.gridName()) : Fiber::Grid::Ref();
    const Fiber::Field::Ref positions = grid ? grid->CartesianPositions() : Fiber::Field::Ref();
    if (!positions)
        return fail("cloud.f5 holds no positions");
    struct CellSizes : Fiber::FragmentIterator {
        bool all = true;
        bool apply(const Fiber::FragmentIDRef&, const Fiber::CreatorRef& creator) override
        {
            all = all && creator && Scanforge::setCellSizeAttribute(*creator, 0.75);
            return true;
        }
    } cellSizes;
    positions->iterate(cellSizes);
    if (!cellSizes.all)
        return fail("a cell size was not set");
    (*bundle)[0.1]->setGrid(converter.gridName(), grid);
    if (!bundle->save(dir + "/again.f5"))
        return fail("again.f5 was not written: " + bundle->getLastError());
    return 0;
}
