// The main of every test executable. Each test program takes the user's locale for every category,
// as any host of the libraries may (a Qt application object does the same), so the locale that
// scripts/test runs the tests in, de_DE.UTF-8, reaches every library a test calls.
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
