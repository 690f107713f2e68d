/*
 * Checks that copied events share one grabber. The first test follows the strong and weak counts
 * through copying and assignment; the second grabs through one event and watches the effect
 * through its copy, then lets a holder die while it still owns a grab.
 */
#include <Kravo/VInteractionEvent.hpp>

#include <gtest/gtest.h>

using namespace Wizt;

namespace {
// Gives the tests rival holders, as grab takes a VManagedObjectBase pointer.
struct Tool : VManagedObjectBase {};
} // namespace

TEST(InteractionEvent, CopiesShareTheGrabber)
{
    VInteractionEvent::GrabberPtr g(new VInteractionEvent::InteractionGrabber());
    ASSERT_EQ(g.strong_count(), 1);
    VInteractionEvent e(5, g);
    e.x = 3;
    e.text = "t";
    e.clicks = 2;
    EXPECT_EQ(g.strong_count(), 2);
    {
        VInteractionEvent c(e);
        EXPECT_EQ(g.strong_count(), 3);
        EXPECT_EQ(g.weak_count(), 4); // the grabber's own, g, e, c
        EXPECT_TRUE(c == e);
        EXPECT_EQ(c.x, 3);
        EXPECT_EQ(c.text, "t");
        EXPECT_EQ(c.clicks, 2);

        // Assigning an event with the same grabber leaves the counts alone.
        VInteractionEvent same(9, g);
        EXPECT_EQ(g.strong_count(), 4);
        // One reference to g is dropped and one taken, so only the fields change: id goes from 9
        // to 5.
        same = c;
        EXPECT_EQ(g.strong_count(), 4);
        EXPECT_EQ(same.id, 5u);

        // Assigning another grabber releases the old one.
        VInteractionEvent::GrabberPtr other(new VInteractionEvent::InteractionGrabber());
        VInteractionEvent foreign(1, other);
        // same moves from g to other: g falls from 4 to 3, and other rises to 3 with other,
        // foreign and same.
        same = foreign;
        EXPECT_EQ(g.strong_count(), 3);
        EXPECT_EQ(other.strong_count(), 3);
        EXPECT_FALSE(same == e);
    }
    EXPECT_EQ(g.strong_count(), 2);
    VInteractionEvent empty;
    empty = e;
    // The temporary has no grabber, so this gives back the reference taken from e.
    empty = VInteractionEvent();
    EXPECT_EQ(g.strong_count(), 2);
}

TEST(InteractionEvent, AGrabIsSeenByEveryCopy)
{
    Tool a, b;
    VInteractionEvent slotEvent(1, VInteractionEvent::GrabberPtr(new VInteractionEvent::InteractionGrabber()));
    VInteractionEvent copy(slotEvent);
    EXPECT_TRUE(copy.mayuse(&a));
    EXPECT_FALSE(copy.isMine(&a));

    copy.grab(&a, VInteractionEvent::GrabReason::Pointer, 0, Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>());
    EXPECT_TRUE(slotEvent.isMine(&a));
    EXPECT_TRUE(slotEvent.mayuse(&a));
    EXPECT_FALSE(slotEvent.mayuse(&b));
    // b is not the holder, so the refusal must leave a's grab standing.
    EXPECT_FALSE(slotEvent.ungrab(&b));
    EXPECT_FALSE(slotEvent.mayuse(&b));

    EXPECT_TRUE(copy.ungrab(&a));
    EXPECT_FALSE(slotEvent.isMine(&a));
    EXPECT_TRUE(slotEvent.mayuse(&b));

    // An event without a grabber gets its own; the holder going away frees the event.
    VInteractionEvent lone;
    {
        Tool* gone = new Tool;
        lone.grab(gone, VInteractionEvent::GrabReason::Pointer, 0,
                  Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>());
        EXPECT_FALSE(lone.grabber.isEmpty());
        EXPECT_FALSE(lone.mayuse(&b));
        delete gone;
    }
    EXPECT_TRUE(lone.mayuse(&b));
}
