// The modules as the program opens them: their creators, and the objects the view scripts make with
// them, over bundles made in memory.
#include "ModuleFixture.hpp"

#include <Driftel/VCreatorBase.hpp>

#include <cmath>
#include <limits>
#include <map>

using namespace moduletest;

namespace {

// Builds one bundle that holds both usable and unusable grids, so the tests below can pick a case
// by grid name. All grids are made at time 0.0. "myGrid" has to be added before its normals,
// because the field is looked up on the representation that addPoints makes.
Fiber::BundlePtr survey()
{
    const Fiber::BundlePtr bundle(new Fiber::Bundle);
    // One list of points gives an unfragmented grid, and without a cell size no "CellSize"
    // attribute is set.
    addPoints(bundle, "myGrid", {{point(0, 0, 10), point(1, 0, 20), point(0, 1, 30)}});
    // "Normals" goes onto the same Cartesian representation as the positions, with three vectors
    // for the three points. The tests check only that the field is found by name, not what the
    // vectors hold.
    const Fiber::Field::Ref normals(
        (*bundle->findMostRecentGrid(0, "myGrid")->getCartesianRepresentation(""))["Normals"]);
    normals->setPersistentData(
        Fiber::MemBase::ArrayRef(testarrays::makeArray<1, Eagle::PhysicalSpace::vector>(Fiber::MultiIndex<1>(3))),
        Fiber::FragmentIDRef(), Kelbo::Cache::MemCache());
    // Two lists become the fragments "0" and "1". The first point of fragment "1" has a NaN
    // coordinate. The display test still expects this grid to be usable, so one bad point among
    // four must not spoil the rest.
    addPoints(
        bundle, "split",
        {{point(0, 0, 0), point(1, 0, 0)}, {point(std::numeric_limits<double>::quiet_NaN(), 0, 0), point(2, 2, 2)}});
    addSurface(bundle, "BuildingsLOD", {point(0, 0, 0), point(1, 0, 0), point(1, 1, 0)}, {0, 1, 2});
    // Six corners make two triangles over the three points 0 to 2. The second triangle is 0, 1, 7,
    // and point 7 does not exist, which is where the "1 triangles" in the display test comes from.
    addSurface(bundle, "brokenLOD", {point(0, 0, 0), point(1, 0, 0), point(1, 1, 0)}, {0, 1, 2, 0, 1, 7});
    // A grid whose positions are numbers, not points.
    const Fiber::Grid::Ref numbers = (*bundle)[0.0]->newGrid("numbers");
    // The positions field exists here but holds two doubles, so a display has to check the element
    // type and not just that the field is present.
    const Fiber::Field::Ref field((*numbers->makeCartesianRepresentation(3, ""))[Fiber::FIBER_POSITIONS]);
    auto values = testarrays::makeArray<1, double>(Fiber::MultiIndex<1>(2));
    field->setPersistentData(Fiber::MemBase::ArrayRef(values), Fiber::FragmentIDRef(), Kelbo::Cache::MemCache());
    return bundle;
}

} // namespace

// Works in two phases: creators are listed and looked up while the modules are open, then looked
// up again after the inner block has closed them.
TEST(Modules, OpenWithTheirCreatorsAndTakeThemAlongWhenClosed)
{
    // Declared outside the block because the names are compared after OpenModules has closed the
    // modules, so they are copied out of the module list first.
    std::map<std::string, std::string> creators;
    {
        OpenModules modules;
        // The filter in OpenModules accepts just the three staged modules unless the tools are
        // asked for, so any other count means one was not opened.
        ASSERT_EQ(modules.opened, 3);
        for (const ModuleInfo& m : openedModules()) {
            std::string names;
            // Joining with "|" puts number, names and order of the creators into one string, so a
            // missing, added or reordered creator fails the comparison.
            for (const std::string& c : m.creators)
                names += (names.empty() ? "" : "|") + c;
            creators[m.name] = names;
        }
        EXPECT_TRUE(VCreatorBase::find("Display/HeightDots"));
    }
    // operator[] makes an empty string for a module that was not listed, so its absence shows as a
    // mismatch.
    EXPECT_EQ(creators["QuonTarnFields"], "Fiber/Grid|Fiber/Bivectorfield|Create/GlobalTime|Fiber/ChartSelector");
    EXPECT_EQ(creators["QuonTarnDisplays"], "Display/HeightDots|Display/MonochromeSurface|Colormaps/Glow|"
                                            "Colormaps/Monochrome|Colormaps/Topographic|Scene/DefaultScene");
    // This is the order of the creators.add calls in registerUtilityObjects; reordering those
    // calls means changing this text too.
    EXPECT_EQ(creators["QuonTarnUtilities"],
              "Utility/Orientation|Utility/DisplayInOpenStreetMap|Selection/SelectionByShapePrivate|Utility/Bookmarks");
    // One creator from each of the three modules, so a module that leaves its creators behind is
    // noticed.
    for (const char* gone : {"Fiber/Grid", "Display/HeightDots", "Utility/Orientation"})
        EXPECT_FALSE(VCreatorBase::find(gone)) << gone;
}

// Every object the scripts make, with the values they set, reads them back and offers what the
// others take.
TEST(Modules, ScriptObjectsKeepWhatTheyAreGivenAndOfferTheirOutputs)
{
    // Declared first so that it is destroyed last: the bundles and strings of the test go before
    // the modules are closed. Its destructor also lets go of the network before closing them,
    // since the objects in it come from module code.
    OpenModules modules;
    ASSERT_EQ(modules.opened, 3);
    // Has to come before the script, which connects to Data.spacetime by name.
    offer("Data", survey());
    // Sources are created before the objects that connect to them, and the calls at the end ask
    // them before Dots. An Enum is written as the chosen value followed by its choices in braces,
    // as in "X{X}{Y}{Z}". Dots.heightcolors is connected to the object TopographicColors itself,
    // where the other tests name the "colormap" output.
    const std::vector<std::string> said = run("Fiber/Grid GridOfData\n"
                                              "GridOfData.gridname=\"myGrid@myGrid\"\n"
                                              "GridOfData.spacetime=>Data.spacetime\n"
                                              "Create/GlobalTime GlobalTime\n"
                                              "GlobalTime.value=\"0[0,1]@0.10000000000000001\"\n"
                                              "Fiber/ChartSelector ChartSelector\n"
                                              "Fiber/Bivectorfield Normals\n"
                                              "Normals.fieldname=\"Normals@Normals\"\n"
                                              "Normals.skeleton=\"Vertices{Vertices}{Edges}{Faces}{Cells}\"\n"
                                              "Normals.timescale=\"0:1\"\n"
                                              "Normals.grid=>GridOfData.grid\n"
                                              "Normals.time=>GlobalTime.value\n"
                                              "Normals.chart=>ChartSelector.CurrentChart\n"
                                              "Colormaps/Glow Glow\n"
                                              "Glow.center=\"0.25\"\n"
                                              "Glow.glow=\"(1,0.6,0,1)\"\n"
                                              "Glow.inverted=\"yes{no}{yes}\"\n"
                                              "Colormaps/Monochrome Red\n"
                                              "Red.color=\"(1,0,0,1)\"\n"
                                              "Colormaps/Topographic TopographicColors\n"
                                              "Utility/Orientation Horizon\n"
                                              "Horizon.orientation=\"X{X}{Y}{Z}\"\n"
                                              "Utility/DisplayInOpenStreetMap Map\n"
                                              "Map.OpenStreetMap.std::string(shortcut)=\"s\"\n"
                                              "Selection/SelectionByShapePrivate Export\n"
                                              "Export.ExportAs(\"Wizt::FlagList\")=\" -f5 -laz -txt\"\n"
                                              "Export.mode(\"Wizt::Enum\")=\"outside{inside}{outside}\"\n"
                                              "Export.SaveName=\"Save\"\n"
                                              "Export.pointcloud=>GridOfData.grid\n"
                                              "Display/HeightDots Dots\n"
                                              "Dots.sizescale=\"0.5\"\n"
                                              "Dots.RenderOptions=\" -Frozen -Prefetch\"\n"
                                              "Dots.horizon=\"<0,0,1>\"\n"
                                              "Dots.grid=>GridOfData.grid\n"
                                              "Dots.heightcolors=>TopographicColors\n"
                                              "Dots.normalvectors=>Normals.field\n"
                                              "Dots.time=>GlobalTime.value\n"
                                              "Dots.chart=>ChartSelector.CurrentChart\n"
                                              "GridOfData()\nNormals()\nGlow()\nRed()\nHorizon()\nChartSelector()\n"
                                              "Dots()\n");
    // The message is evaluated only when the check fails, that is when there is a first line to
    // show.
    EXPECT_TRUE(said.empty()) << said.front();

    struct Case {
        const char *object, *slot, *text;
    };
    // Slots and outputs are mixed, because textOf looks for a slot first and then for an output.
    // Horizon was set to "X", so its bivector reads <1,0,0>; Export.pointcloud shows that a
    // connected slot reads as the grid at the other end.
    const Case cases[] = {
        {"GridOfData", "grid", "myGrid"},
        {"Normals", "field", "myGrid/Normals"},
        {"ChartSelector", "CurrentChart", "Cartesian"},
        {"Red", "colormap", "(1,0,0,1)"},
        {"Horizon", "bivector", "<1,0,0>"},
        {"Export", "ExportAs", " -f5 -laz -txt"},
        {"Export", "mode", "outside{inside}{outside}"},
        {"Export", "pointcloud", "myGrid"},
        {"Dots", "sizescale", "0.5"},
        {"Dots", "RenderOptions", " -Frozen -Prefetch"},
        {"Dots", "VisibleGrid", "myGrid"},
        {"Dots", "renderable", "Dots"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.object) + "." + c.slot);
        EXPECT_EQ(textOf(c.object, c.slot), c.text);
    }
    // A field the grid lacks is told once and offered as none.
    const std::vector<std::string> missing =
        run("Fiber/Bivectorfield Heights\nHeights.fieldname=\"Heights@Heights\"\nHeights.grid=>GridOfData.grid\n"
            "Heights()\nHeights()\n");
    // Heights() is called twice in the script but may report once. The assertion stops the test
    // here, because the next line reads the first entry.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing.front(), "Heights: the grid \"myGrid\" has no field \"Heights\"\n");
    // An empty text means that a value naming no field was published; an output without a value
    // would read "(unset)".
    EXPECT_EQ(textOf("Heights", "field"), "");

    // The glow map, inverted, runs from white through the glow colour to dark.
    const std::string glow = textOf("Glow", "colormap");
    // The first 9 characters are exactly the length of "(1,1,1,1)".
    EXPECT_EQ(glow.substr(0, 9), "(1,1,1,1)");
    // Only the presence of the glow colour is checked, not its place in the map.
    EXPECT_NE(glow.find("(1,0.6,0,1)"), std::string::npos);
    // The last 17 characters are exactly the length of "(0.05,0.05,0.1,1)".
    EXPECT_EQ(glow.substr(glow.size() - 17), "(0.05,0.05,0.1,1)");
}

// A grid, field or colour map a display cannot use: nothing drawn, nothing offered on
// "VisibleGrid", one line however often the display is asked.
TEST(Modules, DisplaysTellWhatTheyCannotUseOnceAndOfferNoGrid)
{
    OpenModules modules;
    ASSERT_EQ(modules.opened, 3);
    offer("Data", survey());
    struct Case {
        const char* display;
        const char* gridname;
        bool colours;
        const char* told; // empty: usable
        bool byTheGrid;   // told by the grid object, which offers the display no grid
    };
    // "colours" matters for HeightDots alone, as the script connects no map to a
    // MonochromeSurface. The usable rows give the plain grid name, which is also the text expected
    // on "VisibleGrid".
    const Case cases[] = {
        {"Display/HeightDots", "myGrid", true, "", false},
        {"Display/HeightDots", "split", true, "", false},
        {"Display/HeightDots", "nothing@nothing", true, "the bundle has no grid \"nothing\"", true},
        {"Display/HeightDots", "numbers", true, "the positions of the grid are no list of points", false},
        {"Display/HeightDots", "myGrid", false, "no colour map on \"heightcolors\"", false},
        {"Display/MonochromeSurface", "BuildingsLOD", true, "", false},
        {"Display/MonochromeSurface", "myGrid", true, "the grid \"myGrid\" has no triangles", false},
        {"Display/MonochromeSurface", "brokenLOD", true, "1 triangles name a point the grid lacks", false},
    };
    // The cases share one network, so each needs object names of its own.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.display) + " " + c.gridname);
        // The first declarator reads n before the second raises it, so both names get the same
        // number: Grid0 with Shown0, then Grid1 with Shown1.
        const std::string grid = "Grid" + std::to_string(n), shown = "Shown" + std::to_string(n++);
        std::string script = "Fiber/Grid " + grid + "\n" + grid + ".gridname=\"" + c.gridname + "\"\n" + grid +
                             ".spacetime=>Data.spacetime\n" + c.display + " " + shown + "\n" + shown + ".grid=>" +
                             grid + ".grid\n";
        if (c.colours && std::string(c.display) == "Display/HeightDots")
            script += "Colormaps/Monochrome Map" + shown + "\n" + shown + ".heightcolors=>Map" + shown + ".colormap\n";
        // The grid is asked before the display, so the display works on what the grid has offered.
        // The lines of the later runs are added to this list, so the counts below cover all the
        // askings together.
        std::vector<std::string> said = run(script + grid + "()\n" + shown + "()\n");
        // Asked again, and again after a change that leaves the grid as it is.
        for (const std::string& more : run(shown + "()\n" + shown + ".visibility=\"true\"\n" + shown + "()\n"))
            said.push_back(more);
        const bool usable = std::string(c.told).empty();
        // The message starting with '1' is the exception: "brokenLOD" is reported for its one bad
        // triangle, yet its name is still expected on "VisibleGrid". The other complaints expect
        // an empty text.
        EXPECT_EQ(textOf(shown, "VisibleGrid"), usable || c.told[0] == '1' ? c.gridname : "");
        if (usable) {
            EXPECT_TRUE(said.empty()) << said.front();
            continue;
        }
        // The prefix tells who has to speak: the third case expects "Grid2: the bundle has no
        // grid..." from the grid object, the last one "Shown7: 1 triangles..." from the display.
        // With the total of one below, the other object must stay silent.
        EXPECT_EQ(countContaining(said, (c.byTheGrid ? grid : shown) + ": " + c.told), 1u);
        EXPECT_EQ(said.size(), 1u) << said.front();
    }
}

// The scene has an input for each object that offers a renderable, made before or after it.
TEST(Modules, TheSceneHasAnInputForEveryRenderable)
{
    OpenModules modules;
    ASSERT_EQ(modules.opened, 3);
    // Before exists when the scene is made and After does not, so both ways of gaining an input
    // are covered. The connections to DefaultScene.Before.renderable and
    // DefaultScene.After.renderable need those inputs to exist already.
    const std::vector<std::string> said = run("Display/HeightDots Before\n"
                                              "Scene/DefaultScene DefaultScene\n"
                                              "Display/MonochromeSurface After\n"
                                              "Colormaps/Glow NotShown\n"
                                              "DefaultScene.Before.renderable=>Before.renderable\n"
                                              "DefaultScene.After.renderable=>After.renderable\n"
                                              "DefaultScene()\n");
    EXPECT_TRUE(said.empty()) << said.front();
    // Glow offers a "colormap" but no renderable, so the scene must not make an input for it.
    EXPECT_FALSE(VObject::find("DefaultScene")->getSlot("NotShown.renderable"));
    // The expected order follows creation and is not alphabetical.
    EXPECT_EQ(textOf("DefaultScene", "objects"), "Before\nAfter");
}

// A bundle file whose point data were overwritten (no longer numbers) is read without harm: the
// display draws nothing and says why once.
TEST(Modules, ADamagedBundleFileDrawsNothingAndIsToldOnce)
{
    OpenModules modules;
    ASSERT_EQ(modules.opened, 3);
    testarrays::TempDir dir;
    const std::string file = dir.file("cloud.f5");
    // Uneven coordinates give a byte pattern that is unlikely to turn up elsewhere in the file.
    const point mark(12345.678, 23456.789, 345.678);
    const Fiber::BundlePtr written(new Fiber::Bundle);
    addPoints(written, "myGrid", {{mark, mark, mark}});
    ASSERT_TRUE(written->save(file)) << written->getLastError();
    std::string bytes = testarrays::readFile(file);
    // The raw bytes of the point as it lies in memory; the search works only if the file stores
    // the points in that same form, which the count below confirms.
    const std::string pattern(reinterpret_cast<const char*>(&mark), sizeof mark);
    int damaged = 0;
    // An overwritten place no longer matches the pattern, so searching on from the next byte
    // counts each stored point once.
    for (std::size_t at = bytes.find(pattern); at != std::string::npos; at = bytes.find(pattern, at + 1), ++damaged)
        std::fill(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + pattern.size()), '\xff');
    // The point was written three times. Any other count means the damage missed the data or hit
    // more than intended, and the rest would prove nothing.
    ASSERT_EQ(damaged, 3);
    testarrays::writeFile(file, bytes);

    bool ok = false;
    const Fiber::BundlePtr loaded = Fiber::Bundle::load(ok, file, Fiber::BundlePtr(), Fiber::ProgressRef(), true);
    // Loading must succeed, as only coordinate values were changed; the trouble is meant to appear
    // at the display.
    ASSERT_TRUE(ok) << loaded->getLastError();
    offer("Data", loaded);
    const std::vector<std::string> said = run("Fiber/Grid GridOfData\nGridOfData.gridname=\"myGrid\"\n"
                                              "GridOfData.spacetime=>Data.spacetime\nColormaps/Monochrome Red\n"
                                              "Display/HeightDots Shown\nShown.grid=>GridOfData.grid\n"
                                              "Shown.heightcolors=>Red.colormap\nGridOfData()\nShown()\nShown()\n");
    ASSERT_EQ(said.size(), 1u);
    // Eight bytes of 0xff read as a NaN double, so none of the three points is usable. In "split"
    // above, one NaN point among four leaves a usable grid; here nothing remains.
    EXPECT_EQ(said.front(), "Shown: the grid \"myGrid\" has no points\n");
    EXPECT_EQ(textOf("Shown", "VisibleGrid"), "");
}
