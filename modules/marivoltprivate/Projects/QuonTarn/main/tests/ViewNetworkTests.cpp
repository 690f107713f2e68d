// The object network a hand-off to the 3D view leaves: the measuring tools of the staged plug-in, the
// displays of the staged framework modules, the objects of the staged start-up script, the values
// the program relies on and the tools' snap connections.
#include "ImportPageFixture.hpp"

#include <Hoxel/BoundingBox.hpp>
#include <Kelbo/Environment.hpp>
#include <VandrelGrid/AsciiGrid.hpp>
#include <Wumbel/VRenderObject.hpp>
#include <objectmodel/VValue.hpp>
#include <Driftel/Vprintf.hpp>
#include <Kelbo/Typename.hpp>
#include <Gratling/Fish.hpp>
#include <Driftel/ModuleLoader.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <objectmodel/VCreator.hpp>
#include <Driftel/VCreatorBase.hpp>
#include <Driftel/VNetwork.hpp>
#include <Driftel/VObject.hpp>
#include <Kravo/ChoiceValues.hpp>
#include <Scrivel/Scrivel.hpp>
#include <Kravo/TransformOperator.hpp>
#include <Kravo/VCamera.hpp>
#include <Kravo/VTime.hpp>
#include <Driftel/VValueCreator.hpp>
#include <Driftel/ValueMap.hpp>

#include <QResource>

#include <map>
#include <regex>
#include <set>

using namespace importpage;

namespace {

using namespace Wizt;

// The staged modules, opened alone as the program opens its modules: the measuring tools and the
// framework modules the view scripts make their displays with.
struct OpenStagedModules {
    OpenStagedModules()
    {
        // The folder is the tools' path up to its last slash, so "/a/b/Tools.so" gives "/a/b". The
        // three framework modules are looked for there, beside the tools.
        const std::string tools = QTARN_GAUGEWORK, folder = tools.substr(0, tools.rfind('/'));
        // Copies both strings, so the filter does not depend on the constructor's locals. It
        // compares whole paths, so a candidate has to be spelled as the folder, one slash and the
        // file name; a directory is refused whatever its name. Other modules in the same folder
        // stay closed, which keeps the tests independent of what else is staged there.
        const auto staged = [tools, folder](const char* file, bool isFolder) {
            const std::string path = file;
            return !isFolder && (path == tools || path == folder + "/QuonTarnFields.so" ||
                                 path == folder + "/QuonTarnDisplays.so" || path == folder + "/QuonTarnUtilities.so");
        };
        opened = openModules(folder, staged, false, {"Qt5Tarn", "Marivolt", "QuonTarn"});
    }
    // Objects made by a module's creators run that module's code, so they have to go before the
    // modules are closed. For the same reason the tests declare this struct as their first local:
    // it is destroyed last, after the pointers and selectors that the test took from the network.
    ~OpenStagedModules()
    {
        VNetwork::releaseAll();
        closeModules();
    }
    // Kept for the tests to check, since a constructor cannot use gtest's ASSERT macros. They
    // expect 4: the tools' plug-in and the three framework modules.
    int opened = 0;
};

// A missing object and a missing slot both give "(no slot)", so a wrong name shows up as a text
// difference in the expectation instead of ending the run.
std::string globalText(const std::string& object, const std::string& slot)
{
    const VObjectPtr o = VObject::find(object);
    if (!o || !o->getSlot(slot))
        return "(no slot)";
    return o->getSlot(slot)->getValueBase(ValuePoolPtr())->Text();
}

// Properties hang on the slot's parameter, not on its value. "(no slot)" means that the object or
// slot is missing, "(none)" that the slot is there but does not carry the property.
std::string propertyText(const std::string& object, const std::string& slot, const std::string& property)
{
    const VObjectPtr o = VObject::find(object);
    if (!o || !o->getSlot(slot))
        return "(no slot)";
    const ValueMap* properties = o->getSlot(slot)->getParameter()->getProperties();
    const ValueBasePtr value = properties ? properties->getValue(property) : ValueBasePtr();
    return value ? value->Text() : "(none)";
}

// Whether the object's input takes the other object's output.
bool connected(const std::string& object, const std::string& input, const std::string& source,
               const std::string& output)
{
    // A missing object, input or output counts as not connected, so an EXPECT_TRUE fails on a
    // misspelt name rather than dereferencing null.
    const VObjectPtr o = VObject::find(object), s = VObject::find(source);
    if (!o || !s || !o->getSlot(input) || !s->getOutput(output))
        return false;
    // Compares identity, not values: two outputs that happen to hold equal values are still told
    // apart.
    return o->getSlot(input)->getConnection().rawptr() == s->getOutput(output).rawptr();
}

// The byte 0x1f joins the two parts of the name. A hex escape takes in as many hex digits as
// follow it; it ends here because "G" is not one. A second part that began with a digit or a
// letter from A to F would need the literal split after the escape.
const std::string PointCloudDots = "ImportedPointCloudDots\x1fGridOfPointCloud";

} // namespace

// Adds to the import page what a hand-off needs around it: the start-up script beside the test
// executable and an empty object network afterwards. The script's copy, the network and the
// current directory are shared by the whole process, so TearDown() has to put each of them back
// for the next test.
class ViewNetwork : public ImportPage {
protected:
    QString startup;

    void SetUp() override
    {
        ImportPage::SetUp();
        // The staged start-up script beside this executable, as the program has it beside itself.
        startup = QString::fromStdString(Kelbo::getExecutableDir()) + "/quontarnstartup.vis";
        // QFile::copy() does not overwrite, so a copy left by an aborted run would make the next
        // line fail. The result is ignored because normally there is nothing to remove.
        QFile::remove(startup);
        // A fatal failure here skips the test's body, but gtest still calls TearDown().
        ASSERT_TRUE(QFile::copy(QTARN_STAGE_BIN "/quontarnstartup.vis", startup));
    }

    void TearDown() override
    {
        QFile::remove(startup);
        // Tests with OpenStagedModules have released their objects by now, through its destructor;
        // this covers a test that makes objects without it. It comes before the page fixture is
        // taken down.
        VNetwork::releaseAll();
        // A fixed folder, so that a later test does not inherit the directory this one ended in.
        QDir::setCurrent(QString::fromStdString(Kelbo::getExecutableDir()));
        ImportPage::TearDown();
    }
};

TEST_F(ViewNetwork, AHandOffMakesTheDisplaysAndToolsAndConnectsTheToolsToTheGrids)
{
    // Opened before the hand-off, because the scripts it runs make their objects with the creators
    // these modules register.
    OpenStagedModules modules;
    ASSERT_EQ(modules.opened, 4);
    // The files in this folder decide what the hand-off shows. With just a terrain model and a
    // point cloud, the tools' second snap input has to stay unconnected.
    const QString project = data() + "/Nord/GK";
    QDir().mkpath(project);
    touch(project + "/DGM.f5");
    touch(project + "/PointCloud.f5");
    QuonImporter& p = makePage();
    // The files have to exist before this call, and the call has to come before the hand-off,
    // which relies on the page's view of what is there.
    p.updateDataReadyness();
    p.ProceedToRender();
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();

    for (const std::string name :
         {"Geländemodell", "GridOfDGM", "ImportedPointCloudDots\x1fGridOfPointCloud", "GridOfPointCloud",
          "Flächenmessung", "Linienmessung", "DefaultScene", "ChartSelector", "TopographicColors", "GlobalTime",
          "PointCloudColor", "Bivectorfield\x1fGridOfDGM", "Datenexport", "DisplayInOpenStreetMap"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(VObject::find(name));
    }
    // Both tools use the same numbering: snapGrid00 takes the terrain, snapGrid01 would take the
    // building models or survey points, snapGrid02 takes the point cloud.
    for (const char* tool : {"Flächenmessung", "Linienmessung"}) {
        SCOPED_TRACE(tool);
        EXPECT_TRUE(connected(tool, "snapGrid00", "Geländemodell", "VisibleGrid"));
        EXPECT_TRUE(connected(tool, "snapGrid02", PointCloudDots, "VisibleGrid"));
        // No building models and no survey points in this project.
        EXPECT_FALSE(VObject::find(tool)->getSlot("snapGrid01")->getConnection());
        EXPECT_EQ(propertyText(tool, "snap", "DisplayName"), "Punkte Snappen");
        EXPECT_EQ(propertyText(tool, "snap", "qTarn::Important"), "true");
    }
    // The line tool listens to the area tool, so removing an area also reaches the input that
    // clears the line.
    EXPECT_TRUE(connected("Linienmessung", "clear", "Flächenmessung", "remove"));
    // The displays take their colours, time and chart from the objects of the start-up script and
    // the scripts' own, and the scene has the point cloud's display.
    EXPECT_TRUE(connected("Geländemodell", "heightcolors", "TopographicColors", "colormap"));
    EXPECT_TRUE(connected("Geländemodell", "chart", "ChartSelector", "CurrentChart"));
    EXPECT_TRUE(connected("Geländemodell", "normalvectors", "Bivectorfield\x1fGridOfDGM", "field"));
    EXPECT_TRUE(connected(PointCloudDots, "heightcolors", "PointCloudColor", "colormap"));
    // Checks merely that something drives the time, not which object does.
    EXPECT_TRUE(VObject::find(PointCloudDots)->getSlot("time")->getConnection());
    // The scene's input is named after the display it takes: the display's full name, separator
    // byte included, followed by ".renderable".
    EXPECT_TRUE(connected("DefaultScene", PointCloudDots + ".renderable", PointCloudDots, "renderable"));

    // With an empty property, the text is the slot's value; otherwise it is that property of the
    // slot.
    struct Case {
        std::string object, slot, property, text;
    };
    // Values are compared as text, so the digits have to match exactly. 1.2000000476837158, for
    // example, is 1.2 in single precision written out as a double; setting the value in double
    // precision would change the text.
    const Case cases[] = {
        {"GridOfDGM", "gridname", "",
         "DigitalElevationModel_Pointcloud@DigitalElevationModel_Elevation|DigitalElevationModel_Pointcloud"},
        {"GridOfPointCloud", "gridname", "", "myGrid@myGrid"},
        {"Geländemodell", "sizescale", "", "1.2000000476837158"},
        {PointCloudDots, "sizescale", "", "0.49999995000000502"},
        {"Linienmessung", "setP0", "shortcut", "1"},
        {"Linienmessung", "setP1", "shortcut", "2"},
        {"Linienmessung", "clear", "shortcut", "3"},
        {"Linienmessung", "setP0", "icon", "icons:/StartLine.png"},
        {"Flächenmessung", "polygon", "shortcut", "l"},
        {"Flächenmessung", "remove", "shortcut", "r"},
        {"Linienmessung", "borderWidth", "", "15"},
        {"Linienmessung", "lineWidth", "", "3.0000001999999801"},
        {"Linienmessung", "connectionColor", "", "(0.796078,1,0.803922,1)"},
        {"Linienmessung", "borderColor", "", "(0,0,0,1)"},
        {"Linienmessung", "measureUnit", "", "m"},
        {"Linienmessung", "visibility", "", "true"},
        {"Bookmarks", "ImportantOnly", "", "true"},
        {"Datenexport", "Export", "ImportanceLevel", "1"},
        {"Datenexport", "ExportAs", "", " -f5 -laz -txt"},
        {"PointCloudColor", "glow", "", "(1,0.6,0,1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object + "." + c.slot + " " + c.property);
        EXPECT_EQ(c.property.empty() ? globalText(c.object, c.slot) : propertyText(c.object, c.slot, c.property),
                  c.text);
    }

    // A second hand-off makes the data objects anew and keeps the connections.
    p.ProceedToRender();
    for (const char* tool : {"Flächenmessung", "Linienmessung"})
        EXPECT_TRUE(connected(tool, "snapGrid00", "Geländemodell", "VisibleGrid")) << tool;
}

// With a terrain model converted from a grid file, the terrain's display reads its point grid and
// offers it to both tools, and spans the cells that hold a height.
TEST_F(ViewNetwork, TheTerrainDisplayDrawsTheConvertedGridAndOffersItToTheTools)
{
    OpenStagedModules modules;
    ASSERT_EQ(modules.opened, 4);
    const QString project = data() + "/Nord/GK";
    QDir().mkpath(project);
    // Three columns and two rows of ten-unit cells, with the middle cell of the second row marked
    // as having no data. That leaves five heights, from 300 to 305.
    touch(project + "/gelaende.asc", "ncols 3\nnrows 2\nxllcorner 4500000\nyllcorner 5600000\ncellsize 10\n"
                                     "NODATA_value -9999\n300 301 302\n303 -9999 305\n");
    // The page must find the finished DGM.f5, so the conversion comes before makePage(). The rest
    // of the test means nothing without it, hence the ASSERT.
    ASSERT_EQ(Marivolt::convertAsciiGridsToDGM({(project + "/gelaende.asc").toStdString()},
                                               (project + "/DGM.f5").toStdString(), {}),
              "");
    QuonImporter& p = makePage();
    p.updateDataReadyness();
    // Starts after the page has read the folder, so that the lines checked below come from the
    // hand-off.
    VprintfCapture capture(0);
    p.ProceedToRender();
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
    // Neither the terrain's display nor its grid or normals have anything to tell.
    for (const auto& line : capture.lines)
        for (const char* quiet : {"Geländemodell", "GridOfDGM"})
            EXPECT_EQ(line.second.find(quiet), std::string::npos) << line.second;
    // The normals' object was set up before the grid it takes: the update pass before the first
    // frame brings it up to date.
    for (const VObjectPtr& object : VObject::getObjects())
        VNetwork::request(object);
    EXPECT_EQ(VObject::find("Geländemodell")->getSlot("normalvectors")->getValueBase(ValuePoolPtr())->Text(),
              "DigitalElevationModel_Pointcloud/Normals");

    // An input's value (through its connection) or an output's.
    const auto selector = [](const std::string& object, const std::string& slot) {
        // Looks for an input first and for an output of that name second, so one helper reads both
        // ends of a connection.
        const VObjectPtr o = VObject::find(object);
        ValueBasePtr value;
        if (o && o->getSlot(slot))
            value = o->getSlot(slot)->getValueBase(ValuePoolPtr());
        else if (o && o->getOutput(slot))
            value = o->getOutput(slot)->getGlobalValue();
        // A missing object, a missing slot, an absent value and a value of another type all end as
        // a null pointer here, and so as a default selector.
        const auto* typed = dynamic_cast<const VValue<Fiber::GridSelector>*>(value.rawptr());
        return typed ? typed->value : Fiber::GridSelector();
    };
    const Fiber::GridSelector shown = selector("Geländemodell", "VisibleGrid");
    EXPECT_EQ(shown.gridname, "DigitalElevationModel_Pointcloud");
    // Without this check the comparisons below could hold between two default selectors, that is,
    // with nothing found at either end.
    EXPECT_TRUE(shown.bundle);
    for (const char* tool : {"Flächenmessung", "Linienmessung"}) {
        const Fiber::GridSelector snap = selector(tool, "snapGrid00");
        EXPECT_EQ(snap.gridname, shown.gridname) << tool;
        // The grid's name alone could match in another bundle, so the bundles' referers are
        // compared as well.
        EXPECT_EQ(snap.bundle.getReferer(), shown.bundle.getReferer()) << tool;
    }
    Eagle::BoundingBox box;
    const auto* terrain = dynamic_cast<const VRenderObject*>(VObject::find("Geländemodell").rawptr());
    ASSERT_NE(terrain, nullptr);
    ASSERT_TRUE(terrain->getBoundingBox(ValuePoolPtr(), box));
    // The five cell centres that hold a height.
    EXPECT_DOUBLE_EQ(box.lower()[0], 4500005);
    // The box spans cell centres, not cell edges: the first column lies at 4500000 + 0.5 * 10 =
    // 4500005, the third at 4500000 + 2.5 * 10 = 4500025.
    EXPECT_DOUBLE_EQ(box.upper()[0], 4500025);
    // Had the no-data cell been drawn as a height, the lower bound would be -9999.
    EXPECT_DOUBLE_EQ(box.lower()[2], 300);
    EXPECT_DOUBLE_EQ(box.upper()[2], 305);
}

// Every value a compiled-in script sets reads in its type: the one the statement names, or else the
// type of the slot of that name on the framework's objects and the plug-in's tools.
TEST(ViewScriptValues, EveryValueTextReadsInItsSlotType)
{
    OpenStagedModules modules;
    ASSERT_EQ(modules.opened, 4);
    const std::string b = "bool", d = "double", s = "std::string", colour = "Eagle::rgba_float_t",
                      point = "Eagle::PhysicalSpace::point", bivector = "Eagle::PhysicalSpace::bivector",
                      time = Kelbo::Typename<VTime>(), choice = Kelbo::Typename<Enum>(),
                      flags = Kelbo::Typename<FlagList>();
    // Keyed by the slot's name alone, whatever object it belongs to. One name can therefore have
    // just one type here; where a script sets a slot of the same name with another type, its
    // statement has to name the type.
    const std::map<std::string, std::string> slotTypes = {
        {"visibility", b},
        {"SurfaceOrientedDots", b},
        {"RoundDots", b},
        {"ImportantOnly", b},
        {"Orthographic", b},
        {"borderWidth", d},
        {"lineWidth", d},
        {"Heightness", d},
        {"colorBlendFactor", d},
        {"sizescale", d},
        {"border", d},
        {"VerticalGridScale", d},
        {"HorizontalGridScale", d},
        {"LevelThreshold", d},
        {"CurvatureThreshold", d},
        {"zoom", d},
        {"Sensitivity", d},
        {"farSafetyFactor", d},
        {"nearity", d},
        {"intensity", d},
        {"specular", d},
        {"Complexity", d},
        {"maxGlobalRenderTime", d},
        {"maxLocalRenderTime", d},
        {"center", d},
        {"CrossSectionDepth", d},
        {"ExportThisTime", d},
        {"measureUnit", s},
        {"gridname", s},
        {"fieldname", s},
        {"streamloader", s},
        {"bookmarks", s},
        {"SaveName", s},
        {"chartname", s},
        {"connectionColor", colour},
        {"distanceColor", colour},
        {"heightColor", colour},
        {"borderColor", colour},
        {"color", colour},
        {"glow", colour},
        {"horizon", bivector},
        {"headpoint", point},
        {"lookat", point},
        {"observer", point},
        {"positionmv", point},
        {"value", time},
        {"time", time},
        {"timescale", Kelbo::Typename<Range>()},
        {"skeleton", choice},
        {"inverted", choice},
        {"orientation", choice},
        {"Fields", choice},
        {"mode", choice},
        {"RenderOptions", flags},
        {"InputCamera", Kelbo::Typename<VCamera>()},
        {"size", Kelbo::Typename<ViewerSize>()},
    };
    // The camera's detail volumes are unset ("[?;?]"), which only the camera reads.
    const std::set<std::string> unset = {"DetailVolume", "DetailVolume2"};

    // Matches a quoted type, as in Camera.zoom("double")="45", giving "double" and "45". The raw
    // strings need their "re" delimiter because the patterns themselves contain a parenthesis
    // followed by a quote.
    const std::regex typedSlot(R"re(([^"]*)\("([^"]+)"\)="(.*)")re");
    // Matches an unquoted word in parentheses. In A.zoom(double)="1" the second group is "zoom"
    // and the third "double"; in A.zoom.double(step)="1" they are "double" and "step".
    const std::regex typedProperty(R"re(([^"]*)\.([A-Za-z_:0-9]+)\(([A-Za-z_:0-9]+)\)="(.*)")re");
    // The second group is the name after the last dot, without a suffix in braces: A.zoom{x}="45"
    // gives "zoom" and "45". The pattern also accepts parentheses as part of the name, so it has
    // to be tried after typedProperty; otherwise A.zoom(double)="1" would be looked up as a slot
    // called "zoom(double)".
    const std::regex plain(R"re((=>)?[^"]*\.([^."{]+)(\{[A-Za-z0-9]+\})?="(.*)")re");
    // Tells the two forms of typedProperty apart: when the word before the parentheses is one of
    // these, it is the type; otherwise the word inside them is. A script that uses a further type
    // in the first form needs it added here.
    const std::set<std::string> typeNames = {b, d, s, "int32_t"};
    for (const char* path : {":/Tools.vis", ":/DGM_only.vis", ":/LOD_only.vis", ":/PointCloud_only.vis",
                             ":/SurveyPoints_only.vis", ":/launch.vis"}) {
        const QByteArray bytes = QResource(path).uncompressedData();
        for (const auto& statement : ScrivelInterface::statements(bytes.toStdString())) {
            const std::string& line = statement.text;
            // The match refers into the statement's text, so that text has to outlive it; line is
            // a reference to the statement and not to a temporary.
            std::smatch m;
            std::string type, text;
            if (std::regex_match(line, m, typedSlot)) {
                type = m[2];
                text = m[3];
            } else if (std::regex_match(line, m, typedProperty)) {
                // "slot.type(property)" or "object.property(type)"
                type = typeNames.count(m[2]) ? std::string(m[2]) : std::string(m[3]);
                text = m[4];
            } else if (std::regex_match(line, m, plain)) {
                if (unset.count(m[2]))
                    continue;
                // A slot name that is not in the table ends the test, because there is no type to
                // read its text with. A new slot in a script therefore needs an entry in slotTypes
                // or a type in its statement.
                const auto known = slotTypes.find(m[2]);
                ASSERT_NE(known, slotTypes.end()) << path << ":" << statement.number << ": " << line;
                type = known->second;
                text = m[4];
            } else {
                // Statements of none of the three forms, such as those without a quoted text after
                // an equals sign, set no value to check.
                continue;
            }
            bool ok = false;
            const ValueBasePtr value = VValueCreator::createValue(type, text, ok);
            // Goes on after a failure, so that one run reports the unreadable texts of all six
            // scripts, each with its script and statement number.
            EXPECT_TRUE(value && ok) << path << ":" << statement.number << ": \"" << text << "\" as " << type;
        }
    }
}
