/*
 * Checks the registry that maps type names to value creators, using creators that only count their
 * calls. The registry refers to creators weakly: the tests own them, and destroying one withdraws
 * its entries while the next registered creator takes over the name. Bad registrations and those
 * an observer refuses throw and leave no entry. The registry and its observer are shared by all
 * tests, so names carry a "test::" prefix and the observer is reset after use.
 */
#include <Driftel/VValueCreator.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace Wizt;

namespace {

// Creators of this test make no values; what matters is who answers for a name.
struct NamedCreator : VValueCreator {
    // Reports success although the value is empty, so `ok` shows that a creator was reached, not
    // that a value exists.
    Kelbo::WeakPtrImpl<VValueBase, VValueBase> create(const std::string&, bool& ok) override
    {
        ok = true;
        ++calls;
        return Kelbo::WeakPtrImpl<VValueBase, VValueBase>();
    }
    int calls = 0;
};

// Refers to a creator without owning it; the caller's unique_ptr or stack frame still decides when
// it dies.
Kelbo::WeakPtrImpl<VValueCreator, VValueCreator> weak(const VValueCreator& c)
{
    return Kelbo::WeakPtrImpl<VValueCreator, VValueCreator>(&c);
}

// Counts the entries of a name by walking the whole registry; without a creator given, those of
// all creators count.
int entriesOf(const std::string& name, const VValueCreator* creator = nullptr)
{
    int n = 0;
    for (const auto& r : VValueCreator::registrations())
        if (r.typeName == name && (!creator || r.creator == creator))
            ++n;
    return n;
}

// Vetoes one name by throwing and lets others through.
struct Refuser : VValueCreator::RegistrationObserver {
    void registering(const std::string& name, const VValueCreator*) override
    {
        if (name == refused)
            throw std::runtime_error("refused");
    }
    std::string refused;
};

} // namespace

TEST(ValueCreatorRegistry, KeepsEveryDeliverablesCreatorAndForgetsOnlyTheOneThatGoes)
{
    // Held by unique_ptr so that the test can choose the moment each creator dies.
    auto first = std::make_unique<NamedCreator>();
    auto second = std::make_unique<NamedCreator>();
    VValueCreator::registerCreator(weak(*first), "test::Shared");
    VValueCreator::registerCreator(weak(*first), "test::Shared"); // the same again: nothing new
    VValueCreator::registerCreator(weak(*second), "test::Shared");
    EXPECT_EQ(entriesOf("test::Shared", first.get()), 1);
    EXPECT_EQ(entriesOf("test::Shared", second.get()), 1);
    EXPECT_EQ(VValueCreator::findCreator("test::Shared").rawptr(), first.get());
    // The registry holds weak counts only.
    EXPECT_EQ(first->selfRef().strong_count(), 0);

    // Nobody unregisters explicitly: the creator's end takes its entry away, and the second one
    // answers for the name from here on.
    first.reset();
    EXPECT_EQ(entriesOf("test::Shared"), 1);
    EXPECT_EQ(VValueCreator::findCreator("test::Shared").rawptr(), second.get());
    bool ok = false;
    VValueCreator::createValue("test::Shared", "x", ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(second->calls, 1);

    second.reset();
    EXPECT_EQ(entriesOf("test::Shared"), 0);
    EXPECT_TRUE(VValueCreator::findCreator("test::Shared").isEmpty());
    // Set to true first, so that the false below must come from the failed call.
    ok = true;
    EXPECT_TRUE(VValueCreator::createValue("test::Shared", "x", ok).isEmpty());
    EXPECT_FALSE(ok);
}

TEST(ValueCreatorRegistry, RefusesBadRegistrationsClearly)
{
    NamedCreator c;
    EXPECT_THROW(VValueCreator::registerCreator(weak(c), ""), std::invalid_argument);
    EXPECT_THROW(VValueCreator::registerCreator(Kelbo::WeakPtrImpl<VValueCreator, VValueCreator>(), "test::None"),
                 std::invalid_argument);
    EXPECT_EQ(entriesOf("test::None"), 0);

    Refuser refuser;
    refuser.refused = "test::Refused";
    // The observer is asked before the entry is stored, which is why its exception leaves none
    // behind.
    VValueCreator::setRegistrationObserver(&refuser);
    EXPECT_THROW(VValueCreator::registerCreator(weak(c), "test::Refused"), std::runtime_error);
    VValueCreator::registerCreator(weak(c), "test::Accepted");
    // `refuser` is a local object, so the registry must let go of it before the test returns.
    VValueCreator::setRegistrationObserver(nullptr);
    EXPECT_EQ(entriesOf("test::Refused"), 0);
    EXPECT_EQ(entriesOf("test::Accepted", &c), 1);
}
