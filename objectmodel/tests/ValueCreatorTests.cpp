// Value creators: one per type and deliverable, registered while the deliverable loads.
#include "ValueTestSupport.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdexcept>

using namespace Wizt;
using namespace valuetest;

namespace {

// This program's registration, as a deliverable registers the value types it uses.
const bool registered = registerValueCreators<bool, double, std::string, point, bivector, Eagle::rgba_float_t, VCamera,
                                              VTime, VInteractionEvent, VMultiPointerDevice, ActionPtr,
                                              Fiber::GridSelector, Fiber::BundlePtr, BoxPtr, VFrameBuffer>();

// Goes through the whole registry instead of stopping at the first hit, so a type registered twice
// yields two entries. The result keeps registry order, on which the module test below relies, and
// an unknown name gives an empty vector.
std::vector<const VValueCreator*> creatorsOf(const std::string& name)
{
    std::vector<const VValueCreator*> out;
    for (const auto& r : VValueCreator::registrations())
        if (r.typeName == name)
            out.push_back(r.creator);
    return out;
}

// Reads the static pointer and registers nothing, so it stays null for a type whose creator was
// not made; myTypedValueCreator() would register it on the spot.
template <class T> const VValueCreator* mine()
{
    return VValue<T>::theTypedValueCreator;
}

template <class... T> void expectRegisteredOnce()
{
    (
        [] {
            SCOPED_TRACE(Kelbo::Typename<T>());
            // Has to come before the call to myTypedValueCreator(), which could register a missing
            // creator and hide that it was absent at load. A failing ASSERT returns from the
            // lambda alone, so the remaining types are still checked.
            ASSERT_NE(mine<T>(), nullptr);
            EXPECT_EQ(mine<T>(), &VValue<T>::myTypedValueCreator());
            EXPECT_EQ(creatorsOf(Kelbo::Typename<T>()), std::vector<const VValueCreator*>{mine<T>()});
        }(),
        ...);
}

// A type of this test alone, whose creator nobody registers at load.
struct Probe {
    int n = 0;
};

} // namespace

namespace Wizt {
template <> struct ValueRules<Probe> : PlainCopy<Probe>, ValueInitial<Probe> {
    static bool equal(const Probe& a, const Probe& b) { return a.n == b.n; }
    static std::string Text(const Probe& p) { return std::to_string(p.n); }
    // Accepts a text by storing its length, so "four" gives 4, while "throw" raises before p is
    // touched. The tests below thus get a conversion that fails by exception instead of by
    // returning false.
    static bool setValueFromText(Probe& p, const std::string& t)
    {
        if (t == "throw")
            throw std::runtime_error("conversion fails");
        p.n = int(t.size());
        return true;
    }
};
} // namespace Wizt

TEST(ValueCreators, EveryTypeIsRegisteredOnceAtLoad)
{
    ASSERT_TRUE(registered);
    expectRegisteredOnce<bool, double, std::string, point, bivector, Eagle::rgba_float_t, VCamera, VTime,
                         VInteractionEvent, VMultiPointerDevice, ActionPtr, Fiber::GridSelector, Fiber::BundlePtr,
                         BoxPtr, VFrameBuffer>();
    // Names as the view scripts write them.
    EXPECT_EQ(Kelbo::Typename<bool>(), "bool");
    EXPECT_EQ(Kelbo::Typename<std::string>(), "std::string");
    EXPECT_EQ(Kelbo::Typename<int>(), "int32_t");
    EXPECT_EQ(Kelbo::Typename<Eagle::rgba_float_t>(), "Eagle::rgba_float_t");
    EXPECT_EQ(Kelbo::Typename<point>(), "Eagle::PhysicalSpace::point");
    EXPECT_EQ(Kelbo::Typename<bivector>(), "Eagle::PhysicalSpace::bivector");

    // Asking again registers nothing new.
    EXPECT_TRUE(registerValueCreators<bool>());
    EXPECT_EQ(&VValue<bool>::myTypedValueCreator(), &VValue<bool>::myTypedValueCreator());
    EXPECT_EQ(creatorsOf("bool").size(), 1u);
    const auto weak = make(2.0)->getValueCreator();
    EXPECT_EQ(weak.rawptr(), mine<double>());
    EXPECT_EQ(VValue<double>::myTypedValueCreator().selfRef().strong_count(), 0);
}

TEST(ValueCreators, CreateHandsOutValuesWithoutAStrongHolder)
{
    bool ok = false;
    Kelbo::WeakPtrImpl<VValueBase, VValueBase> made = VValue<bool>::myTypedValueCreator().create("true", ok);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(made.valid());
    // The new value comes back with no strong holder, so the caller has to take one. The first
    // strong pointer becomes the owner, and when it goes the value goes too, which leaves made
    // invalid.
    EXPECT_EQ(made.strong_count(), 0);
    EXPECT_EQ(made.weak_count(), 2);
    EXPECT_EQ(made.rawptr()->Text(), "true");
    {
        const ValuePtr first(made);
        EXPECT_EQ(first.strong_count(), 1);
    }
    EXPECT_FALSE(made.valid());

    // ok is still true from the creation above, so the check proves that a refusal writes it. A
    // refused text nevertheless yields a value, holding the type's initial one, here false.
    const ValuePtr rejected = VValueCreator::createValue("bool", "TRUE", ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(rejected->Text(), "false");

    const Held<Fiber::BundlePtr> bundle(VValueCreator::createValue(Kelbo::Typename<Fiber::BundlePtr>(), "x", ok));
    EXPECT_FALSE(ok);
    ASSERT_TRUE(bundle.valid());
    EXPECT_TRUE(bundle->value.isEmpty());

    const Held<Fiber::GridSelector> sel(VValueCreator::createValue(Kelbo::Typename<Fiber::GridSelector>(), "", ok));
    EXPECT_TRUE(ok);
    ASSERT_TRUE(sel.valid());
    EXPECT_TRUE(sel->value.gridname.empty());

    // An unknown type name gives no value at all, unlike a refused text, so callers have to test
    // the pointer as well as ok.
    EXPECT_TRUE(VValueCreator::createValue("no such type", "1", ok).isEmpty());
    EXPECT_FALSE(ok);
}

TEST(ValueCreators, AFailedRegistrationIsTriedAgain)
{
    struct Refuser : VValueCreator::RegistrationObserver {
        void registering(const std::string& name, const VValueCreator*) override
        {
            if (name == Kelbo::Typename<Probe>())
                throw std::runtime_error("registry refuses");
        }
    } refuser;
    const std::string name = Kelbo::Typename<Probe>();
    VValueCreator::setRegistrationObserver(&refuser);
    EXPECT_THROW(VValue<Probe>::myTypedValueCreator(), std::runtime_error);
    EXPECT_THROW(registerValueCreators<Probe>(), std::runtime_error);
    // The observer is a local object and has to be unhooked before it goes out of scope; the retry
    // below also needs it gone to succeed.
    VValueCreator::setRegistrationObserver(nullptr);
    EXPECT_TRUE(creatorsOf(name).empty());
    EXPECT_EQ(VValue<Probe>::theTypedValueCreator, nullptr);

    EXPECT_TRUE(registerValueCreators<Probe>());
    ASSERT_NE(VValue<Probe>::theTypedValueCreator, nullptr);
    EXPECT_EQ(creatorsOf(name), std::vector<const VValueCreator*>{VValue<Probe>::theTypedValueCreator});
    bool ok = false;
    const Held<Probe> p(VValueCreator::createValue(name, "four", ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(p->value.n, 4);

    // A conversion that throws frees the half-made value.
    const int32_t objects = Kelbo::CheckRefcountedObjects.load();
    const int32_t blocks = Kelbo::RefererObjects.load();
    EXPECT_THROW(VValueCreator::createValue(name, "throw", ok), std::runtime_error);
    EXPECT_EQ(Kelbo::CheckRefcountedObjects.load(), objects);
    EXPECT_EQ(Kelbo::RefererObjects.load(), blocks);
}

TEST(ValueCreators, ALoadedModuleRegistersItsOwnAndTakesOnlyThoseAlongWhenItGoes)
{
    const std::vector<std::string> shared = {"bool", "double", Kelbo::Typename<ActionPtr>()};
    const std::vector<const VValueCreator*> ours = {mine<bool>(), mine<double>(), mine<ActionPtr>()};

    // The module's static initialisers run inside dlopen, so its creators are registered by the
    // time it returns. RTLD_NOW makes an unresolved function fail here and not at a later call.
    void* module = dlopen(VALUE_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto creatorOf = reinterpret_cast<const void* (*)(const char*)>(dlsym(module, "valueTestModuleCreator"));
    ASSERT_NE(creatorOf, nullptr);
    const std::vector<const void*> theirs = {creatorOf("bool"), creatorOf("double"), creatorOf("action")};
    // shared, ours and theirs run in parallel by index. The program registered first, so its
    // creator stands at 0 and the module's at 1, and a lookup by name gives the earlier one.
    for (std::size_t i = 0; i < shared.size(); ++i) {
        SCOPED_TRACE(shared[i]);
        ASSERT_NE(theirs[i], nullptr);
        EXPECT_NE(theirs[i], ours[i]);
        const auto both = creatorsOf(shared[i]);
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(both[0], ours[i]);
        EXPECT_EQ(both[1], theirs[i]);
        EXPECT_EQ(VValueCreator::findCreator(shared[i]).rawptr(), ours[i]);
    }
    // The module's creator makes values of its own.
    {
        // The inner block ends before dlclose, since v is a value made by the module's code and
        // has to be destroyed while that code is loaded.
        bool ok = false;
        auto* theirBool = static_cast<VValueCreator*>(const_cast<void*>(theirs[0]));
        const ValuePtr v(theirBool->create("true", ok));
        EXPECT_TRUE(ok);
        EXPECT_EQ(v->Text(), "true");
        EXPECT_FALSE(v->isDifferentFrom(make(true)));
    }
    ASSERT_EQ(dlclose(module), 0);

    // Unloading must take out the module's entries and leave the program's, so one creator per
    // name remains. The addresses in theirs must not be followed from here on.
    for (std::size_t i = 0; i < shared.size(); ++i)
        EXPECT_EQ(creatorsOf(shared[i]), std::vector<const VValueCreator*>{ours[i]}) << shared[i];
    bool ok = false;
    const ValuePtr v = VValueCreator::createValue("bool", "true", ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(v->Text(), "true");
}
