// The object network a hand-off to the 3D view leaves: the measuring tools of the staged plug-in, the
// displays (made here by stand-in creators of the framework's display modules), the values the
// program relies on and the tools' snap connections.
#include "ImportPageFixture.hpp"

#include <Kelbo/Environment.hpp>
#include <Wizt/Fish.hpp>
#include <Wizt/ModuleLoader.hpp>
#include <Wizt/TypedSlot.hpp>
#include <Wizt/VCreator.hpp>
#include <Wizt/VCreatorBase.hpp>
#include <Wizt/VNetwork.hpp>
#include <Wizt/VObject.hpp>
#include <Wizt/ValueMap.hpp>

using namespace importpage;

namespace {

using namespace Wizt;

// "Fiber/Grid": names a grid of the loaded bundle and publishes it.
class TestGrid : public VObject {
public:
    TestGrid(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), gridname(this, "gridname", std::string(), 0),
          grid(this, "grid", Fiber::GridSelector(), CreationPreferencesPtr())
    {
    }
    TypedSlot<std::string> gridname;
    VOutput<Fiber::Grid> grid;
};

// "Display/HeightDots" and "Display/MonochromeSurface": shows a grid and publishes what is visible.
class TestDisplay : public VObject, public Fish<Fiber::Grid> {
public:
    TestDisplay(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), Fish<Fiber::Grid>("grid", 0), sizescale(this, "sizescale", 1.0, 0),
          visibleGrid(this, "VisibleGrid", Fiber::GridSelector(), CreationPreferencesPtr())
    {
    }
    TypedSlot<double> sizescale;
    VOutput<Fiber::Grid> visibleGrid;
};

void registerDisplayCreators()
{
    registerSlotCreators<std::string, double, Fiber::GridSelector>();
    registerValueCreators<std::string, double, Fiber::GridSelector>();
    static const VCreatorHolder creators[] = {
        VCreatorHolder::make<TestGrid>(VCreatorProperties(VCreatorCategory("Fiber"), VCreatorName("Grid")), 0),
        VCreatorHolder::make<TestDisplay>(VCreatorProperties(VCreatorCategory("Display"), VCreatorName("HeightDots")),
                                          0),
        VCreatorHolder::make<TestDisplay>(
            VCreatorProperties(VCreatorCategory("Display"), VCreatorName("MonochromeSurface")), 0),
    };
}

// The staged plug-in, opened alone as the program opens its modules.
struct OpenGaugework {
    OpenGaugework()
    {
        const std::string path = QTARN_GAUGEWORK;
        const auto onlyThePlugin = [path](const char* file, bool isFolder) { return !isFolder && path == file; };
        opened =
            openModules(path.substr(0, path.rfind('/')), onlyThePlugin, false, {"Qt5Tarn", "Marivolt", "QuonTarn"});
    }
    ~OpenGaugework() { closeModule("MarivoltPrivateGaugework"); }
    int opened = 0;
};

std::string globalText(const std::string& object, const std::string& slot)
{
    const VObjectPtr o = VObject::find(object);
    if (!o || !o->getSlot(slot))
        return "(no slot)";
    return o->getSlot(slot)->getValueBase(ValuePoolPtr())->Text();
}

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
    const VObjectPtr o = VObject::find(object), s = VObject::find(source);
    if (!o || !s || !o->getSlot(input) || !s->getOutput(output))
        return false;
    return o->getSlot(input)->getConnection().rawptr() == s->getOutput(output).rawptr();
}

const std::string PointCloudDots = "ImportedPointCloudDots\x1fGridOfPointCloud";

} // namespace

class ViewNetwork : public ImportPage {
protected:
    void TearDown() override
    {
        VNetwork::releaseAll();
        QDir::setCurrent(QString::fromStdString(Kelbo::getExecutableDir()));
        ImportPage::TearDown();
    }
};

TEST_F(ViewNetwork, AHandOffMakesTheDisplaysAndToolsAndConnectsTheToolsToTheGrids)
{
    OpenGaugework plugin;
    ASSERT_EQ(plugin.opened, 1);
    registerDisplayCreators();
    const QString project = data() + "/Nord/GK";
    QDir().mkpath(project);
    touch(project + "/DGM.f5");
    touch(project + "/PointCloud.f5");
    QuonImporter& p = makePage();
    p.updateDataReadyness();
    p.ProceedToRender();
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();

    for (const std::string name : {"Geländemodell", "GridOfDGM", "ImportedPointCloudDots\x1fGridOfPointCloud",
                                   "GridOfPointCloud", "Flächenmessung", "Linienmessung"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(VObject::find(name));
    }
    for (const char* tool : {"Flächenmessung", "Linienmessung"}) {
        SCOPED_TRACE(tool);
        EXPECT_TRUE(connected(tool, "snapGrid00", "Geländemodell", "VisibleGrid"));
        EXPECT_TRUE(connected(tool, "snapGrid02", PointCloudDots, "VisibleGrid"));
        // No building models and no survey points in this project.
        EXPECT_FALSE(VObject::find(tool)->getSlot("snapGrid01")->getConnection());
        EXPECT_EQ(propertyText(tool, "snap", "DisplayName"), "Punkte Snappen");
        EXPECT_EQ(propertyText(tool, "snap", "qTarn::Important"), "true");
    }
    EXPECT_TRUE(connected("Linienmessung", "clear", "Flächenmessung", "remove"));

    struct Case {
        std::string object, slot, property, text;
    };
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
