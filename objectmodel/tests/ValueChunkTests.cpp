// Chunks of n copies of a value.
#include "ValueTestSupport.hpp"

#include <gtest/gtest.h>

#include <tuple>

using namespace Wizt;
using namespace valuetest;

namespace {

// The counter covers all chunks of the process, so the tests compare differences and never the
// number itself.
int64_t total()
{
    return Kelbo::ChunkBase::TotalMemsize.load();
}

// Throws when the type does not fit, so a wrong chunk ends the test with a message instead of a
// null reference.
template <class T> Kelbo::Chunk<T>& elementsOf(const Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>& c)
{
    auto* typed = dynamic_cast<Kelbo::Chunk<T>*>(c.rawptr());
    if (!typed)
        throw std::logic_error("not a chunk of the value's type");
    return *typed;
}

// One value of every type of the two deliverables, as a script text makes it.
template <class T> struct Sample;
// The general template is only declared, so adding a type to the list below without giving it a
// sample fails to compile.
#define SAMPLE(T, TEXT)                                                                                                \
    template <> struct Sample<T> {                                                                                     \
        static const char* text() { return TEXT; }                                                                     \
    }
SAMPLE(bool, "true");
SAMPLE(double, "2.5");
SAMPLE(std::string, "a text longer than any small-string buffer");
SAMPLE(point, "{1,2,3}");
SAMPLE(bivector, "<0,0,1>");
SAMPLE(Eagle::rgba_float_t, "(1,0.5,0.25,1)");
SAMPLE(VCamera, "{0,1,0}{0,0,0}{0,0,1}45");
SAMPLE(VTime, "0[0,1]@0.10000000000000001");
SAMPLE(VInteractionEvent, "{3,10,20,1,0,0}");
SAMPLE(VMultiPointerDevice, "(0,1,2)(1,3,4)");
SAMPLE(ActionPtr, "1");
SAMPLE(Fiber::GridSelector, "myGrid");
SAMPLE(Fiber::BundlePtr, "");
SAMPLE(BoxPtr, "{0,0,0}{1,1,1}");
SAMPLE(VFrameBuffer, "(null)");
#undef SAMPLE

// Has no state; it only carries the type, so that the test below runs once for each entry in the
// list.
template <class T> class EveryValueType : public ::testing::Test {
};
using ValueTypes =
    ::testing::Types<bool, double, std::string, point, bivector, Eagle::rgba_float_t, VCamera, VTime, VInteractionEvent,
                     VMultiPointerDevice, ActionPtr, Fiber::GridSelector, Fiber::BundlePtr, BoxPtr, VFrameBuffer>;
TYPED_TEST_SUITE(EveryValueType, ValueTypes);

} // namespace

TYPED_TEST(EveryValueType, ChunkHoldsNCopiesAndCountsTheirBytes)
{
    using T = TypeParam;
    bool ok = false;
    // The creator is looked up by type name, so the test needs value creators registered for all
    // listed types.
    const Held<T> v(VValueCreator::createValue(Kelbo::Typename<T>(), Sample<T>::text(), ok));
    ASSERT_TRUE(v.valid());
    // A bundle cannot be read from text, so ok is false for it. The value is created all the same,
    // with an empty pointer, and its chunk is tested like the others.
    constexpr bool readable = !std::is_same<T, Fiber::BundlePtr>::value;
    EXPECT_EQ(ok, readable);

    const int64_t before = total();
    {
        const auto chunk = v->getChunk(4);
        ASSERT_TRUE(chunk.valid());
        EXPECT_EQ(chunk.strong_count(), 1);
        EXPECT_EQ(chunk->getType(), typeid(T));
        EXPECT_EQ(chunk->elements(), 4u);
        // Elements are counted by object size, four doubles as 32 bytes. Bools count as one byte
        // each, although a vector<bool> may pack them more tightly.
        EXPECT_EQ(total() - before, int64_t(4 * (std::is_same<T, bool>::value ? 1 : sizeof(T))));
        const Kelbo::Chunk<T>& elements = elementsOf<T>(chunk);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            // Taken by value because the elements of a bool chunk cannot be bound as ordinary bool
            // objects.
            const T element = elements[i];
            EXPECT_TRUE(ValueRules<T>::equal(element, v->value)) << i;
        }
    }
    EXPECT_EQ(total(), before);

    // Zero elements still give a real chunk of the right type, not a null pointer, and it adds
    // nothing to the total.
    const auto empty = v->getChunk(0);
    ASSERT_TRUE(empty.valid());
    EXPECT_EQ(empty->elements(), 0u);
    EXPECT_NE(dynamic_cast<Kelbo::Chunk<T>*>(empty.rawptr()), nullptr);
    EXPECT_EQ(total(), before);
}

TEST(ValueChunks, CountTheElementObjectsOnly)
{
    const int64_t before = total();
    {
        const Held<double> d = make(2.5);
        const auto c = d->getChunk(3);
        // Three doubles of 8 bytes each.
        EXPECT_EQ(total() - before, 24);
        for (double e : elementsOf<double>(c))
            EXPECT_EQ(e, 2.5);

        // The value is a temporary that is gone after this line; the chunk has its own copies and
        // goes on living.
        const auto b = make(true)->getChunkOfValue(5);
        EXPECT_EQ(total() - before, 24 + 5);
        EXPECT_EQ(b->elements(), 5u);
        // There is no array of bool behind a vector<bool>, so no data pointer can be offered and
        // readers have to go through the vector.
        EXPECT_EQ(b->const_data_ptr(), nullptr);
        for (bool e : static_cast<const std::vector<bool>&>(*b.rawptr()))
            EXPECT_TRUE(e);

        const int64_t beforeTexts = total();
        const auto s = make(std::string(1000, 'x'))->getChunk(2);
        // The 1000 characters of each string are not counted, only the two string objects.
        EXPECT_EQ(total() - beforeTexts, int64_t(2 * sizeof(std::string)));
    }
    EXPECT_EQ(total(), before);
}

TEST(ValueChunks, AreIndependentOfTheirValue)
{
    const Held<VMultiPointerDevice> device = make(VMultiPointerDevice());
    ASSERT_TRUE(device->setValueFromText("(0,1,2)"));
    const auto chunk = device->getChunk(2);
    ASSERT_TRUE(device->setValueFromText("(5,5,5)(6,6,6)"));
    // With the two pointers from the text this makes three in the value, while the elements keep
    // the one they were copied with.
    device->value.pointers.push_back({9, 9, 9});
    for (const VMultiPointerDevice& d : elementsOf<VMultiPointerDevice>(chunk)) {
        ASSERT_EQ(d.pointers.size(), 1u);
        EXPECT_EQ(d.pointers[0].x, 1);
    }
    // The elements do not share their pointer lists with each other either: emptying the first
    // leaves the second as it was.
    elementsOf<VMultiPointerDevice>(chunk)[0].pointers.clear();
    EXPECT_EQ(elementsOf<VMultiPointerDevice>(chunk)[1].pointers.size(), 1u);
    EXPECT_EQ(device->value.pointers.size(), 3u);
}

TEST(ValueChunks, ShareReferencedObjects)
{
    // Unlike the value's copy, the elements of a box chunk are the very box the value holds.
    const BoxPtr box = newBox(point(0, 0, 0), point(1, 1, 1));
    const Held<BoxPtr> b = make(box);
    {
        const auto chunk = b->getChunk(3);
        // One for the local pointer, one for the value and three for the elements.
        EXPECT_EQ(box.strong_count(), 5);
        // Changed through the local pointer and seen through each element, because they all refer
        // to one box.
        box->setCorners(point(0, 0, 0), point(7, 7, 7));
        for (const BoxPtr& e : elementsOf<BoxPtr>(chunk)) {
            EXPECT_EQ(e.rawptr(), box.rawptr());
            EXPECT_EQ(e->upper()[0], 7);
        }
    }
    EXPECT_EQ(box.strong_count(), 2);

    const Fiber::BundlePtr bundle = newBundle();
    const Held<Fiber::GridSelector> sel = make(Fiber::GridSelector(bundle, "grid"));
    {
        const auto chunk = sel->getChunk(2);
        // The local pointer, the value's selector and two elements make four.
        EXPECT_EQ(bundle.strong_count(), 4);
        Kelbo::Chunk<Fiber::GridSelector>& elements = elementsOf<Fiber::GridSelector>(chunk);
        // Copying a selector copies its grid name but shares its bundle, so this change stays in
        // one element.
        elements[0].gridname = "changed";
        EXPECT_EQ(elements[1].gridname, "grid");
        EXPECT_EQ(sel->value.gridname, "grid");
        EXPECT_EQ(elements[1].bundle.rawptr(), bundle.rawptr());
    }
    EXPECT_EQ(bundle.strong_count(), 2);

    const VFrameBuffer::RendererPtr renderer(new VFrameBuffer::Renderer());
    const auto frames = make(VFrameBuffer(renderer))->getChunk(4);
    // The temporary value is already gone, which leaves the local pointer and the four elements.
    EXPECT_EQ(renderer.strong_count(), 5);
}

TEST(ValueChunks, TooManyElementsFailBeforeAnythingIsCounted)
{
    const ActionPtr action = newAction();
    const Held<ActionPtr> a = make(action);
    const int64_t before = total();
    // The smallest count that must be refused; the largest possible number follows below for
    // strings.
    const unsigned long long tooMany = Kelbo::Chunk<ActionPtr>::maxElements() + 1;
    EXPECT_THROW(a->getChunk(tooMany), std::bad_alloc);
    EXPECT_THROW(make(std::string("s"))->getChunkOfValue(~0ull), std::bad_alloc);
    EXPECT_EQ(total(), before);
    // Still the local pointer and the value: the failed request left no element behind that holds
    // the action.
    EXPECT_EQ(action.strong_count(), 2);
}
