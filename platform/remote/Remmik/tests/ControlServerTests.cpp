// The control server's protocol over real loopback sockets: project requests, refusals, order (load
// from many clients at once: threads/ControlServerThreadTests.cpp).
#include "ControlServerSupport.hpp"

#include <qtarn/LoopbackClient.hpp>
#include <Remmik/ProjectRequest.hpp>
#include <Remmik/QuonTarn.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Driftel/VNetwork.hpp>
#include <Wumbel/VRenderObject.hpp>
#include <Nerith/ViewCamera.hpp>
#include <Hoxel/BoundingBox.hpp>

#include <objectmodel/Reference.hpp>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <vector>

using namespace Wizt;
using namespace remmiktest;

// Calls parse directly, without a socket, so what fails here is a rule of the query and not of
// HTTP.
TEST(ProjectRequest, ReadsTheQueryAndRefusesWhatCannotBeAProject)
{
    struct Case {
        const char* name;
        std::string query;
        bool accepted;
        std::string project;
        QuonTarn::bbox2d box;
        int value;
    };
    // The first row also shows that the corners need no order: y1 is -4e2 = -400, below y0 = 2,
    // and the box is kept as sent. The refused rows mostly spoil one thing in an otherwise good
    // query, so that the check meant by the row is the one that fails.
    const Case cases[] = {
        {"all", "x0=1&y0=2&x1=3.5&y1=-4e2&name=A/B:X%5CY&n=7", true, "A/B:X\\Y", {1, 2, 3.5, -400}, 7},
        {"any order, no n", "name=Gebiet&y1=4&x1=3&y0=2&x0=1", true, "Gebiet", {1, 2, 3, 4}, 0},
        {"blanks and UTF-8", "x0=0&y0=0&x1=1&y1=1&name=+Neues+Gel%C3%A4nde+", true, "Neues Gelände", {0, 0, 1, 1}, 0},
        {"empty pairs", "&x0=0&&y0=0&x1=1&y1=1&name=a&", true, "a", {0, 0, 1, 1}, 0},
        {"missing x0", "y0=0&x1=1&y1=1&name=a", false, "", {}, 0},
        {"x0 not a number", "x0=abc&y0=0&x1=1&y1=1&name=a", false, "", {}, 0},
        {"x0 empty", "x0=&y0=0&x1=1&y1=1&name=a", false, "", {}, 0},
        {"x0 trailing text", "x0=1m&y0=0&x1=1&y1=1&name=a", false, "", {}, 0},
        {"x0 NaN", "x0=nan&y0=0&x1=1&y1=1&name=a", false, "", {}, 0},
        {"x0 infinite", "x0=inf&y0=0&x1=1&y1=1&name=a", false, "", {}, 0},
        {"x0 beyond double", "x0=1e999&y0=0&x1=1&y1=1&name=a", false, "", {}, 0},
        {"x0 twice", "x0=1&x0=2&y0=0&x1=1&y1=1&name=a", false, "", {}, 0},
        {"unknown parameter", "x0=1&y0=0&x1=1&y1=1&name=a&z=3", false, "", {}, 0},
        {"pair without =", "x0=1&y0=0&x1=1&y1=1&name=a&n", false, "", {}, 0},
        {"n not an integer", "x0=1&y0=0&x1=1&y1=1&name=a&n=1.5", false, "", {}, 0},
        {"n beyond int", "x0=1&y0=0&x1=1&y1=1&name=a&n=99999999999", false, "", {}, 0},
        {"no name", "x0=1&y0=0&x1=1&y1=1", false, "", {}, 0},
        {"empty name", "x0=1&y0=0&x1=1&y1=1&name=", false, "", {}, 0},
        {"blank name", "x0=1&y0=0&x1=1&y1=1&name=+%20+", false, "", {}, 0},
        {"dot", "x0=1&y0=0&x1=1&y1=1&name=.", false, "", {}, 0},
        {"dot dot", "x0=1&y0=0&x1=1&y1=1&name=..", false, "", {}, 0},
        {"dot dot encoded", "x0=1&y0=0&x1=1&y1=1&name=%2E%2e", false, "", {}, 0},
        {"dot dot between blanks", "x0=1&y0=0&x1=1&y1=1&name=+..+", false, "", {}, 0},
        {"NUL", "x0=1&y0=0&x1=1&y1=1&name=a%00b", false, "", {}, 0},
        {"line break", "x0=1&y0=0&x1=1&y1=1&name=a%0Ab", false, "", {}, 0},
        {"bad escape", "x0=1&y0=0&x1=1&y1=1&name=a%G1", false, "", {}, 0},
        {"cut escape", "x0=1&y0=0&x1=1&y1=1&name=a%4", false, "", {}, 0},
        {"not UTF-8", "x0=1&y0=0&x1=1&y1=1&name=a%FFb", false, "", {}, 0},
        {"name too long", "x0=1&y0=0&x1=1&y1=1&name=" + std::string(201, 'a'), false, "", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProjectRequest r = ProjectRequest::parse(c.query);
        // The reason is printed on a mismatch: it tells which check refused a row that should have
        // been accepted.
        EXPECT_EQ(r.accepted, c.accepted) << r.reason;
        // The project, box and value columns count only for accepted rows; a refusal returns a
        // fresh result without what was read before.
        if (c.accepted) {
            EXPECT_EQ(r.name, c.project);
            EXPECT_EQ(r.box, c.box);
            EXPECT_EQ(r.value, c.value);
        } else {
            // communicate puts the reason into the body of the 400 answer, so an empty one would
            // leave the client without an explanation.
            EXPECT_FALSE(r.reason.empty());
        }
    }
}

// First sends requests that must be refused and checks that none reached initialize, then shows on
// the same server that a good one still does, and last that other addresses cannot connect.
TEST(ControlServer, TakesGoodRequestsAndRefusesTheRestOverSockets)
{
    app();
    Kelbo::Ref<Recorder> held;
    Recorder& server = *held;
    // Set short before serving starts: the rows "stops sending" and "truncated" get their 408 only
    // when this time has run out.
    server.requestTimeoutMs = 300;
    server.enableRequestProcessing();
    const int port = server.servingPort();
    ASSERT_GT(port, 0);

    struct Case {
        const char* name;
        std::string request;
        std::string statusLine; // empty: the connection just closes
    };
    const std::string box = "x0=1&y0=2&x1=3&y1=4";
    // The path is compared as a whole and never resolved, so "/project/../x" is simply unknown and
    // gets 404, as does "/" with a query. The garbage row passes its length, 9, because it
    // contains a NUL that would end a plain C string. The row with LF alone is refused for its
    // name "..": bare line feeds are accepted as line ends.
    const Case cases[] = {
        {"dot dot", get("/project?" + box + "&name=.."), "HTTP/1.0 400 Bad Request"},
        {"dot dot encoded", get("/project?" + box + "&name=%2E%2E"), "HTTP/1.0 400 Bad Request"},
        {"path escape", get("/project/../x?" + box + "&name=a"), "HTTP/1.0 404 Not Found"},
        {"not a number", get("/project?x0=a&y0=2&x1=3&y1=4&name=a"), "HTTP/1.0 400 Bad Request"},
        {"not finite", get("/project?x0=inf&y0=2&x1=3&y1=4&name=a"), "HTTP/1.0 400 Bad Request"},
        {"bad escape", get("/project?" + box + "&name=%zz"), "HTTP/1.0 400 Bad Request"},
        {"no query", get("/project"), "HTTP/1.0 400 Bad Request"},
        {"unknown path", get("/projects?" + box + "&name=a"), "HTTP/1.0 404 Not Found"},
        {"greeting with query", get("/?x=1"), "HTTP/1.0 404 Not Found"},
        {"other method", "PUT /project?" + box + "&name=a HTTP/1.1\r\n\r\n", "HTTP/1.0 405 Method Not Allowed"},
        {"oversized line", get("/project?" + box + "&name=" + std::string(20000, 'a')),
         "HTTP/1.0 431 Request Header Fields Too Large"},
        {"oversized body", "GET / HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n", "HTTP/1.0 413 Payload Too Large"},
        {"stops sending", "GET /project?" + box + "&name=a HTTP/1.1\r\nHost:", "HTTP/1.0 408 Request Timeout"},
        {"truncated", "GET /proj", "HTTP/1.0 408 Request Timeout"},
        {"garbage", std::string("\x16\x03\x01\x02\x00\r\n\r\n", 9), "HTTP/1.0 400 Bad Request"},
        {"LF alone", "GET /project?" + box + "&name=.. HTTP/1.1\nHost: x\n\n", "HTTP/1.0 400 Bad Request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = qtarn::askLoopback(port, c.request);
        EXPECT_TRUE(qtarn::completeAnswer(answer, c.statusLine)) << answer;
    }
    // Requests are carried out from this thread's event loop, so it has to run before an empty
    // list of calls proves anything.
    qtarn::serveFor(50);
    EXPECT_TRUE(server.calls.empty());

    // Still serving: the greeting with the protocol, and a good request reaching initialize.
    const std::string greeting = qtarn::askLoopback(port, get("/"));
    EXPECT_TRUE(qtarn::completeAnswer(greeting, "HTTP/1.0 200 OK")) << greeting;
    // communicate joins the greeting line and the help with one more line break, hence the blank
    // line between them.
    EXPECT_NE(greeting.find("QuonTarn control server Remmik\n\nGET /project?x0=X0"), std::string::npos) << greeting;
    const std::string taken = qtarn::askLoopback(port, get("/project?x0=1&y0=2&x1=3&y1=4&name=A/B:X%5CY&n=3"));
    EXPECT_TRUE(qtarn::completeAnswer(taken, "HTTP/1.0 200 OK")) << taken;
    EXPECT_NE(taken.find("project request taken: A/B:X\\Y\n"), std::string::npos) << taken;
    // The 200 only says that the request was queued; initialize runs later, when the notifier
    // fires on this thread.
    qtarn::serveFor(50);
    // Must stop the test on failure, since calls[0] is read next.
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].box, (QuonTarn::bbox2d{1, 2, 3, 4}));
    EXPECT_EQ(server.calls[0].name, "A/B:X\\Y");
    EXPECT_EQ(server.calls[0].value, 3);

    // Only this machine reaches it, at 127.0.0.1 alone: not even another loopback address.
    QList<QHostAddress> others{QHostAddress("127.0.0.2")};
    // Adds this machine's own IPv4 addresses outside loopback; IPv6 addresses are left out.
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol)
            others << address;
    for (const QHostAddress& address : others) {
        SCOPED_TRACE(address.toString().toStdString());
        QTcpSocket outside;
        outside.connectToHost(address, quint16(port));
        // False when the connection is refused as well as when nothing answers within two seconds.
        EXPECT_FALSE(outside.waitForConnected(2000));
    }
}

// Covers the nesting guard of runPending and its dropping of requests once the server has left the
// network.
TEST(ControlServer, RequestsRunOneAfterAnotherInTheOrderTheyCame)
{
    app();
    Kelbo::Ref<Recorder> held;
    Recorder& server = *held;
    server.enableRequestProcessing();
    const int port = server.servingPort();
    // x0 carries the number of the request, so box[0] of a recorded call tells which request it
    // was.
    const auto request = [](int i) { return get("/project?x0=" + std::to_string(i) + "&y0=0&x1=1&y1=1&name=P"); };
    // The first request opens a dialog; two more arrive while it is open.
    server.duringFirst = [&]() {
        // Both are answered although the first request is still inside initialize: answering only
        // needs the serving thread and the queue.
        for (int i = 2; i <= 3; ++i)
            EXPECT_EQ(qtarn::askLoopback(port, request(i)).rfind("HTTP/1.0 200 OK", 0), 0u);
        // In this loop the notifier can fire and call runPending again, which returns at once
        // because a run is in progress. The wake count is used up by then, but nothing is lost:
        // the outer run keeps taking requests until the queue is empty.
        QEventLoop dialog;
        QTimer::singleShot(100, &dialog, &QEventLoop::quit);
        dialog.exec();
        // A nested run would already have recorded the second and third request here.
        EXPECT_EQ(server.calls.size(), 1u);
    };
    EXPECT_EQ(qtarn::askLoopback(port, request(1)).rfind("HTTP/1.0 200 OK", 0), 0u);
    qtarn::serveFor(50);
    ASSERT_EQ(server.calls.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(server.calls[std::size_t(i)].box[0], i + 1);
    // Two or more would mean that one initialize had started inside another.
    EXPECT_EQ(server.deepest, 1);

    // Taken out of the network while a request waits for its turn: that request is dropped.
    Kelbo::Ref<Recorder> removedHeld;
    // A second server with its own port and queue, so the three calls recorded above do not count
    // here.
    Recorder& removed = *removedHeld;
    removed.enableRequestProcessing();
    const int removedPort = removed.servingPort();
    removed.duringFirst = [&]() {
        // Must come before remove, so that the request is already in the queue when the server
        // leaves the network.
        EXPECT_EQ(qtarn::askLoopback(removedPort, request(2)).rfind("HTTP/1.0 200 OK", 0), 0u);
        // When the first call returns, runPending checks the network again before taking the next
        // request, and clears the queue.
        removed.remove();
    };
    EXPECT_EQ(qtarn::askLoopback(removedPort, request(1)).rfind("HTTP/1.0 200 OK", 0), 0u);
    qtarn::serveFor(50);
    // The second client got a 200 all the same: taken does not promise carried out.
    ASSERT_EQ(removed.calls.size(), 1u);
    EXPECT_EQ(removed.calls[0].box[0], 1);
}

// Separates the two halves of a request: the serving thread answers and queues while this thread
// is blocked, and this thread calls initialize once it handles events again.
TEST(ControlServer, RequestsAreAnsweredWhileTheGUIThreadIsBusyAndCarriedOutAfterwardsInOrder)
{
    app();
    Kelbo::Ref<Recorder> held;
    Recorder& server = *held;
    server.enableRequestProcessing();
    const int port = server.servingPort();
    ASSERT_GT(port, 0);

    // A long task of this thread, the one that made the server (an import, a hand-off): it takes no
    // event until the clients have had every answer.
    auto clients = std::async(std::launch::async, [port]() {
        // Runs on a thread of its own and uses the blocking client, since the main thread runs no
        // event loop meanwhile.
        std::vector<std::string> answers;
        for (int i = 1; i <= 3; ++i) {
            const std::string target =
                "/project?x0=" + std::to_string(i) + "&y0=0&x1=1&y1=1&name=P" + std::to_string(i);
            // The second request ends its lines with bare line feeds and must be taken like the
            // others.
            answers.push_back(
                qtarn::askLoopbackBlocking(port, i == 2 ? "GET " + target + " HTTP/1.1\nHost: x\n\n" : get(target)));
        }
        // The greeting goes through communicate too but queues nothing, so three calls are
        // expected from four answers.
        answers.push_back(qtarn::askLoopbackBlocking(port, get("/")));
        return answers;
    });
    // (A bound against hanging, not a measure: without a serving thread of its own no answer comes.)
    ASSERT_EQ(clients.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The future is ready, so this returns without waiting.
    const std::vector<std::string> answers = clients.get();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(qtarn::completeAnswer(answers[std::size_t(i)], "HTTP/1.0 200 OK")) << answers[std::size_t(i)];
        EXPECT_NE(answers[std::size_t(i)].find("project request taken: P" + std::to_string(i + 1)), std::string::npos);
    }
    EXPECT_TRUE(qtarn::completeAnswer(answers[3], "HTTP/1.0 200 OK")) << answers[3];
    // Waiting on the future handles no Qt events, so the notifier has not fired and all three
    // requests are still queued.
    EXPECT_TRUE(server.calls.empty());

    // The task over, the requests are carried out on this thread, in the order they came.
    qtarn::serveFor(50);
    // The three writes add up in the event counter and one read takes them all, so a single wake
    // has to empty the whole queue.
    ASSERT_EQ(server.calls.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(server.calls[std::size_t(i)].box[0], i + 1);
        EXPECT_EQ(server.calls[std::size_t(i)].name, "P" + std::to_string(i + 1));
    }
}

// The input EnableLiveUpdates starts as "false" and must_update compares its text with "true", so
// the same request is first declined and then accepted.
TEST(ControlServer, PublishesTheViewOnlyWithLiveUpdates)
{
    app();
    Kelbo::Ref<Recorder> held;
    Recorder& server = *held;
    server.enableRequestProcessing();
    VRequest request;
    EXPECT_FALSE(server.must_update(request, 0));
    SlotPtr live;
    // If no slot has this name, live stays empty and the assertion below ends the test before it
    // is used.
    for (const SlotPtr& slot : server.getSlots())
        if (slot->getSlotName() == "EnableLiveUpdates")
            live = slot;
    ASSERT_TRUE(live);
    ASSERT_TRUE(live->getParameter()->getGlobalValue()->setValueFromText("true"));
    EXPECT_TRUE(server.must_update(request, 0));
    // Leads to update, which hands the text of the viewer input to the sender.
    EXPECT_TRUE(server.request(request, 0));
    // With no viewer connected the input still has a value whose text is "(null)"; a missing value
    // would have published an empty string.
    EXPECT_EQ(server.sender().lastPublished(), "(null)");
    EXPECT_NE(server.help(VObject::HTML).find("<pre>GET /project?"), std::string::npos);
}

namespace {

using Eagle::PhysicalSpace::point;

// Data shown up to a height of 312.5: what the camera looks down on.
struct Terrain : VRenderObject {
    // Existing is enough to count: dataTop goes through all objects and takes the visible render
    // objects among them.
    Terrain() : VRenderObject("Terrain", 0, CreationPreferencesPtr()) {}
    bool getBoundingBox(const ValuePoolPtr&, Eagle::BoundingBox& box) const override
    {
        // Only the upper height matters to dataTop, so the 280 of this corner must not show up in
        // the camera's place.
        box.include(point(4500000, 5600000, 280));
        box.include(point(4500100, 5600100, 312.5));
        return true;
    }
};

} // namespace

// Checks the geometry of topView by itself first, then setCamera in turn without a camera, with a
// camera but no data, with data shown, and after the camera is gone.
TEST(ControlServer, TheCameraLooksDownOnTheBoxKeepingItsFieldOfView)
{
    struct Case {
        QuonTarn::bbox2d box;
        double fieldOfView, ground;
        // In the order of VCamera::member: position, point looked at, up direction, angle.
        double expected[VCamera::MEMBERS];
    };
    // Half of 45 degrees, the angle topView falls back to when the given one is not between 0 and
    // 180.
    const double tan22 = std::tan(22.5 * M_PI / 180);
    // The height above ground is half the longer side divided by the tangent of half the angle.
    // Row one: 10 / 2 / tan(45°) = 5. Row two: the sides are 10 and 4, so again 5, on ground 100
    // gives 105. Row three: the angle 0 is replaced by 45, so 5 / tan(22.5°), about 12.07. Row
    // four: a box without extent is seen from 1 above.
    const Case cases[] = {
        {{0, 0, 10, 10}, 90, 0, {5, 5, 5, 5, 5, 0, 0, 1, 0, 90}},
        // Corners in any order; the longer side decides.
        {{10, 0, 0, 4}, 90, 100, {5, 2, 105, 5, 2, 100, 0, 1, 0, 90}},
        {{0, 0, 10, 10}, 0, 0, {5, 5, 5 / tan22, 5, 5, 0, 0, 1, 0, 45}},
        {{1, 1, 1, 1}, 45, 0, {1, 1, 1, 1, 1, 0, 0, 1, 0, 45}},
    };
    for (const Case& c : cases) {
        const VCamera view = QuonTarn::topView(c.box, c.fieldOfView, c.ground);
        for (int i = 0; i < VCamera::MEMBERS; ++i)
            EXPECT_NEAR(view.member(i), c.expected[i], 1e-9) << "member " << i;
    }

    Kelbo::Ref<Recorder> server;
    // 40 by 10, so the longer side gives the height: 20 / tan(22.5°), about 48.28, at 45 degrees
    // and 20 / tan(30°), about 34.64, at 60.
    const QuonTarn::bbox2d box{4500020, 5600040, 4500060, 5600050};
    // No object named "Camera" exists yet, so there is nothing to move.
    EXPECT_FALSE(server->setCamera(box));
    {
        // The 3D view's camera: a viewer that placed it keeps a place and an angle of its own, another
        // viewer reads the global place.
        Kelbo::Ref<ViewCamera> camera;
        // Only the first gets values of its own below; the second must keep reading the global
        // ones.
        const ValuePoolPtr placed = VNetwork::viewerPool("RemoteControlPlaced"),
                           unplaced = VNetwork::viewerPool("RemoteControlUnplaced");
        // The 7 in lookat becomes the ground for this viewer while no data is shown, and the 60
        // its angle. zoom alone would not make setCamera treat the viewer as placed; one of the
        // three points does.
        for (const auto& [slot, text] : std::vector<std::pair<SlotPtr, std::string>>{{camera->observer, "{1,2,3}"},
                                                                                     {camera->lookat, "{1,2,7}"},
                                                                                     {camera->headpoint, "{1,3,3}"},
                                                                                     {camera->zoom, "60"}})
            ASSERT_TRUE(VNetwork::setSlotValue(slot, text, placed));

        // ground is the height looked at without data, groundOverData the one with Terrain shown.
        struct Place {
            const char* what;
            ValuePoolPtr pool;
            double fieldOfView, ground, groundOverData;
        };
        // The angle stays the same in both situations. Over data the three places share the ground
        // 312.5, because Terrain reports the same box for whatever pool it is asked.
        const Place places[] = {
            {"global", ValuePoolPtr(), 45, 0, 312.5},
            {"a viewer's own place", placed, 60, 7, 312.5},
            {"a viewer on the global place", unplaced, 45, 0, 312.5},
        };
        auto expectTopView = [&](bool overData) {
            for (const Place& place : places) {
                SCOPED_TRACE(place.what);
                const VCamera expected =
                    QuonTarn::topView(box, place.fieldOfView, overData ? place.groundOverData : place.ground);
                // Read through the viewer's pool; for the unplaced viewer this yields the global
                // value.
                const point eye = camera->observer.getValue(place.pool, point());
                const point at = camera->lookat.getValue(place.pool, point());
                const point head = camera->headpoint.getValue(place.pool, point());
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(eye[k], expected.position[k], 1e-6) << k;
                    EXPECT_NEAR(at[k], expected.lookAt[k], 1e-6) << k;
                    // The head point is stored as a place, eye plus up, so the direction is the
                    // difference.
                    EXPECT_NEAR(head[k] - eye[k], expected.up[k], 1e-6) << k;
                }
            }
        };
        // The viewer fired "ViewDetail" by its shortcut before: it is fired there again.
        ASSERT_TRUE(VNetwork::setSlotValue(camera->viewDetail, "1", placed));
        // Kept for comparison: firing again must leave a different referer in this pool.
        const ActionPtr before = camera->viewDetail.getValue(placed, ActionPtr());
        EXPECT_TRUE(server->setCamera(box));
        // No data is shown yet, so each place keeps the height it looked at: 0 globally, 7 for the
        // placed viewer.
        expectTopView(false);
        EXPECT_NE(camera->viewDetail.getValue(placed, ActionPtr()).getReferer(), before.getReferer());
        // The viewers frame the box themselves, by the shape of their view.
        EXPECT_EQ(camera->detailVolume->getValueBase(ValuePoolPtr())->Text(), "{4500020,5600040,0}{4500060,5600050,0}");
        // The same box, but at the ground of this viewer's own place.
        EXPECT_EQ(camera->detailVolume->getValueBase(placed)->Text(), "{4500020,5600040,7}{4500060,5600050,7}");
        // The action is fired globally as well, for viewers that have no value of their own.
        EXPECT_NE(camera->viewDetail->getValueBase(ValuePoolPtr())->Text(), "(null)");
        // setCamera must not write into this pool: a local value would cut the viewer off from
        // later changes of the global place.
        EXPECT_FALSE(camera->observer->getParameter()->getLocalValue(unplaced, "", false));

        // Over shown data the camera looks at their top.
        Kelbo::Ref<Terrain> terrain;
        // The heights 0 and 7 left by the first call no longer count, because the top of the data
        // comes first.
        EXPECT_TRUE(server->setCamera(box));
        expectTopView(true);
    }
    // The camera went with the block above, so it is not found any more.
    EXPECT_FALSE(server->setCamera(box));
}
