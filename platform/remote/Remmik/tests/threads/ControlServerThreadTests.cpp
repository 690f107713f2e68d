// The control server under load from many client threads at once; the race checks run these
// (label "threads").
#include "../ControlServerSupport.hpp"

#include <qtarn/LoopbackClient.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

using namespace Wizt;
using namespace remmiktest;

namespace {

TEST(ControlServer, ManyClientsAtOnceAreAllAnsweredAndEachProjectTakenOnce)
{
    app();
    // Counted before the inner block makes the server, and again after that block has destroyed
    // it, so a descriptor left open shows as a difference.
    const int descriptorsBefore = openFileDescriptors();
    {
        Kelbo::Ref<Recorder> held;
        Recorder& server = *held;
        server.enableRequestProcessing();
        const int port = server.servingPort();

        // A timer of the GUI thread keeps its pace while the server works.
        QElapsedTimer clock;
        clock.start();
        // Both are in milliseconds on the same clock. The timer's slot updates them at each tick,
        // so a blocked event loop shows as a long gap between two ticks.
        qint64 lastTick = 0, longestGap = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&]() {
            longestGap = std::max(longestGap, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
        });
        tick.start(20);

        constexpr int Clients = 8, RequestsEach = 300;
        // Atomic because the request maker below raises it from several client threads.
        std::atomic<int> projectsSent{0};
        const int incomplete = qtarn::askFromClients(Clients, RequestsEach, [&](int c, int i) {
            // Unique over all clients: client 2 with request 5 gives 605, and the ids run from 0
            // to 2399. Sent as x0, the id tells the recorded calls apart.
            const int id = c * RequestsEach + i;
            std::string request = get("/"), status = "HTTP/1.0 200 OK";
            // Of every three requests one asks for the page, one sends a project and one must
            // fail, which makes 100 projects for each client and 800 in all.
            if (i % 3 == 1) {
                request =
                    get("/project?x0=" + std::to_string(id) + "&y0=0&x1=1&y1=1&name=Gebiet" + std::to_string(id % 5));
                ++projectsSent;
            } else if (i % 3 == 2) {
                // An odd i sends the name ".." and expects 400, an even one an unknown path and
                // 404: i = 5 takes the first, i = 2 the second.
                request = get(i % 2 ? "/project?x0=1&y0=0&x1=1&y1=1&name=.." : "/nowhere");
                status = i % 2 ? "HTTP/1.0 400 Bad Request" : "HTTP/1.0 404 Not Found";
            }
            return qtarn::completeAnswer(qtarn::askLoopbackBlocking(port, request), status);
        });
        EXPECT_EQ(incomplete, 0);
        EXPECT_LT(longestGap, 1000);

        // The last request is the one that stays.
        qtarn::askLoopback(port, get("/project?x0=-1&y0=-2&x1=-3&y1=-4&name=Letztes"));
        qtarn::serveFor(50);
        // 800 projects and the last one make 801 calls; a refused request that was recorded all
        // the same would raise the count.
        ASSERT_EQ(int(server.calls.size()), projectsSent.load() + 1);
        // Keyed by x0, so a project taken twice would leave fewer keys than calls. The last
        // request's -1 collides with no id.
        std::map<double, int> taken;
        for (const Recorder::Call& call : server.calls)
            ++taken[call.box[0]];
        EXPECT_EQ(int(taken.size()), projectsSent.load() + 1);
        EXPECT_EQ(server.calls.back().box, (QuonTarn::bbox2d{-1, -2, -3, -4}));
        EXPECT_EQ(server.calls.back().name, "Letztes");
        EXPECT_EQ(server.deepest, 1);
    }
    // Every connection and the listening socket are closed again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(openFileDescriptors(), descriptorsBefore);
}

} // namespace
