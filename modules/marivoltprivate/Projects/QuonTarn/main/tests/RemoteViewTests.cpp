// A remote request's box in the 3D view: the real control server and camera, the hand-off and a
// frame drawn by the view.
#include "ImportPageFixture.hpp"
#include "MyQuonTarn.hpp"

#include <Hoxel/BoundingBox.hpp>
#include <Kelbo/Environment.hpp>
#include <Nerith/MonoViewer.hpp>
#include <Driftel/VNetwork.hpp>
#include <Wumbel/VRenderObject.hpp>
#include <Nerith/ViewCamera.hpp>
#include <qtarn/LoopbackClient.hpp>

#include <dlfcn.h>

using namespace importpage;

namespace {

using Eagle::PhysicalSpace::point;

// Terrain shown from 280 up to 312.5 at Gauss-Krueger magnitudes: what a view of all data frames.
struct Terrain : Wizt::VRenderObject {
    Terrain() : Wizt::VRenderObject("RemoteTerrain", 0, Wizt::CreationPreferencesPtr()) {}
    bool getBoundingBox(const Wizt::ValuePoolPtr&, Eagle::BoundingBox& box) const override
    {
        box.include(point(4500000, 5600000, 280));
        box.include(point(4500100, 5600100, 312.5));
        return true;
    }
};

} // namespace

class RemoteView : public ImportPage {
protected:
    void TearDown() override
    {
        Wizt::VNetwork::releaseAll();
        QDir::setCurrent(QString::fromStdString(Kelbo::getExecutableDir()));
        ImportPage::TearDown();
    }
};

TEST_F(RemoteView, ARequestsBoxIsFramedInTheViewAtEachHandOffAndOnlyThen)
{
    // A project made before, with its terrain model.
    QDir().mkpath(data() + "/Nord/GK");
    QuonImporter& p = makePage();
    window->createMetaViewers();
    window->getWidget()->resize(640, 480);
    window->show();
    auto* viewer = dynamic_cast<Wizt::MonoViewer*>(Wizt::VObject::find("MonoViewer").rawptr());
    auto* camera = dynamic_cast<const Wizt::ViewCamera*>(Wizt::VObject::find("Camera").rawptr());
    ASSERT_TRUE(viewer && camera);
    Kelbo::Ref<MyQuonTarn> remote("Remmik", QPointer<QuonImporter>(&p), QPointer<WelQuone>());
    remote->port = 0;
    remote->enableRequestProcessing();
    Kelbo::Ref<Terrain> terrain;

    // Where the view looks once a frame is drawn, and where the box's corners at the terrain's top
    // fall in it (unified coordinates, 0 to 1 across the view).
    struct Seen {
        point at;
        std::vector<point> corners;
    };
    const auto frame = [&](const std::vector<double>& box) {
        EXPECT_FALSE(viewer->grabFrame().isNull());
        // Mesa's driver stays loaded, so its allocations are matched by the leak check's list.
        static void* keep = dlopen("swrast_dri.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        (void)keep;
        Seen seen{camera->lookat.getValue(viewer->getValuePool(), point()), {}};
        const Wizt::View view = viewer->currentView();
        for (const auto& [x, y] : {std::pair(box[0], box[1]), std::pair(box[2], box[1]), std::pair(box[0], box[3]),
                                   std::pair(box[2], box[3])})
            seen.corners.push_back(view.WorldToUnifiedScreen(point(x, y, 312.5)));
        return seen;
    };
    const auto handOff = [&]() {
        touch(p.LocalProjectDirName() + "/DGM.f5");
        p.updateDataReadyness();
        p.ProceedToRender();
        EXPECT_EQ(window->getWidget()->getStack()->currentIndex(), 0);
    };
    const auto expectNear = [](const point& a, const point& b, double tolerance) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a[k], b[k], tolerance) << "coordinate " << k;
    };
    const std::vector<double> box{4500010, 5600020, 4500030, 5600025};
    const point boxCentre(4500020, 5600022.5, 312.5), dataCentre(4500050, 5600050, 296.25);

    // No request: the hand-off's view of all data stays.
    ASSERT_EQ(p.ProjectName(), "Nord");
    handOff();
    expectNear(frame(box).at, dataCentre, 1e-6);

    // A request over the control server; each later hand-off frames its box, as received, in the
    // view, also after the camera was moved away in between.
    ASSERT_EQ(qtarn::askLoopback(remote->servingPort(), "GET /project?x0=4500010&y0=5600020&x1=4500030&y1=5600025"
                                                        "&name=S%C3%BCd&n=3 HTTP/1.1\r\n\r\n")
                  .rfind("HTTP/1.0 200 OK", 0),
              0u);
    qtarn::serveFor(50);
    ASSERT_TRUE(p.hasPendingCamera());
    for (int handOffs = 1; handOffs <= 2; ++handOffs) {
        SCOPED_TRACE(handOffs);
        handOff();
        const Seen seen = frame(box);
        expectNear(seen.at, boxCentre, 1e-6);
        for (const point& corner : seen.corners)
            for (int k = 0; k < 2; ++k) {
                EXPECT_GE(corner[k], 0.0) << k;
                EXPECT_LE(corner[k], 1.0) << k;
            }
        ASSERT_TRUE(Wizt::VNetwork::setSlotValue(camera->viewAll, "1"));
        expectNear(frame(box).at, dataCentre, 1e-6);
    }
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
}
