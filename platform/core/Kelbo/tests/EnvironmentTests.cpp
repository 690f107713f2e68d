/*
 * Tests the program folder, the environment setter, the prefix list and the string list. Several
 * of these touch state of the whole process, so the tests unset the variable or restore the list
 * they change.
 */
#include <Kelbo/Environment.hpp>
#include <Kelbo/StringList.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <vector>

using namespace Kelbo;

TEST(Environment, ExecutableDirHoldsTheRunningProgram)
{
    const std::string dir = getExecutableDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    // No trailing slash, so callers can append "/name", as the next check does.
    EXPECT_NE(dir.back(), '/');
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/KelboTests").c_str(), &st), 0) << dir;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Runs only where the variable is set. The inode numbers are compared instead of the texts,
    // because one folder can be reached by different paths, for example through a symbolic link.
    if (const char* testBin = std::getenv("QTARN_TEST_BIN")) {
        struct stat a {
        }, b{};
        ASSERT_EQ(::stat(testBin, &a), 0);
        ASSERT_EQ(::stat(dir.c_str(), &b), 0);
        EXPECT_EQ(a.st_ino, b.st_ino);
    }
}

TEST(Environment, SetEnvOverwritesOnlyWhenAsked)
{
    const char* name = "QTARN_ENVIRONMENT_TEST";
    ::unsetenv(name);
    // With overwrite off, an unset variable is still created.
    EXPECT_TRUE(setEnv(name, "first", false));
    EXPECT_STREQ(std::getenv(name), "first");
    // Keeping the old value counts as success: the call returns true although "second" is not
    // stored.
    EXPECT_TRUE(setEnv(name, "second", false));
    EXPECT_STREQ(std::getenv(name), "first");
    EXPECT_TRUE(setEnv(name, "D:/A ä", true));
    EXPECT_STREQ(std::getenv(name), "D:/A ä");
    // An empty value leaves the variable set to "", so getenv() returns an empty string and not
    // null.
    EXPECT_TRUE(setEnv(name, "", true));
    EXPECT_STREQ(std::getenv(name), "");
    ::unsetenv(name);

    // A null name, an empty one and one with '=' are refused before setenv() sees them.
    for (const char* bad : {static_cast<const char*>(nullptr), "", "A=B"})
        EXPECT_FALSE(setEnv(bad, "x", true)) << (bad ? bad : "(null)");
}

TEST(Environment, PathPrefixesSearchFrontFirst)
{
    // The list is global, so its contents are put back at the end for other tests.
    const auto saved = PathPrefixes;
    PathPrefixes.clear();
    PathPrefixes.push_back("/old");
    PathPrefixes.push_front("/program/QuonTarn");
    // Pushed to the front last, so it comes before "/program/QuonTarn"; "/old" stays at the back.
    PathPrefixes.push_front("/program");
    EXPECT_EQ(std::vector<std::string>(PathPrefixes.begin(), PathPrefixes.end()),
              (std::vector<std::string>{"/program", "/program/QuonTarn", "/old"}));
    PathPrefixes = saved;
}

TEST(StringLists, KeepTheOrderGivenAndAreCounted)
{
    // Taken before the inner scope and compared after it: equal counts show that the lists made
    // inside left no block behind.
    const int32_t blocks = RefererObjects.load();
    {
        StringListPtr list(new StringList(std::string("Qt5Tarn"), "Marivolt", "QuonTarn"));
        ASSERT_TRUE(list.valid());
        EXPECT_EQ(std::vector<std::string>(list->begin(), list->end()),
                  (std::vector<std::string>{"Qt5Tarn", "Marivolt", "QuonTarn"}));
        list->append("Gaugework");
        EXPECT_EQ(list->size(), 4u);
        EXPECT_EQ(list->texts().back(), "Gaugework");

        StringListPtr other(list);
        // The second holder shares the same list, so the count is 2 and no texts are copied.
        EXPECT_EQ(list.strong_count(), 2);
        StringListPtr empty(new StringList);
        EXPECT_TRUE(empty->empty());
    }
    EXPECT_EQ(RefererObjects.load(), blocks);
}
