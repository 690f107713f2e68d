// The shapefile converter: outlines of every shape type into a line set, and bad files refused
// without touching an earlier output.
#include <Umrissa/ShapefileToF5.hpp>

#include <Garbix/Bundle.hpp>
#include <Mescha/CellGrids.hpp>
#include <fiberarrays/MemArray.hpp>
#include <qtarn/TestFiles.hpp>
#include <qtarn/TestShapefiles.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>

using namespace Fiber;
using qtarn::rectangle;
using qtarn::TestShape;

namespace {

using IndexList = std::vector<unsigned int>;

// The grid name set here is the one readBack looks up, so the two must change together.
ConversionArgs argsFor(const std::string& input, const std::string& output)
{
    ConversionArgs args;
    args.inputFile = input;
    args.outputFile = output;
    args.gridName = "Buildings";
    return args;
}

// A null field gives a null pointer instead of being dereferenced, so readBack can fetch all its
// arrays first and test them together.
template <class T> Kelbo::StrongPtr<MemArray<1, T>, Kelbo::Cacheable> arrayOf(const Field::Ref& field)
{
    return field ? Kelbo::StrongPtr<MemArray<1, T>, Kelbo::Cacheable>(field->getData(FragmentIDRef()))
                 : Kelbo::StrongPtr<MemArray<1, T>, Kelbo::Cacheable>();
}

// One converted line set, copied out of the file. points, shapes and heights run in parallel, one
// entry per vertex, while each ring is a list of indices into them.
struct ReadBack {
    std::vector<IndexList> rings;
    std::vector<Eagle::PhysicalSpace::point> points;
    std::vector<unsigned int> shapes;
    std::vector<double> heights;
};

// Failures are recorded with EXPECT because the ASSERT macros need a function returning void. On a
// failure the result comes back empty, and the caller's ASSERT_EQ on the number of rings then
// stops the test before any element is indexed.
ReadBack readBack(const std::string& file)
{
    ReadBack r;
    bool ok = false;
    BundlePtr b = Bundle::load(ok, file, BundlePtr(), ProgressRef(), false);
    EXPECT_TRUE(ok);
    Grid::Ref grid = b ? b->findMostRecentGrid(0, "Buildings") : Grid::Ref();
    EXPECT_TRUE(grid);
    if (!grid)
        return r;
    auto lines = arrayOf<IndexList>(LineSet::getLines(grid));
    auto points = arrayOf<Eagle::PhysicalSpace::point>(grid->CartesianPositions());
    auto rep = grid->getCartesianRepresentation("");
    auto shapes = arrayOf<unsigned int>(rep->findField(Umrissa::ShapeField));
    auto heights = arrayOf<double>(rep->findField(Umrissa::HeightField));
    EXPECT_TRUE(lines && points && shapes && heights);
    if (!(lines && points && shapes && heights))
        return r;
    for (uint64_t i = 0; i < lines->Size()[0]; ++i)
        r.rings.push_back((*lines)[MultiIndex<1>(i)]);
    // The number of points bounds the reading of all three arrays, so shape and height must be
    // stored per vertex, not per ring.
    for (uint64_t i = 0; i < points->Size()[0]; ++i) {
        r.points.push_back((*points)[MultiIndex<1>(i)]);
        r.shapes.push_back((*shapes)[MultiIndex<1>(i)]);
        r.heights.push_back((*heights)[MultiIndex<1>(i)]);
    }
    return r;
}

TEST(Shapefiles, EveryOutlineTypeBecomesClosedRingsWithTheirShapeAndHeight)
{
    qtarn::TestFolder dir("umrissa");
    // Footprint with a courtyard (two rings) and a square, flat with heights.
    const std::string flat = qtarn::writeShapefile(
        dir.file("flat"), SHPT_POLYGON,
        {TestShape{{rectangle(0, 0, 10, 10), rectangle(3, 3, 4, 4)}, 12.5}, TestShape{{rectangle(20, 0, 5, 5)}, 7}});
    // A sloping roof face without a height field; a closed line string and an open one.
    const std::string roof = qtarn::writeShapefile(dir.file("roof"), SHPT_POLYGONZ,
                                                   {TestShape{{{{0, 0, 3}, {4, 0, 3}, {4, 2, 5}, {0, 2, 5}}}, 0}}, "");
    // A closed line string is a ring; an open one is no outline and is left out.
    const std::string lines = qtarn::writeShapefile(dir.file("lines"), SHPT_ARCZ,
                                                    {TestShape{{{{0, 0, 1}, {1, 0, 1}, {1, 1, 2}}}, 4},
                                                     TestShape{{{{0, 0, 1}, {1, 0, 1}, {1, 1, 2}, {0, 0, 1}}}, 6}},
                                                    "HOEHE");
    ConversionArgs args = argsFor(flat, dir.file("flat.f5"));
    ASSERT_EQ(ShapefileToF5(args, {}), "");
    ReadBack r = readBack(dir.file("flat.f5"));
    ASSERT_EQ(r.rings.size(), 3u);
    // The four corners are stored once, and the ring is closed by repeating its first index, not
    // by a fifth point.
    EXPECT_EQ(r.rings[0], (IndexList{0, 1, 2, 3, 0}));
    // Rings are numbered through the whole file: the footprint takes vertices 0 to 3, the
    // courtyard 4 to 7, so the square starts at 8.
    EXPECT_EQ(r.rings[2], (IndexList{8, 9, 10, 11, 8}));
    // Both rings of the first shape carry number 0, which makes eight zeros before the four ones
    // of the square.
    EXPECT_EQ(r.shapes, (std::vector<unsigned int>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}));
    // Vertices 7 and 8 lie on either side of the change of shape, the last of the courtyard and
    // the first of the square, so a height shifted by one vertex would show here.
    EXPECT_EQ(r.heights[7], 12.5);
    EXPECT_EQ(r.heights[8], 7.0);
    // Vertex 5 is the second corner of the courtyard, at x = 3 + 4.
    EXPECT_EQ(r.points[5][0], 7.0);

    args = argsFor(roof, dir.file("roof.f5"));
    ASSERT_EQ(ShapefileToF5(args, {}), "");
    r = readBack(dir.file("roof.f5"));
    ASSERT_EQ(r.rings.size(), 1u);
    // The z comes from the shape's own third corner (4, 2, 5).
    EXPECT_EQ(r.points[2][2], 5.0);
    EXPECT_TRUE(std::isnan(r.heights[0])); // no height field

    args = argsFor(lines, dir.file("lines.f5"));
    ASSERT_EQ(ShapefileToF5(args, {}), "");
    r = readBack(dir.file("lines.f5"));
    ASSERT_EQ(r.rings.size(), 1u);
    // The closed line string is written with four points, the last equal to the first. It becomes
    // three vertices, with index 0 repeated at the end.
    EXPECT_EQ(r.rings[0], (IndexList{0, 1, 2, 0}));
    // The number is the shape's place in the input file. The open line string before it is left
    // out but still counted, so the ring has 1 and not 0.
    EXPECT_EQ(r.shapes[0], 1u);
    EXPECT_EQ(r.heights[0], 6.0);
}

// Bad files: each gets a reason, and an earlier output stays as it was.
TEST(Shapefiles, BadFilesAreRefusedWithAReasonAndKeepTheEarlierOutput)
{
    qtarn::TestFolder dir("umrissa");
    const std::string good =
        qtarn::writeShapefile(dir.file("good"), SHPT_POLYGON, {TestShape{{rectangle(0, 0, 2, 2)}, 3}});
    // The cases capture these bytes and the folder by reference and read them when the loop calls
    // make, so both must outlive the loop.
    const std::string goodShp = qtarn::contentOf(good);
    struct Case {
        const char* name;
        std::function<std::string()> make; // answers the .shp path
        const char* reason;                // a part of the answer
    };
    const Case cases[] = {
        {"missing", [&] { return dir.file("none.shp"); }, "cannot read"},
        {"truncated shp",
         [&] {
             qtarn::writeShapefile(dir.file("cut"), SHPT_POLYGON, {TestShape{{rectangle(0, 0, 2, 2)}, 3}});
             // The bytes are those of an equal shape, so the .shx written just before fits them
             // except for the missing end: it still lists a record the .shp no longer holds in
             // full.
             dir.write("cut.shp", goodShp.substr(0, goodShp.size() - 40));
             return dir.file("cut.shp");
         },
         "cannot be read"},
        {"foreign bytes",
         [&] {
             // Both files are longer than the 100-byte header of a shapefile, so it is the content
             // that is refused, not the length.
             dir.write("junk.shx", std::string(200, 'x'));
             return dir.write("junk.shp", std::string(300, 'x'));
         },
         "cannot read"},
        {"points",
         [&] {
             // No shape is added, so the type in the header alone must lead to the refusal.
             SHPHandle h = SHPCreate(dir.file("pts").c_str(), SHPT_POINT);
             SHPClose(h);
             return dir.file("pts.shp");
         },
         "Polygon, PolygonZ or PolyLineZ"},
        {"no height field",
         [&] {
             // A flat polygon has no z of its own. The sloping roof in the test above is accepted
             // without this field because its type is PolygonZ.
             return qtarn::writeShapefile(dir.file("nofield"), SHPT_POLYGON, {TestShape{{rectangle(0, 0, 2, 2)}, 3}},
                                          "");
         },
         "no height field"},
        {"no attributes",
         [&] {
             qtarn::writeShapefile(dir.file("nodbf"), SHPT_POLYGON, {TestShape{{rectangle(0, 0, 2, 2)}, 3}});
             std::remove(dir.file("nodbf.dbf").c_str());
             return dir.file("nodbf.shp");
         },
         "(.dbf) are missing"},
        {"two-point ring",
         [&] {
             return qtarn::writeShapefile(dir.file("thin"), SHPT_POLYGON, {TestShape{{{{0, 0, 0}, {1, 0, 0}}}, 3}});
         },
         "fewer than three points"},
        {"attributes of another file",
         [&] {
             qtarn::writeShapefile(dir.file("mix"), SHPT_POLYGON,
                                   {TestShape{{rectangle(0, 0, 2, 2)}, 3}, TestShape{{rectangle(5, 0, 2, 2)}, 3}});
             // good.dbf holds one record, while this .shp has two shapes.
             dir.write("mix.dbf", qtarn::contentOf(dir.file("good.dbf")));
             return dir.file("mix.shp");
         },
         "do not match"},
        {"attributes cut short",
         [&] {
             qtarn::writeShapefile(dir.file("short"), SHPT_POLYGON,
                                   {TestShape{{rectangle(0, 0, 2, 2)}, 3}, TestShape{{rectangle(5, 0, 2, 2)}, 3}});
             const std::string dbf = qtarn::contentOf(dir.file("short.dbf"));
             // The header at the start of the table stays whole and still counts two records.
             dir.write("short.dbf", dbf.substr(0, dbf.size() - 15));
             return dir.file("short.shp");
         },
         "cut short"},
        {"attributes of foreign bytes",
         [&] {
             qtarn::writeShapefile(dir.file("roofz"), SHPT_POLYGONZ, {TestShape{{rectangle(0, 0, 2, 2, 4)}, 0}}, "");
             // A PolygonZ needs no height field, yet a .dbf that is present and unreadable is
             // refused all the same.
             dir.write("roofz.dbf", "no table");
             return dir.file("roofz.shp");
         },
         "cannot read the attributes"},
        {"open line strings only",
         [&] {
             // Next to a closed one such a line string is left out silently; alone it leaves
             // nothing to write, which is an error.
             return qtarn::writeShapefile(dir.file("open"), SHPT_ARCZ,
                                          {TestShape{{{{0, 0, 1}, {1, 0, 1}, {1, 1, 2}}}, 4}});
         },
         "no closed ring"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so that no case depends on what the one before left behind.
        const std::string output = dir.write("out.f5", "earlier model");
        ConversionArgs args = argsFor(c.make(), output);
        const std::string reason = ShapefileToF5(args, {});
        // A conversion that succeeds answers an empty string, in which no reason is found, so an
        // accepted bad file fails here too.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(qtarn::contentOf(output), "earlier model");
    }
}

} // namespace
