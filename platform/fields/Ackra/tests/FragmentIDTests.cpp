/*
 * Checks that a name's first use gives it the next number, starting at 0, and that later lookups
 * by name or number return that same object.
 */
#include <Ackra/FragmentID.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace Fiber;

TEST(FragmentIDCollection, NamesGetOneIdentifierNumberedInOrderOfFirstUse)
{
    FragmentIDCollectionRef ids(new FragmentIDCollection);
    FragmentIDRef b = ids->getFragmentID("b");
    FragmentIDRef a = ids->getFragmentID("a");
    EXPECT_EQ(b->getNumericalID(), 0);
    EXPECT_EQ(a->getNumericalID(), 1);
    EXPECT_EQ(ids->getFragmentID("b").getPtrValue(), b.getPtrValue());
    EXPECT_EQ(ids->findFragmentID(1).getPtrValue(), a.getPtrValue());
    EXPECT_EQ(ids->findFragmentID("a").getPtrValue(), a.getPtrValue());
    // With two names used, 0 and 1 are the valid numbers. The find calls add nothing, so the size
    // is still 2 afterwards.
    EXPECT_TRUE(!ids->findFragmentID(2));
    EXPECT_TRUE(!ids->findFragmentID(-1));
    EXPECT_TRUE(!ids->findFragmentID("c"));
    EXPECT_EQ(ids->size(), 2u);
}
