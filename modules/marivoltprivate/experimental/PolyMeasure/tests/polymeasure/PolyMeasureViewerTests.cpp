// The polygon tool in the 3D view: its shortcut starts a measurement, clicks sent to the viewer's
// widget place points snapped onto data points, and the right button publishes them as "myLines".
#include "../GaugeworkModule.hpp"
#include "../ViewScene.hpp"
#include "PolyTool.hpp"

#include <Scrivel/Scrivel.hpp>
#include <Driftel/VNetwork.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace viewscene;

TEST(PolygonToolInTheView, TheShortcutClicksOnTheDataAndTheRightButtonPublishTheSnappedPolygon)
{
    gaugework::OpenPlugin plugin;
    ASSERT_EQ(plugin.opened, 1);
    {
        ViewScene scene("PolyMeasureViewerTests");
        ASSERT_TRUE(scene.ready());
        Wizt::ScrivelInterface::execScript("Utility/MeasurePolygon Flächenmessung\r\n"
                                           "Flächenmessung.polygon.shortcut(\"std::string\")=\"l\"\r\n",
                                           "Tools.vis");
        const Wizt::VObjectPtr tool = Wizt::VObject::find("Flächenmessung");
        ASSERT_TRUE(tool);
        ASSERT_TRUE(Wizt::VNetwork::setSlotValue(tool->getSlot("snap"), "true"));
        const GroundData ground;
        ASSERT_TRUE(tool->connect("snapGrid00", *ground.cloud, "VisibleGrid"));
        scene.lookDown();

        QWidget* widget = scene.widget();
        const Wizt::VCamera before = scene.cameraNow();
        scene.move(scene.pixelOf(East + 10, North + 10), Qt::NoButton);
        scene.key(Qt::Key_L);
        // The measurement starts at the viewer's next frame.
        scene.viewer->grabFrame();
        struct Click {
            double east, north; // where, a few decimetres from
            point snapped;      // the data point
        };
        const Click clicks[] = {
            {East + 2.3, North + 3.2, data(2, 3)},
            {East + 15.8, North + 2.7, data(16, 3)},
            {East + 16.2, North + 15.7, data(16, 16)},
            {East + 3.3, North + 16.2, data(3, 16)},
        };
        for (const Click& c : clicks) {
            const QPoint at = scene.pixelOf(c.east, c.north);
            scene.move(at, Qt::NoButton);
            QTest::mousePress(widget, Qt::LeftButton, {}, at);
            QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
        }
        const QPoint last = scene.pixelOf(East + 3.3, North + 16.2);
        QTest::mousePress(widget, Qt::RightButton, {}, last);
        QTest::mouseRelease(widget, Qt::RightButton, {}, last);
        scene.viewer->grabFrame();

        // The finished polygon's translucent fill lies over the ground inside it and not outside.
        const QImage frame = scene.viewer->grabFrame();
        frame.save(QString::fromUtf8(std::getenv("QTARN_TEST_BIN") ? std::getenv("QTARN_TEST_BIN") : ".") +
                   "/PolygonToolInTheView.png");
        const QColor soil = frame.pixelColor(scene.pixelOf(East + 19, North + 19));
        const QColor inside = frame.pixelColor(scene.pixelOf(East + 6, North + 7));
        const auto darkened = [](int channel) { return int(std::lround(channel * 0.8)); }; // "fillcolor" (0, 0, 0, 0.2)
        EXPECT_NEAR(inside.red(), darkened(soil.red()), 2);
        EXPECT_NEAR(inside.green(), darkened(soil.green()), 2);
        EXPECT_NEAR(inside.blue(), darkened(soil.blue()), 2);

        const polymeasure::PolyResult r = polymeasure::readResult(*tool, scene.pool);
        EXPECT_EQ(r.shape.gridname, "myLines");
        ASSERT_EQ(r.positions.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(r.positions[i][0], clicks[i].snapped[0]);
            EXPECT_EQ(r.positions[i][1], clicks[i].snapped[1]);
            EXPECT_EQ(r.positions[i][2], clicks[i].snapped[2]);
        }
        EXPECT_EQ(r.lines, (std::vector<std::vector<unsigned int>>{{0, 1, 2, 3, 0}}));
        // The tool held the pointer: the camera stayed.
        EXPECT_TRUE(Wizt::ValueRules<Wizt::VCamera>::equal(before, scene.cameraNow()));
        tool->remove();
    }
}

} // namespace
