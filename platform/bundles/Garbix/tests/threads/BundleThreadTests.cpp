// The bundle model under several threads at once: lazily read fragments, their boxes and attributes
// looked up by many readers, and a bundle saved while others read it.
#include "../BundleFileFixture.hpp"

#include <Kordel/BoundingBoxes.hpp>

#include <atomic>
#include <thread>

using namespace Fiber;
using namespace testarrays;
using Eagle::PhysicalSpace::point;

namespace {

// Workers of the point-cloud library look up one field's creators, their data and the fragments'
// boxes from many threads at once, on a bundle whose data are still in the file.
TEST_F(BundleFiles, ConcurrentCreatorDataAndBoxLookupsOnALazyBundle)
{
    TempDir dir;
    std::vector<std::string> names;
    for (int k = 0; k < 24; ++k)
        names.push_back("fragment " + std::to_string(k));
    ASSERT_TRUE(pointCloud(names, 500)->save(dir.file("cloud.f5")));
    BundlePtr back = reload(dir.file("cloud.f5"));
    const Field::Ref positions(reloadedRepresentation(back, "cloud")->Positions());
    ASSERT_TRUE(positions);
    const auto ids = positions->getFragmentIDs();

    constexpr int threads = 8;
    std::vector<std::vector<const MemBase*>> data(threads, std::vector<const MemBase*>(ids.size()));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (std::size_t j = 0; j < ids.size(); ++j) {
                const std::size_t k = (j * 5 + std::size_t(t) * 3) % ids.size();
                const CreatorRef creator = positions->getCreator(ids[k]);
                const BoundingBoxRef box = getFragmentBBox(ids[k], creator, positions);
                const MemBase::ArrayRef d = creator->create(false);
                data[t][k] = d.getPtrValue();
                ASSERT_TRUE(box && d);
                EXPECT_EQ(box->lower()[0], 100.0 * double(k));
                EXPECT_EQ(box->upper()[1], 998.0);
                Kelbo::StrongPtr<Kelbo::Chunk<double>, Kelbo::ChunkBase> cell(creator->getAttribute("CellSize"));
                EXPECT_TRUE(cell);
            }
        });
    for (auto& w : workers)
        w.join();
    for (std::size_t k = 0; k < ids.size(); ++k)
        for (int t = 1; t < threads; ++t)
            EXPECT_EQ(data[t][k], data[0][k]) << k; // each fragment was read once, for everyone
    const BoundingBoxRef all = getBoundingBox(positions);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->upper()[0], 100.0 * 23 + 499);
}

// A bundle saved while workers read its fragments from the file for the first time: the writer and
// the readers each wait for the file and for the fragments' creators, never for each other in turn.
TEST_F(BundleFiles, SavingWhileOtherThreadsReadTheSameLazyBundle)
{
    TempDir dir;
    std::vector<std::string> names;
    for (int k = 0; k < 64; ++k)
        names.push_back("f" + std::to_string(k));
    ASSERT_TRUE(pointCloud(names, 50)->save(dir.file("cloud.f5")));
    for (int round = 0; round < 20; ++round) {
        BundlePtr back = reload(dir.file("cloud.f5"));
        const Field::Ref positions(reloadedRepresentation(back, "cloud")->Positions());
        ASSERT_TRUE(positions);
        const auto ids = positions->getFragmentIDs();
        std::atomic<int> started{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 3; ++t)
            readers.emplace_back([&, t] {
                ++started;
                for (std::size_t j = 0; j < ids.size(); ++j)
                    EXPECT_TRUE(positions->getData(ids[(ids.size() - 1 - j + std::size_t(t) * 7) % ids.size()]));
            });
        while (started < 3)
            std::this_thread::yield();
        EXPECT_TRUE(back->save(dir.file("copy.f5"))) << back->getLastError();
        for (auto& r : readers)
            r.join();
        BundlePtr copy = reload(dir.file("copy.f5"), false);
        const Field::Ref& p = reloadedRepresentation(copy, "cloud")->Positions();
        ASSERT_TRUE(p);
        ASSERT_EQ(p->getNumberOfFragments(), 64u);
        Kelbo::StrongPtr<MemArray<1, point>, Kelbo::Cacheable> last(p->getDataByNumericalID(63));
        ASSERT_TRUE(last);
        EXPECT_EQ((*last)[MultiIndex<1>(49)][0], 6300.0 + 49.0);
    }
}

} // namespace
