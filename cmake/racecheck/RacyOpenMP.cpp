// An OpenMP loop sums into one variable without a reduction: the OpenMP race check must report the
// race (the test passes on its report, see CMakeLists.txt).
#include <gtest/gtest.h>

#include <omp.h>

TEST(RaceCheck, SumWithoutReduction)
{
    long sum = 0;
#pragma omp parallel for
    for (int i = 0; i < 10000; ++i)
        sum += i;
    EXPECT_GT(sum, 0);
    EXPECT_GT(omp_get_max_threads(), 1);
}
