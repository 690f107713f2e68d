// The classifiers give the same classes on one thread as on four.
#include "ClassFields.hpp"

#include <Scanforge/ExtrapolationIteration.hpp>
#include <Scanforge/PlanarRegressionIteration.hpp>

#include <gtest/gtest.h>
#include <omp.h>

#include <functional>

namespace {

using namespace classfields;

// A terrain of more points than one chunk of the parallel loops (50000) takes, with 5% of them
// standing out; classes 2 and, every seventh point, 1.
struct Terrain : ClassFields {
    // A loop in chunks of 50000 gets three pieces from 120000 points (50000, 50000 and 20000), so
    // four threads have something to share. This member stands before classes0, and the
    // constructor sizes the classes by it.
    Points points = terrain(120000, 160, 7);
    Classes classes0;
    Terrain()
    {
        // Index 0 also gets class 1, because 0 % 7 is 0; the indices 1 to 6 get class 2.
        for (std::size_t i = 0; i < points.size(); ++i)
            classes0.push_back(i % 7 ? 2 : 1);
        add("f", points, classes0);
    }
};

// The classes after work on one and on four threads.
void expectSameOnOneAndFourThreads(const std::function<void(Terrain&)>& work)
{
    // The thread count outlives this function, so it is kept here and put back below for the tests
    // that follow.
    const int before = omp_get_max_threads();
    Classes result[2];
    const int threads[2] = {1, 4};
    for (int k = 0; k < 2; ++k) {
        omp_set_num_threads(threads[k]);
        // Each run builds its own terrain, because work rewrites the classes and the second run
        // must start from the same ones as the first.
        Terrain fields;
        testing::internal::CaptureStdout();
        work(fields);
        testing::internal::GetCapturedStdout();
        result[k] = fields.classesOf("f");
        // Two runs that changed nothing would also agree, so each has to differ from the starting
        // classes before the comparison below means anything.
        EXPECT_NE(result[k], fields.classes0) << "nothing happened on " << threads[k] << " threads";
    }
    omp_set_num_threads(before);
    EXPECT_EQ(result[0], result[1]);
}

TEST(ClassifierThreads, ReclassificationIsTheSameOnOneAndFourThreads)
{
    expectSameOnOneAndFourThreads([](Terrain& fields) {
        Scanforge::PlanarRegressionParameterBox box;
        box.source = Eagle::MultiRange("2");
        box.additional = Eagle::MultiRange("1");
        box.quantile = 10;
        box.maximum_iteration = 3;
        Scanforge::PlanarRegressionFragmentIterator iterator(box);
        iterator.m_classification = fields.classes;
        iterator.m_coordinates = fields.positions;
        EXPECT_TRUE(iterator.apply(fields.id("f"), Fiber::CreatorRef()));
    });
}

TEST(ClassifierThreads, ExtrapolationIsTheSameOnOneAndFourThreads)
{
    for (const bool noregression : {true, false}) {
        SCOPED_TRACE(noregression ? "height differences" : "planes");
        expectSameOnOneAndFourThreads([noregression](Terrain& fields) {
            Marivolt::ExtrapolationFragmentIterator iterator;
            // Class 1 spreads into class 2 here, starting from the one point in seven that is
            // already a source.
            iterator.parameters.extrapolation_class = 1;
            iterator.parameters.sourceclass = Eagle::MultiRange("1");
            iterator.parameters.targetclass = Eagle::MultiRange("2");
            iterator.parameters.threshold = Eagle::MultiRange("-0.1:0.1");
            iterator.parameters.noregression = noregression;
            iterator.parameters.minsize = 5;
            iterator.parameters.maxiteration = 4;
            iterator.m_classification = fields.classes;
            iterator.m_coordinates = fields.positions;
            EXPECT_TRUE(iterator.apply(fields.id("f"), Fiber::CreatorRef()));
        });
    }
}

} // namespace
