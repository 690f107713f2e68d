#include <Kelbo/SaveRegistry.hpp>

#include <gtest/gtest.h>

#include <vector>

using namespace Kelbo;

namespace {

// Kinds of object that get save interfaces; each test uses kinds of its own, so registrations of
// one test never reach another.
template <int Tag> struct Document {
    std::vector<int> attached; // ids of the creators that attached to this object
};

template <class T> struct TaggingCreator : SaveInterfaceCreator<T> {
    int id;
    int calls = 0;
    explicit TaggingCreator(int id) : id(id) {}
    int32_t attachInterface(T* object) override
    {
        ++calls;
        object->attached.push_back(id);
        return 1;
    }
};

} // namespace

TEST(SaveRegistry, AttachesEveryRegisteredCreatorOnceInOrder)
{
    using Doc = Document<1>;
    Doc before;
    EXPECT_EQ(SaveRegistry<Doc>::addInterfaces(&before), 0) << "nothing registered yet";
    EXPECT_TRUE(before.attached.empty());

    SaveInterfaceCreatorRef first(new TaggingCreator<Doc>(1));
    SaveInterfaceCreatorRef second(new TaggingCreator<Doc>(2));
    EXPECT_TRUE(SaveRegistryBase::registerCreator(typeid(Doc), first));
    EXPECT_TRUE(SaveRegistryBase::registerCreator(typeid(Doc), second));
    EXPECT_FALSE(SaveRegistryBase::registerCreator(typeid(Doc), first)) << "a second registration is refused";
    EXPECT_FALSE(SaveRegistryBase::registerCreator(typeid(Doc), SaveInterfaceCreatorRef()));

    Doc doc;
    EXPECT_EQ(SaveRegistry<Doc>::addInterfaces(&doc), 2);
    EXPECT_EQ(doc.attached, (std::vector<int>{1, 2}));

    // Another kind of object sees none of them.
    Document<2> other;
    EXPECT_EQ(SaveRegistry<Document<2>>::addInterfaces(&other), 0);
    EXPECT_TRUE(other.attached.empty());

    // The traversal leaves the creators' counts as it found them.
    EXPECT_EQ(first.strong_count(), 1);
    EXPECT_EQ(first.weak_count(), 3); // own, holder, registry
}

TEST(SaveRegistry, CreatorOfAnotherKindAnswersNothing)
{
    using Doc = Document<3>;
    SaveInterfaceCreatorRef foreign(new TaggingCreator<Document<4>>(7));
    ASSERT_TRUE(SaveRegistryBase::registerCreator(typeid(Doc), foreign));

    Doc doc;
    EXPECT_EQ(SaveRegistry<Doc>::addInterfaces(&doc), 0);
    EXPECT_TRUE(doc.attached.empty());
    EXPECT_EQ(static_cast<TaggingCreator<Document<4>>*>(foreign.rawptr())->calls, 0);
}

TEST(SaveRegistry, CreatorLeavesWithItsOwner)
{
    using Doc = Document<5>;
    // Clears what earlier tests left behind, so that only this test's entries remain to count.
    SaveInterfaceCreatorRef flush(new TaggingCreator<Document<50>>(0));
    ASSERT_TRUE(SaveRegistryBase::registerCreator(typeid(Document<50>), flush));
    const int32_t blocks = RefererObjects.load();
    {
        SaveInterfaceCreatorRef owner(new TaggingCreator<Doc>(9));
        ASSERT_TRUE(SaveRegistryBase::registerCreator(typeid(Doc), owner));
        Doc doc;
        EXPECT_EQ(SaveRegistry<Doc>::addInterfaces(&doc), 1);
    }
    Doc doc;
    EXPECT_EQ(SaveRegistry<Doc>::addInterfaces(&doc), 0);
    EXPECT_TRUE(doc.attached.empty());

    // The next registration clears the dead entry, and with it the last weak count of its block.
    SaveInterfaceCreatorRef next(new TaggingCreator<Doc>(10));
    ASSERT_TRUE(SaveRegistryBase::registerCreator(typeid(Doc), next));
    EXPECT_EQ(RefererObjects.load(), blocks + 1);
}

// A creator that makes an object of the same kind while it attaches: the registry must not hold a
// lock across the call.
TEST(SaveRegistry, CreatorMayMakeObjectsOfItsKind)
{
    using Doc = Document<6>;
    struct Nesting : SaveInterfaceCreator<Doc> {
        int depth = 0;
        int32_t attachInterface(Doc* object) override
        {
            object->attached.push_back(depth);
            if (depth++ == 0) {
                Doc inner;
                SaveRegistry<Doc>::addInterfaces(&inner);
                EXPECT_EQ(inner.attached, std::vector<int>{1});
            }
            return 1;
        }
    };
    SaveInterfaceCreatorRef creator(new Nesting);
    ASSERT_TRUE(SaveRegistryBase::registerCreator(typeid(Doc), creator));
    Doc doc;
    EXPECT_EQ(SaveRegistry<Doc>::addInterfaces(&doc), 1);
    EXPECT_EQ(doc.attached, std::vector<int>{0});
}
