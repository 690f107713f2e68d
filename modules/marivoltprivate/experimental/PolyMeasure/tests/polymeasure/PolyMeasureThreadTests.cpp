// The polygon tool when a viewer's events and its sensor queries come on different threads while
// updates run: every path takes the state's lock, so the measurement stays whole. The race-check
// tree runs this test under ThreadSanitizer.
#include "../GaugeworkModule.hpp"
#include "PolyTool.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <tuple>
#include <vector>

using namespace polymeasure;

namespace {

TEST(PolygonToolOnTwoThreads, EventsSensorQueriesAndUpdatesKeepTheMeasurementWhole)
{
    gaugework::OpenPlugin plugin;
    ASSERT_EQ(plugin.opened, 1);
    const Fiber::BundlePtr bundle(new Fiber::Bundle);
    measureline::addPointGrid(bundle, 0.0, "Punkte", field());
    const Wizt::VObjectPtr source(static_cast<const Kelbo::ReferenceBase<Wizt::VManagedObjectBase>*>(
        new measureline::GridSource("Punktwolke", Fiber::GridSelector(bundle, "Punkte"))));
    std::set<std::tuple<double, double, double>> data;
    for (const auto& fragment : field())
        for (const point& p : fragment)
            data.emplace(p[0], p[1], p[2]);

    PolyTool tool("Flächenmessung");
    tool.connect(*source);
    tool.set("snap", "true");
    tool.set("snapRadius", "2");
    tool.update();
    tool.start("polygon");

    // The viewer's sensor queries, over the data, a hole in them and beside them.
    std::thread sensor([&tool] {
        const point picks[] = {near(A), near(B), Hole, near(C), Outside, near(D)};
        for (int k = 0; k < 3000; ++k)
            tool.sense(picks[k % 6], Hit);
    });
    // Its events, each followed by an update with a snap radius of its own.
    for (int k = 0; k < 400; ++k) {
        tool.send(k % 2 ? 0 : Left);
        tool.set("snapRadius", k % 3 ? "2" : "1.5");
        tool.update();
    }
    sensor.join();

    tool.place(near(A));
    tool.finish();
    const PolyResult r = tool.result();
    ASSERT_FALSE(r.positions.empty());
    for (const point& p : r.positions)
        EXPECT_EQ(data.count({p[0], p[1], p[2]}), 1u) << Wizt::ValueRules<point>::Text(p);
    const point& last = r.positions.back();
    EXPECT_EQ(last[0], A[0]);
    EXPECT_EQ(last[1], A[1]);
    ASSERT_EQ(r.lines.size(), 1u);
    Indices expected(r.positions.size());
    for (unsigned i = 0; i < expected.size(); ++i)
        expected[i] = i;
    if (last[0] != r.positions.front()[0] || last[1] != r.positions.front()[1])
        expected.push_back(0);
    EXPECT_EQ(r.lines.front(), expected);
}

} // namespace
