/*
 * Checks that an interface is found by its domain type in an Intercube, and follows the reference
 * counts through adding, finding, copying and removing.
 */
#include <Kelbo/Interface.hpp>

#include <gtest/gtest.h>

using namespace Kelbo;

namespace {
struct Colour : Interface<Colour> {
    int value = 0;
};
struct Shape : Interface<Shape> {};
} // namespace

TEST(Interfaces, DomainAndContainerLookup)
{
    const int32_t blocks = RefererObjects.load();
    {
        StrongPtr<InterfaceBase, InterfaceBase> c(new Colour);
        EXPECT_EQ(c->getInterfaceDomain(), typeid(Colour));

        Intercube cube;
        // A plain Intercube creates nothing by itself, so a lookup that misses also comes back
        // empty.
        EXPECT_TRUE(cube.createInterface(typeid(Colour)).isEmpty());
        EXPECT_TRUE(cube.getInterface(typeid(Shape)).isEmpty());
        cube.addInterface(c);
        StrongPtr<Colour, InterfaceBase> found = cube.getInterface<Colour>();
        ASSERT_TRUE(found.valid());
        EXPECT_EQ(found.rawptr(), c.rawptr());
        // The three holders are c, the cube's map and found.
        EXPECT_EQ(c.strong_count(), 3);
        Intercube copy(cube);
        // The copy's map holds a fourth reference to the same object.
        EXPECT_EQ(c.strong_count(), 4);
        EXPECT_TRUE(cube.removeInterface(typeid(Colour)));
        EXPECT_TRUE(cube.getInterface<Colour>().isEmpty());
    }
    // Checked after the scope, when holders and maps are gone.
    EXPECT_EQ(RefererObjects.load(), blocks);
}
