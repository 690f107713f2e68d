// The two-point tool in the 3D view: its shortcuts arm it, pointer events sent to the viewer's
// widget drag its points onto data points, and the camera stays where it is meanwhile.
#include "../GaugeworkModule.hpp"
#include "../ToolDriver.hpp"
#include "../ViewScene.hpp"

#include <Scrivel/Scrivel.hpp>
#include <Driftel/VNetwork.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using measureline::point;
using namespace viewscene;

// The tool as the view script makes it, with the given shortcut lines, snapping to the ground's
// data points; null when it could not be made so.
Wizt::VObjectPtr snappingTool(const std::string& shortcuts, const GroundData& ground)
{
    Wizt::ScrivelInterface::execScript("Utility/MeasureLine Linienmessung\r\n" + shortcuts, "Tools.vis");
    const Wizt::VObjectPtr tool = Wizt::VObject::find("Linienmessung");
    if (!tool || !Wizt::VNetwork::setSlotValue(tool->getSlot("snap"), "true") ||
        !tool->connect("snapGrid00", *ground.cloud, "VisibleGrid"))
        return Wizt::VObjectPtr();
    return tool;
}

TEST(TwoPointToolInTheView, ShortcutsAndADragOverTheDataPlaceBothPointsOnDataPoints)
{
    gaugework::OpenPlugin plugin;
    ASSERT_EQ(plugin.opened, 1);
    {
        ViewScene scene("MeasureLineViewerTests");
        ASSERT_TRUE(scene.ready());
        const Wizt::ValuePoolPtr& pool = scene.pool;

        const GroundData ground;
        const Wizt::VObjectPtr tool = snappingTool("Linienmessung.setP0.shortcut(\"std::string\")=\"1\"\r\n"
                                                   "Linienmessung.setP1.shortcut(\"std::string\")=\"2\"\r\n",
                                                   ground);
        ASSERT_TRUE(tool);

        scene.lookDown();
        const auto pixelOf = [&](double east, double north) { return scene.pixelOf(east, north); };
        const auto move = [&](QPoint at, Qt::MouseButtons buttons) { scene.move(at, buttons); };
        const auto key = [&](Qt::Key k) { scene.key(k); };
        QWidget* widget = scene.widget();
        const auto read = [&](const char* slot) { return gaugework::pointOf(*tool, pool, slot); };
        const auto cameraNow = [&] { return scene.cameraNow(); };
        // Pressed at one place and dragged in steps to another, where the button is released.
        const auto press = [&](QPoint from, QPoint to) {
            move(from, Qt::NoButton);
            QTest::mousePress(widget, Qt::LeftButton, {}, from);
            for (int step = 1; step <= 4; ++step)
                move(from + (to - from) * step / 4, Qt::LeftButton);
        };
        const auto drag = [&](QPoint from, QPoint to) {
            press(from, to);
            QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
        };
        const auto expectPoint = [](const point& expected, const point& actual) {
            EXPECT_EQ(actual[0], expected[0]);
            EXPECT_EQ(actual[1], expected[1]);
            EXPECT_EQ(actual[2], expected[2]);
        };

        const Wizt::VCamera before = cameraNow();
        // Armed before the pointer ever came into the view.
        key(Qt::Key_1);
        drag(pixelOf(East + 5.3, North + 4.2), pixelOf(East + 12.2, North + 9.3));
        expectPoint(data(12, 9), read("p0"));
        // The first point placed is both points.
        expectPoint(data(5, 4), read("p1"));
        EXPECT_TRUE(Wizt::ValueRules<Wizt::VCamera>::equal(before, cameraNow()));

        key(Qt::Key_2);
        drag(pixelOf(East + 15.8, North + 16.3), pixelOf(East + 3.2, North + 17.7));
        expectPoint(data(12, 9), read("p0"));
        expectPoint(data(3, 18), read("p1"));
        EXPECT_TRUE(Wizt::ValueRules<Wizt::VCamera>::equal(before, cameraNow()));
        // The lines are drawn where the points are, far as they are from zero: seen from above, the
        // distance line covers the connection between them, and the ground lies beside them.
        const QImage frame = scene.viewer->grabFrame();
        frame.save(QString::fromUtf8(std::getenv("QTARN_TEST_BIN") ? std::getenv("QTARN_TEST_BIN") : ".") +
                   "/TwoPointToolInTheView.png");
        const QColor soil = frame.pixelColor(pixelOf(East + 12, North + 16));
        for (const double f : {0.25, 0.75}) {
            const QColor line = frame.pixelColor(pixelOf(East + 12 - 9 * f, North + 9 + 9 * f));
            EXPECT_GT(line.blue() - soil.blue(), 60) << f;
        }

        // Return during a drag puts the end point back where the drag began.
        key(Qt::Key_2);
        press(pixelOf(East + 6.1, North + 12.2), pixelOf(East + 9.8, North + 14.1));
        expectPoint(data(10, 14), read("p1"));
        EXPECT_TRUE(Wizt::ValueRules<Wizt::VCamera>::equal(before, cameraNow()));
        // The key event takes the pointer where the window system has it, which synthetic events
        // do not move; the camera may follow it once the drag has ended, so it is not compared.
        QTest::keyClick(widget, Qt::Key_Return);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, pixelOf(East + 9.8, North + 14.1));
        expectPoint(data(12, 9), read("p0"));
        expectPoint(data(3, 18), read("p1"));

        // Given back, the pointer is the camera's again.
        const Wizt::VCamera given = cameraNow();
        drag(pixelOf(East + 8, North + 8), pixelOf(East + 14, North + 8));
        EXPECT_FALSE(Wizt::ValueRules<Wizt::VCamera>::equal(given, cameraNow()));
        expectPoint(data(3, 18), read("p1"));

        tool->remove();
    }
}

// Counts the writes of a value.
class WriteCounter : public Wizt::ValueNotifier {
public:
    void valueChanged(const Wizt::ValueBasePtr&, const Wizt::ValuePoolPtr&, const std::string&) override { ++writes; }
    int writes = 0;
};

// The viewer asks for the point under the pointer before each event; the tool steps its drag for
// the two together, so each move of the drag snaps and writes the point once.
TEST(TwoPointToolInTheView, EachEventOfADragWritesThePointOnce)
{
    gaugework::OpenPlugin plugin;
    ASSERT_EQ(plugin.opened, 1);
    {
        ViewScene scene("MeasureLineViewerTests");
        ASSERT_TRUE(scene.ready());
        const GroundData ground;
        const Wizt::VObjectPtr tool = snappingTool("Linienmessung.setP1.shortcut(\"std::string\")=\"2\"\r\n", ground);
        ASSERT_TRUE(tool);
        scene.lookDown();
        const Kelbo::StrongPtr<WriteCounter, Wizt::ValueNotifier> counter(new WriteCounter);
        tool->getSlot("p1")->getParameter()->addNotifier(counter);

        scene.key(Qt::Key_2);
        const QPoint from = scene.pixelOf(East + 5.3, North + 4.2), to = scene.pixelOf(East + 12.2, North + 9.3);
        scene.move(from, Qt::NoButton);
        QTest::mousePress(scene.widget(), Qt::LeftButton, {}, from);
        EXPECT_EQ(counter->writes, 1);
        for (int step = 1; step <= 4; ++step) {
            SCOPED_TRACE(step);
            const int before = counter->writes;
            scene.move(from + (to - from) * step / 4, Qt::LeftButton);
            EXPECT_EQ(counter->writes, before + 1);
        }
        QTest::mouseRelease(scene.widget(), Qt::LeftButton, {}, to);
        EXPECT_EQ(gaugework::pointOf(*tool, scene.pool, "p1")[0], data(12, 9)[0]);
        tool->getSlot("p1")->getParameter()->removeNotifier(counter);
        tool->remove();
    }
}

} // namespace
