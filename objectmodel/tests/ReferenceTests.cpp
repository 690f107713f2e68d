/*
 * Checks the intrusive reference counting of objectmodel/Reference.hpp from outside: counts,
 * object death, typed casts, failing first holds, threads and module unloading. A test takes a
 * snapshot of two process-wide counters through CounterBaseline, lets its holders and objects live
 * and die, and then asks whether the counters are back where they began. Where reports matter, a
 * Recorder puts itself in as the diagnostics recorder, stores what the holders pass to it and can
 * run a test's hook in the middle of a destruction. Recorder and snapshot have to be created
 * before the holders they watch, and the final counter check has to come after the last holder has
 * let go.
 */
#include <Ackra/Ownable.hpp>
#include <Kelbo/Cacheable.hpp>
#include <objectmodel/Reference.hpp>

#include "ReferenceModule.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Kelbo;

namespace {

// Records every check and report the holders make.
struct Recorder : DiagnosticsRecorder {
    // The stored addresses serve for comparison only. By the time a test looks at them the object
    // may be gone, and a check on a stale holder records the dead marker address, so they must not
    // be dereferenced.
    std::vector<void*> constructed, excluded, refConstructed;
    std::vector<const void*> preDestructed, deferredInit;
    int selfConstructions = 0, inconsistent = 0, critical = 0, printLong = 0, printShort = 0;
    bool lastShortHadBlock = false;
    const std::type_info* lastCheckBase = nullptr;
    const std::type_info* lastCheckDomain = nullptr;

    // The recorder in force before is kept and put back by the destructor, so recorders may nest
    // as long as they are destroyed in reverse order of creation, which plain local variables
    // ensure.
    Recorder()
    {
        previous = setDiagnosticsRecorder(this);
        SpeakPtr::theSpeaker().setQuiet(true);
    }
    ~Recorder() override
    {
        setDiagnosticsRecorder(previous);
        SpeakPtr::theSpeaker().setQuiet(false);
    }

    void checkConstruction(void* o, const std::type_info& b, const std::type_info& d) override
    {
        constructed.push_back(o);
        lastCheckBase = &b;
        lastCheckDomain = &d;
    }
    // The address is stored before the hook runs, so a hook can already find it in the list. The
    // hook is tested first because calling an empty std::function throws.
    void checkRefExcludeObject(void* o) override
    {
        excluded.push_back(o);
        if (onExclude)
            onExclude(o);
    }
    void checkRefConstruction(void* o) override { refConstructed.push_back(o); }
    void selfConstruction(const std::type_info&, const void*, const void*) override { ++selfConstructions; }
    // Keeping bare pointers to the type_info objects is fine because they last as long as the
    // program. The braced list fills Inconsistent by position, so the order here and the field
    // order there must change together.
    void inconsistentDynPtr(const std::type_info& cachedType, const std::type_info& target,
                            const std::type_info& objectType, const void* fresh, const void* cached, const void* object,
                            const void* cachedAgain) override
    {
        ++inconsistent;
        lastInconsistent = {&cachedType, &target, &objectType, fresh, cached, object, cachedAgain};
    }
    void criticalWarning(const std::type_info&, const std::type_info&, const void*, const void*) override
    {
        ++critical;
    }
    // The texts are copied, since nothing says that the caller's characters outlast the call, and
    // a null text becomes an empty string because std::string must not be built from null.
    void printRSLong(const char* detail, const char* text, const std::type_info& objectType, long strong, long weak,
                     const std::type_info& holder, const void* block, const void* object) override
    {
        ++printLong;
        lastLong = {detail ? detail : "", text ? text : "", &objectType, strong, weak, &holder, block, object};
    }
    // The flag hasBlock tells an empty holder (false) from one that still hangs on to the block of
    // a dead object (true); both end up in this short report.
    void printRSShort(const char* detail, const char* text, const std::type_info& holder, bool hasBlock) override
    {
        ++printShort;
        lastShortHadBlock = hasBlock;
        lastShort = {detail ? detail : "", text ? text : "", &holder};
    }
    void preDestructor(const void* o) override
    {
        preDestructed.push_back(o);
        if (onPreDestructor)
            onPreDestructor(o);
    }
    void deferredInitialization(const void* o) override { deferredInit.push_back(o); }

    // Filled by position in printRSLong. The two counts have the same type, as have the two
    // addresses, so a swapped pair would compile without complaint and show only in
    // ReportsCarryTheirArgumentsInOrder.
    struct Long {
        std::string detail, text;
        const std::type_info* objectType = nullptr;
        long strong = 0, weak = 0;
        const std::type_info* holder = nullptr;
        const void *block = nullptr, *object = nullptr;
    } lastLong;
    struct Short {
        std::string detail, text;
        const std::type_info* holder = nullptr;
    } lastShort;
    struct Inconsistent {
        const std::type_info *cachedType = nullptr, *target = nullptr, *objectType = nullptr;
        const void *fresh = nullptr, *cached = nullptr, *object = nullptr, *cachedAgain = nullptr;
    } lastInconsistent;
    // Both run synchronously inside the recorder's callback, while an object is being taken down.
    // Whatever they capture by reference must therefore outlive the holders whose release triggers
    // them.
    std::function<void(const void*)> onExclude, onPreDestructor;
    DiagnosticsRecorder* previous = nullptr;
};

// A reference domain with a class tree below it.
struct Node : ReferenceBase<Node> {
    // The log is borrowed, not owned, and is written to from the destructor, so it has to be
    // declared before the holders of the node. A null log switches logging off.
    explicit Node(std::vector<std::string>* log = nullptr, std::string name = "")
        : ReferenceBase<Node>(this), log(log), name(std::move(name))
    {
    }
    // The body runs before the members are destroyed, so a node is logged as deleted before it
    // lets go of its child.
    ~Node() override
    {
        if (log)
            log->push_back("delete " + name);
    }
    // Writes down the strong count as seen from inside the dying object, then calls the test's
    // hook. The entry comes first so that anything the hook causes is logged after it.
    void extremeUnction() override
    {
        if (log)
            log->push_back("unction " + name + " strong=" + std::to_string(self.strong_count()));
        if (onUnction)
            onUnction(this);
    }
    std::vector<std::string>* log;
    std::string name;
    // A strong hold, so a node keeps its successor alive. AssignmentFromSourceOwnedByOldObject
    // relies on this to get a source holder that lives inside the object being released.
    StrongPtr<Node> child;
    std::function<void(Node*)> onUnction;
};
// Leaf and OtherLeaf are siblings, so a Leaf holder given an OtherLeaf fails its cast while the
// object itself is still a valid Node of the same domain.
struct Leaf : Node {
    using Node::Node;
};
struct OtherLeaf : Node {
    using Node::Node;
};

struct Plain : ReferenceBase<Plain> {
    Plain() : ReferenceBase<Plain>(this) {}
    explicit Plain(int v) : ReferenceBase<Plain>(this), value(v) {}
    int value = 0;
};

// When the body throws, the reference base is already complete and its destructor runs, so the
// block and both counters have to be given back there and not in a destructor of Throwing, which
// does not run.
struct Throwing : ReferenceBase<Throwing> {
    Throwing() : ReferenceBase<Throwing>(this) { throw std::runtime_error("ctor"); }
};

// The call is counted before the throw, so a failed attempt counts too: one failure followed by
// one success leaves deferred at 2.
struct CountingCache : Cacheable {
    int deferred = 0;
    bool fail = false;
    void DeferredConstructor() override
    {
        ++deferred;
        if (fail)
            throw std::runtime_error("deferred construction failed");
    }
};

// Its deferred construction always fails.
struct Unfinishable : Cacheable {
    void DeferredConstructor() override { throw std::runtime_error("deferred construction failed"); }
};

struct BundleLike : Fiber::Ownable<Fiber::Slice>::Container {
    int initialised = 0;
    void deferredInitialization() override { ++initialised; }
};

// Comparing with a starting value instead of zero keeps objects that exist outside the test from
// mattering. Both counters are needed: an object can be gone while a weak holder still keeps its
// block.
struct CounterBaseline {
    int32_t blocks = RefererObjects.load();
    int32_t objects = CheckRefcountedObjects.load();
    void expectUnchanged() const
    {
        EXPECT_EQ(RefererObjects.load(), blocks);
        EXPECT_EQ(CheckRefcountedObjects.load(), objects);
    }
};

// Dead blocks answer this address after an object was destroyed through its holders. It is only
// for comparing. An object deleted directly leaves its real address in the block instead.
Node* const kDeadObject = reinterpret_cast<Node*>(std::uintptr_t(0x1234));

// Holders of a domain's own class are one pointer wide, typed holders two; neither has a vtable.
static_assert(sizeof(StrongPtr<Node>) == sizeof(void*));
static_assert(sizeof(WeakPtrImpl<Node>) == sizeof(void*));
static_assert(sizeof(StrongPtr<Leaf>) == 2 * sizeof(void*));
static_assert(sizeof(WeakPtrImpl<Leaf, Node>) == 2 * sizeof(void*));
// Exactly two 32-bit values and one pointer, 16 bytes where pointers have 8, so a virtual function
// or one more field in the block would break the build here.
static_assert(sizeof(Referer<Node>) == 2 * sizeof(int32_t) + sizeof(void*));

} // namespace

TEST(ReferenceBlock, FreshObjectSerialNumbersAndChecks)
{
    Recorder rec;
    CounterBaseline base;
    // A class local to the test is a domain that nothing else uses, which is why its serial
    // numbers can be expected to begin at 1.
    struct Fresh : ReferenceBase<Fresh> {
        Fresh() : ReferenceBase<Fresh>(this) {}
    };
    {
        Fresh a, b;
        EXPECT_EQ(a.getObjectCountID(), 1);
        EXPECT_EQ(b.getObjectCountID(), 2);
        // The basis for the count arithmetic in all later tests: an unheld object has strong 0 and
        // weak 1, the 1 being the object's own hold on its block. A strong holder adds one to both
        // counts, a weak holder one to weak only.
        EXPECT_EQ(a.self.strong_count(), 0);
        EXPECT_EQ(a.self.weak_count(), 1);
        EXPECT_EQ(RefererObjects.load(), base.blocks + 2);
        EXPECT_EQ(CheckRefcountedObjects.load(), base.objects + 2);
        ASSERT_EQ(rec.constructed.size(), 2u);
        // The check receives the address of the reference base, so the expected value is cast to
        // that base before it becomes void*; the cast to void* alone would give the address of the
        // whole object.
        EXPECT_EQ(rec.constructed[0], static_cast<void*>(static_cast<ReferenceBase<Fresh>*>(&a)));
        EXPECT_EQ(*rec.lastCheckBase, typeid(ReferenceBase<Fresh>));
        EXPECT_EQ(*rec.lastCheckDomain, typeid(Fresh));
    }
    EXPECT_EQ(rec.excluded.size(), 2u);
    base.expectUnchanged();
}

// The exception leaves the base constructor itself, so no destructor of that base will tidy up.
// The unchanged counters show that the constructor left neither a block nor a counted object
// behind.
TEST(ReferenceBlock, NullObjectThrowsAndLeavesNothing)
{
    CounterBaseline base;
    struct Broken : ReferenceBase<Broken> {
        Broken() : ReferenceBase<Broken>(nullptr) {}
    };
    EXPECT_THROW(Broken(), MemoryException);
    base.expectUnchanged();
}

TEST(ReferenceBlock, LastRitesOrderAndDeadBlock)
{
    Recorder rec;
    CounterBaseline base;
    std::vector<std::string> log;
    WeakPtrImpl<Node> weak;
    // Reads weak at the moment of the callback, not at this point. It is empty now and gets the
    // object's block in the scope below, before the last strong holder goes.
    rec.onExclude = [&](const void*) {
        log.push_back("exclude strong=" + std::to_string(weak.strong_count()) +
                      (weak.getReferer()->obj() == kDeadObject ? " object=0x1234" : " object=?"));
    };
    {
        StrongPtr<Node> strong(new Node(&log, "a"));
        EXPECT_EQ(strong.strong_count(), 1);
        EXPECT_EQ(strong.weak_count(), 2);
        weak = strong;
        // Three weak counts: the object's own, the strong holder's and this weak holder's.
        EXPECT_EQ(weak.weak_count(), 3);
        EXPECT_EQ(weak.rawptr(), strong.rawptr());
    }
    // The hook sees the dying marker; the object goes right after, and by the time its reference
    // base is taken off the books the block is dead and no longer names it.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "unction a strong=" + std::to_string(RefererDying));
    EXPECT_EQ(log[1], "delete a");
    EXPECT_EQ(log[2], "exclude strong=-1 object=0x1234");
    EXPECT_EQ(weak.rawptr(), nullptr);
    EXPECT_FALSE(weak.valid());
    EXPECT_TRUE(!weak);
    EXPECT_EQ(static_cast<void*>(weak), nullptr);
    // The weak holder outlives the object and keeps the block readable. Its weak count is 1
    // because the strong holder's and the object's own hold are both gone. rawptr() answers null
    // and not the marker, which shows only through getReferer()->obj().
    ASSERT_NE(weak.getReferer(), nullptr);
    EXPECT_EQ(weak.strong_count(), -1);
    EXPECT_EQ(weak.weak_count(), 1);
    EXPECT_EQ(weak.getReferer()->obj(), kDeadObject);
    // Assigning an empty holder drops the last weak count, and with it the block, which is what
    // brings the block counter back to its starting value.
    weak = WeakPtrImpl<Node>();
    EXPECT_TRUE(weak.isEmpty());
    base.expectUnchanged();
    EXPECT_EQ(rec.critical, 0);
}

// Deleting an unheld object without going through a holder also marks the block dead with -1, but
// the block goes on naming the old address. That address dangles, so rawptr() has to judge by the
// count and not by the stored pointer.
TEST(ReferenceBlock, DirectlyDeletedObjectLeavesItsAddress)
{
    CounterBaseline base;
    auto* n = new Node;
    WeakPtrImpl<Node> weak(n);
    delete n;
    EXPECT_EQ(weak.strong_count(), -1);
    EXPECT_EQ(weak.getReferer()->obj(), n);
    EXPECT_EQ(weak.rawptr(), nullptr);
    {
        StrongPtr<Node> copy(weak); // a dead block gives no strong count
        // The copy adds a weak count only: 1 for the first holder and 1 for the copy make 2, while
        // strong stays at -1. When the copy goes, weak falls back to 1.
        EXPECT_EQ(copy.strong_count(), -1);
        EXPECT_EQ(copy.weak_count(), 2);
    }
    EXPECT_EQ(weak.weak_count(), 1);
    weak.wunref();
    EXPECT_TRUE(weak.isEmpty());
    base.expectUnchanged();
}

TEST(ReferenceBlock, StrongCountTakenDuringUnctionDoesNotKeepObjectAlive)
{
    CounterBaseline base;
    std::vector<std::string> log;
    StrongPtr<Node> rescuer;
    {
        StrongPtr<Node> p(new Node(&log, "x"));
        // Runs inside the destructor of p. During this phase the count starts from RefererDying
        // instead of 0, so one new hold gives RefererDying + 1, and the deletion goes ahead
        // regardless. The rescuer ends up holding a dead block.
        p->onUnction = [&](Node* self) {
            EXPECT_TRUE(p.valid()); // still visible while dying
            rescuer = StrongPtr<Node>(self);
            EXPECT_EQ(rescuer.strong_count(), RefererDying + 1);
        };
    }
    EXPECT_EQ(log.back(), "delete x");
    EXPECT_FALSE(rescuer.valid());
    EXPECT_EQ(rescuer.strong_count(), -1);
    rescuer.reset();
    base.expectUnchanged();
}

TEST(Holders, CountsThroughCopyMoveAndDestruction)
{
    CounterBaseline base;
    {
        Ref<Plain> r(7);
        EXPECT_EQ(r.strong_count(), 1);
        EXPECT_EQ(r.weak_count(), 2);
        EXPECT_EQ(r->value, 7);
        // With r, a and b the strong count is 3 and the weak count 1 + 3 = 4. The weak holder w
        // then lifts only the weak count, to 5.
        StrongPtr<Plain> a(r);
        StrongPtr<Plain> b(std::move(a)); // a move is a copy: both hold
        EXPECT_EQ(r.strong_count(), 3);
        EXPECT_EQ(r.weak_count(), 4);
        WeakPtrImpl<Plain> w(b);
        EXPECT_EQ(r.strong_count(), 3);
        EXPECT_EQ(r.weak_count(), 5);
    }
    base.expectUnchanged();
}

TEST(Holders, AssignmentBetweenDomainsTypesAndEmpties)
{
    Recorder rec;
    CounterBaseline base;
    {
        StrongPtr<Node> n1(new Leaf);
        StrongPtr<Node> n2(new OtherLeaf);

        // Same block or both empty: no count change and no check.
        StrongPtr<Node> same(n1);
        // Cleared so that the list shows what the two assignments do, without the checks made
        // while the holders were constructed.
        rec.refConstructed.clear();
        same = n1;
        StrongPtr<Node> e1, e2;
        e1 = e2;
        EXPECT_TRUE(rec.refConstructed.empty());
        EXPECT_EQ(n1.strong_count(), 2);

        // Down the tree to the right class and the wrong one.
        StrongPtr<Leaf> leaf(n1);
        EXPECT_NE(leaf.rawptr(), nullptr);
        // The cast to Leaf fails, yet the holder takes its counts. Null tests look at the typed
        // pointer, valid() at the object, so the two may disagree; n2 and wrong together make the
        // strong count of 2.
        StrongPtr<Leaf> wrong(n2);
        EXPECT_EQ(wrong.rawptr(), nullptr);
        EXPECT_TRUE(!wrong);
        EXPECT_EQ(static_cast<void*>(wrong), nullptr);
        EXPECT_TRUE(wrong.valid()); // the object lives and is held
        EXPECT_EQ(n2.strong_count(), 2);

        // Assignment from any holder of the domain recasts.
        leaf = n2;
        EXPECT_TRUE(!leaf);
        EXPECT_EQ(n2.strong_count(), 3);
        EXPECT_EQ(n1.strong_count(), 2);
        ASSERT_FALSE(rec.refConstructed.empty());
        // The check is given the object as a Node, not the result of the cast to Leaf, which is
        // null here.
        EXPECT_EQ(rec.refConstructed.back(), static_cast<void*>(n2.rawptr()));

        // A holder that tests null because of the type still keeps the object alive.
        {
            StrongPtr<Leaf> keeper;
            keeper = StrongPtr<Node>(new OtherLeaf);
            EXPECT_TRUE(!keeper);
            EXPECT_TRUE(keeper.valid());
            EXPECT_EQ(keeper.strong_count(), 1);
            // The OtherLeaf had keeper as its only holder, so it is destroyed by this assignment.
            // That it does not leak shows in the counter check at the end.
            keeper.assignStrong(n1); // and lets it go when it takes the right type
            EXPECT_FALSE(!keeper);
            EXPECT_EQ(keeper.rawptr(), static_cast<Leaf*>(n1.rawptr()));
        }

        // Assigning an empty holder releases and calls no check.
        rec.refConstructed.clear();
        same = StrongPtr<Node>();
        EXPECT_TRUE(same.isEmpty());
        EXPECT_TRUE(rec.refConstructed.empty());
        EXPECT_EQ(n1.strong_count(), 1);

        // Assignment from an object's reference base.
        StrongPtr<Plain> plain;
        auto* obj = new Plain(3);
        plain = obj;
        EXPECT_EQ(plain.strong_count(), 1);
        EXPECT_EQ(plain.weak_count(), 2);
        // Source and target share a block, so the counts must stay put. Releasing first and taking
        // afterwards would pass through 0 and destroy the object.
        plain.assignStrong(plain.rawptr()); // same block
        EXPECT_EQ(plain.strong_count(), 1);

        // Strong from weak, and weak assignment.
        WeakPtrImpl<Node> w(n1);
        StrongPtr<Leaf> fromWeak(w);
        EXPECT_EQ(n1.strong_count(), 2);
        WeakPtrImpl<Node> w2;
        w2.assignWeak(n2);
        EXPECT_EQ(w2.rawptr(), n2.rawptr());
        EXPECT_EQ(rec.refConstructed.back(), static_cast<void*>(n2.rawptr()));
        // The object's own hold, the strong holders n2, wrong and leaf, and the weak holder w2: 1
        // + 3 + 1 = 5.
        EXPECT_EQ(n2.weak_count(), 5);
    }
    base.expectUnchanged();
}

TEST(Holders, AssignmentFromSourceOwnedByOldObject)
{
    CounterBaseline base;
    std::vector<std::string> log;
    {
        StrongPtr<Node> p(new Node(&log, "head"));
        p->child = StrongPtr<Node>(new Node(&log, "next"));
        p->child->child = StrongPtr<Node>(new Node(&log, "tail"));
        // The right-hand side is a member of the object that p is about to release. The assignment
        // must take its count on the new object before it lets the old one go, and must not read
        // the source afterwards, because head's destruction destroys it.
        p = p->child; // the old head owns the source
        EXPECT_EQ(p->name, "next");
        p = p->child;
        EXPECT_EQ(p->name, "tail");
        EXPECT_EQ(p.strong_count(), 1);
    }
    // Three nodes with two entries each, one from the last rites and one from the destructor.
    EXPECT_EQ(log.size(), 6u);
    base.expectUnchanged();
}

TEST(Holders, SelfCopyIsReportedAndLeftEmpty)
{
    Recorder rec;
    CounterBaseline base;
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Winit-self"
        StrongPtr<Node> p(p);
        WeakPtrImpl<Plain> w(w);
#pragma GCC diagnostic pop
        EXPECT_TRUE(p.isEmpty());
        EXPECT_TRUE(w.isEmpty());
        EXPECT_EQ(rec.selfConstructions, 2);
    }
    base.expectUnchanged();
}

TEST(Holders, NullReferenceBases)
{
    CounterBaseline base;
    // NotNullPtr selects the constructor that refuses null with an exception. Without that tag, as
    // in the next two lines, a null reference base simply gives an empty holder.
    EXPECT_THROW((WeakPtrImpl<Plain>(nullptr, NotNullPtr())), MemoryException);
    WeakPtrImpl<Plain> w(static_cast<const ReferenceBase<Plain>*>(nullptr));
    StrongPtr<Plain> s(static_cast<const ReferenceBase<Plain>*>(nullptr));
    EXPECT_TRUE(w.isEmpty());
    EXPECT_TRUE(s.isEmpty());
    using PlainCore = DynPtr<Plain, Plain>;
    EXPECT_EQ(&PlainCore::getNullPtr(), &PlainCore::getNullPtr());
    EXPECT_TRUE(PlainCore::getNullPtr().isEmpty());
    // The object fails inside its own constructor, so Ref never gets anything to hold, and the
    // exception has to pass through it to the caller.
    EXPECT_THROW(Ref<Throwing>(), std::runtime_error);
    base.expectUnchanged();
}

TEST(Holders, EmptyAndStaleOperationTable)
{
    Recorder rec;
    CounterBaseline base;
    StrongPtr<Node> empty;
    // On an empty holder all of these must do nothing. Speak still reports, in the short form, as
    // there are no counts or object to show.
    empty.ref();
    empty.unref();
    empty.force_destroy();
    empty.suicide();
    empty.wunref();
    EXPECT_EQ(empty.rawptr(), nullptr);
    EXPECT_FALSE(empty.valid());
    empty.Speak("text", "");
    EXPECT_EQ(rec.printShort, 1);
    EXPECT_FALSE(rec.lastShortHadBlock);

    StrongPtr<Node> stale;
    {
        StrongPtr<Node> owner(new Node);
        stale = owner;
        // Destroys the object although owner and stale both hold it strongly. Afterwards stale has
        // a block with count -1, and the calls below must leave that count alone instead of
        // counting up from it or destroying a second time.
        owner.force_destroy();
        EXPECT_EQ(owner.strong_count(), -1);
    }
    stale.ref();
    stale.unref();
    stale.force_destroy();
    stale.suicide();
    EXPECT_EQ(stale.strong_count(), -1);
    stale.Speak("text", "");
    EXPECT_TRUE(rec.lastShortHadBlock);
    {
        StrongPtr<Node> live(new Node);
        live.Speak("TypedSlot(VObject*that, const string&name, const T&initialValue, int expertLevel", "");
        EXPECT_EQ(rec.printLong, 1);
    }
    // A stale source makes a stale target with one weak count; the check sees the dead object.
    rec.refConstructed.clear();
    StrongPtr<Node> target(new Node);
    // The target lets its live node go and joins the dead block, where stale and target make the
    // weak count of 2. Assignment runs the construction check even here and passes the marker
    // address along, so a recorder must not touch it.
    target = stale;
    EXPECT_EQ(target.weak_count(), 2);
    ASSERT_EQ(rec.refConstructed.size(), 1u);
    EXPECT_EQ(rec.refConstructed[0], static_cast<void*>(kDeadObject));
    target.reset();
    stale.reset();
    base.expectUnchanged();
    EXPECT_EQ(rec.critical, 0);
}

TEST(Holders, OmegaRefDestroysWhateverHoldsRemain)
{
    CounterBaseline base;
    StrongPtr<Plain> other;
    {
        OmegaRef<Plain> omega;
        // Two strong holds, omega's and other's. When omega goes out of scope the object dies
        // despite the second, and only other's weak count still keeps the block.
        other = omega;
        EXPECT_EQ(other.strong_count(), 2);
    }
    EXPECT_FALSE(other.valid());
    EXPECT_EQ(other.strong_count(), -1);
    EXPECT_EQ(other.weak_count(), 1);
    other.reset();
    base.expectUnchanged();
}

TEST(Holders, ForcedDestructionOfDyingObjectIsRefused)
{
    CounterBaseline base;
    std::vector<std::string> log;
    {
        StrongPtr<Node> p(new Node(&log, "d"));
        WeakPtrImpl<Node> w(p);
        p->onUnction = [&](Node*) { w.force_destroy(); };
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), "delete d"), 1);
    base.expectUnchanged();
}

struct ProbeLeaf;
struct Probe : ReferenceBase<Probe> {
    // Binds a typed holder while only the base is constructed: the cached pointer stays null.
    explicit Probe(WeakPtrImpl<ProbeLeaf, Probe>* early) : ReferenceBase<Probe>(this) { early->assignWeak(self); }
};
// While the Probe constructor runs, the object's dynamic type is still Probe, so a dynamic_cast to
// ProbeLeaf yields null at that point and succeeds later.
struct ProbeLeaf : Probe {
    using Probe::Probe;
};

TEST(Holders, InconsistentCachedPointerIsReported)
{
    Recorder rec;
    CounterBaseline base;
    {
        WeakPtrImpl<ProbeLeaf, Probe> early;
        StrongPtr<Probe, Probe> holder(new ProbeLeaf(&early));
        // cachedPtr() hands back the stored pointer, while rawptr() also compares it with a fresh
        // cast. That cast succeeds now that the object is complete, hence one report. The holder
        // late is bound after construction, caches the right pointer and adds no report.
        EXPECT_EQ(early.cachedPtr(), nullptr);
        EXPECT_EQ(early.rawptr(), nullptr); // the cached pointer is answered
        EXPECT_EQ(rec.inconsistent, 1);
        WeakPtrImpl<ProbeLeaf, Probe> late(holder);
        EXPECT_NE(late.rawptr(), nullptr);
        EXPECT_EQ(rec.inconsistent, 1);
    }
    base.expectUnchanged();
}

// The reports hand the speaker their values in a fixed order; a swapped pair would go unnoticed
// by counting them.
TEST(Holders, ReportsCarryTheirArgumentsInOrder)
{
    Recorder rec;
    CounterBaseline base;
    {
        StrongPtr<Leaf, Node> live(new Leaf);
        StrongPtr<Node> other(live);
        // Speak takes the text first and the detail second, whereas the recorder receives them the
        // other way round.
        live.Speak("text", "detail");
        ASSERT_EQ(rec.printLong, 1);
        EXPECT_EQ(rec.lastLong.detail, "detail");
        EXPECT_EQ(rec.lastLong.text, "text");
        EXPECT_EQ(*rec.lastLong.objectType, typeid(Leaf));
        // Held by live and other, so strong is 2; the object's own hold makes weak 3. The holder
        // is named by its DynPtr core type, not as StrongPtr.
        EXPECT_EQ(rec.lastLong.strong, 2);
        EXPECT_EQ(rec.lastLong.weak, 3);
        EXPECT_EQ(*rec.lastLong.holder, typeid(DynPtr<Leaf, Node>));
        EXPECT_EQ(rec.lastLong.block, static_cast<const void*>(live.getReferer()));
        EXPECT_EQ(rec.lastLong.object, static_cast<const void*>(other.rawptr()));

        StrongPtr<Leaf, Node> empty;
        empty.Speak("short text", "short detail");
        ASSERT_EQ(rec.printShort, 1);
        EXPECT_EQ(rec.lastShort.detail, "short detail");
        EXPECT_EQ(rec.lastShort.text, "short text");
        EXPECT_EQ(*rec.lastShort.holder, typeid(DynPtr<Leaf, Node>));
        EXPECT_FALSE(rec.lastShortHadBlock);

        WeakPtrImpl<ProbeLeaf, Probe> early;
        StrongPtr<Probe, Probe> holder(new ProbeLeaf(&early));
        EXPECT_EQ(early.rawptr(), nullptr);
        ASSERT_EQ(rec.inconsistent, 1);
        const auto& r = rec.lastInconsistent;
        EXPECT_EQ(*r.cachedType, typeid(void)); // a null cached pointer has no type to name
        EXPECT_EQ(*r.target, typeid(ProbeLeaf));
        EXPECT_EQ(*r.objectType, typeid(ProbeLeaf));
        // A repeated dynamic_cast gives the pointer the report should carry as the fresh one; the
        // null values below are what the early holder had cached.
        EXPECT_EQ(r.fresh, static_cast<const void*>(dynamic_cast<ProbeLeaf*>(holder.rawptr())));
        EXPECT_NE(r.fresh, nullptr);
        EXPECT_EQ(r.cached, nullptr);
        EXPECT_EQ(r.object, static_cast<const void*>(holder.rawptr()));
        EXPECT_EQ(r.cachedAgain, nullptr);
    }
    base.expectUnchanged();
}

TEST(DomainSteps, CacheableDeferredConstructionAndPreDestructor)
{
    Recorder rec;
    CounterBaseline base;
    CountingCache* raw = new CountingCache;
    WeakPtrImpl<Cacheable, Cacheable> watch(raw);
    // Shows the order of death for this domain: first the block is marked dead and given the
    // marker, then this step runs, and only then is the object deleted. That is why raw may still
    // be read here through a plain pointer.
    rec.onPreDestructor = [&](const void*) {
        EXPECT_EQ(watch.strong_count(), -1);
        EXPECT_EQ(watch.getReferer()->obj(), reinterpret_cast<Cacheable*>(std::uintptr_t(0x1234)));
        EXPECT_EQ(raw->deferred, 1); // still the object: deletion comes after
    };
    {
        StrongPtr<Cacheable, Cacheable> a(raw);
        EXPECT_EQ(raw->deferred, 1);
        // The step belongs to the first strong count of an object. A second holder, even one of
        // another type, finds the count above 0 and leaves deferred at 1.
        StrongPtr<CountingCache, Cacheable> b(a);
        EXPECT_EQ(raw->deferred, 1);
        EXPECT_TRUE(rec.preDestructed.empty());
    }
    ASSERT_EQ(rec.preDestructed.size(), 1u);
    EXPECT_EQ(rec.preDestructed[0], static_cast<const void*>(static_cast<Cacheable*>(raw)));
    watch.wunref();
    base.expectUnchanged();
}

TEST(DomainSteps, FailingDeferredConstructionGivesCountsBack)
{
    CounterBaseline base;
    auto* raw = new CountingCache;
    raw->fail = true;
    // The destructor of a holder whose constructor throws does not run, so the constructor must
    // return the counts itself. Strong 0 and weak 1 are those of a fresh object, which makes the
    // direct delete below legitimate.
    EXPECT_THROW((StrongPtr<Cacheable, Cacheable>(raw)), std::runtime_error);
    EXPECT_EQ(raw->self.strong_count(), 0);
    EXPECT_EQ(raw->self.weak_count(), 1);
    delete raw; // nobody holds it
    base.expectUnchanged();
}

// Every way of giving an object its first strong count, when the domain step throws: the exception
// reaches the caller, the object is left as unheld as before, and a holder being assigned keeps
// the object it had.
TEST(DomainSteps, FailingFirstStrongStepLeavesEveryHolderAsBefore)
{
    using CacheRef = StrongPtr<Cacheable, Cacheable>;
    // An attempt gets an unheld object whose step will fail and a holder that already owns another
    // object. Cases that build a new holder ignore the second argument.
    struct Case {
        const char* what;
        std::function<void(CountingCache*, CacheRef& assigned)> attempt;
    };
    const std::vector<Case> cases = {
        {"holder from the reference base", [](CountingCache* c, CacheRef&) { CacheRef s(c); }},
        {"typed holder from the reference base",
         [](CountingCache* c, CacheRef&) { StrongPtr<CountingCache, Cacheable> s(c); }},
        {"strong from weak",
         [](CountingCache* c, CacheRef&) {
             // The local weak holder is unwound by the exception as well, so the weak count has to
             // be back at 1 after this case too.
             WeakPtrImpl<Cacheable, Cacheable> w(c);
             StrongPtr<CountingCache, Cacheable> s(w);
         }},
        {"assignment from a holder of the domain",
         [](CountingCache* c, CacheRef& assigned) {
             WeakPtrImpl<CountingCache, Cacheable> w(c);
             assigned = w;
         }},
        {"assignment from the object", [](CountingCache* c, CacheRef& assigned) { assigned = c; }},
        {"assignStrong from the object", [](CountingCache* c, CacheRef& assigned) { assigned.assignStrong(c); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Recorder rec;
        CounterBaseline base;
        {
            CacheRef assigned(new CountingCache);
            Cacheable* before = assigned.rawptr();
            auto* raw = new CountingCache;
            raw->fail = true;
            // Filling assigned may already have recorded a check, so the list is emptied to show
            // that the failing attempt makes none.
            rec.refConstructed.clear();
            EXPECT_THROW(test.attempt(raw, assigned), std::runtime_error);
            EXPECT_EQ(raw->deferred, 1);
            EXPECT_EQ(raw->self.strong_count(), 0);
            EXPECT_EQ(raw->self.weak_count(), 1);
            // The old object is still held with strong 1 and weak 2, so the assignment must run
            // the step on the new object before it releases the old one.
            EXPECT_EQ(assigned.rawptr(), before);
            EXPECT_EQ(assigned.strong_count(), 1);
            EXPECT_EQ(assigned.weak_count(), 2);
            EXPECT_TRUE(rec.refConstructed.empty());

            // Nothing was half taken: a later first strong count runs the step again.
            raw->fail = false;
            // Now assigned drops its earlier object and becomes the owner of raw, so raw needs no
            // delete. The step counts 2: one failed run and one that succeeded.
            assigned = raw;
            EXPECT_EQ(raw->deferred, 2);
            EXPECT_EQ(raw->self.strong_count(), 1);
        }
        base.expectUnchanged();
        EXPECT_EQ(rec.critical, 0);
    }

    // Holders that create their object delete it again.
    CounterBaseline base;
    // The object is created inside the holder and its address never reaches the caller, so if the
    // step throws nobody but the holder could delete it.
    EXPECT_THROW(Ref<Unfinishable>(), std::runtime_error);
    EXPECT_THROW(OmegaRef<Unfinishable>(), std::runtime_error);
    base.expectUnchanged();
}

TEST(DomainSteps, CreatureAndBundleContainerStepsRunOnce)
{
    Recorder rec;
    CounterBaseline base;
    {
        StrongPtr<Creature, Creature> c(new Creature);
        StrongPtr<Creature, Creature> c2(c);
        EXPECT_EQ(c->enableCachingCalls(), 1u);
        EXPECT_FALSE(c->cachingEnabled());

        auto* bundle = new BundleLike;
        using Container = Fiber::Ownable<Fiber::Slice>::Container;
        // One holder of the derived class and one of the domain's own class share the object, so
        // the step must depend on the object's count and not on the type of the holder.
        StrongPtr<BundleLike, Container> b1(bundle);
        StrongPtr<Container, Container> b2(b1);
        EXPECT_EQ(bundle->initialised, 1);
        EXPECT_EQ(rec.deferredInit.size(), 1u);

        // Domains without a step: nothing is called.
        StrongPtr<Plain> plain(new Plain);
        EXPECT_EQ(rec.deferredInit.size(), 1u);
    }
    base.expectUnchanged();
}

TEST(Holders, ConcurrentCopyAndReleaseEndsBalanced)
{
    CounterBaseline base;
    {
        constexpr int kThreads = 8;
        constexpr int kRounds = 20000;
        std::vector<StrongPtr<Node>> shared;
        for (int i = 0; i < 16; ++i)
            shared.emplace_back(new Leaf);
        // Holds the threads back until all have been started, so that their loops overlap instead
        // of running one after the other.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < kRounds; ++i) {
                    // The start offset t makes neighbouring threads walk the same 16 objects one
                    // step apart. The vector itself is only read, so the counts are the only thing
                    // the threads contend for.
                    const auto& src = shared[(i + t) % shared.size()];
                    StrongPtr<Node> s(src);
                    WeakPtrImpl<Leaf> w(s);
                    StrongPtr<Leaf> back(w);
                    // Adds objects private to the thread that are created and destroyed amid the
                    // copying: rounds 0, 64, 128 and so on, 313 times per thread.
                    if (i % 64 == 0) {
                        StrongPtr<Node> fresh(new OtherLeaf);
                        StrongPtr<Node> copy(fresh);
                    }
                }
            });
        }
        go = true;
        for (auto& th : threads)
            th.join();
        for (auto& s : shared) {
            // All temporary holds are gone: one strong holder in the vector, and weak 2 with the
            // object's own hold. A lost or doubled update in any thread would leave a different
            // number.
            EXPECT_EQ(s.strong_count(), 1);
            EXPECT_EQ(s.weak_count(), 2);
        }
    }
    base.expectUnchanged();
}

// Threads that hold the last strong and weak holders of an object release them at the same moment:
// the object dies once, every block is freed once, and no holder reads a block after letting go.
TEST(Holders, ConcurrentReleaseOfTheLastHolders)
{
    struct Counted : ReferenceBase<Counted> {
        explicit Counted(std::atomic<int>* deaths) : ReferenceBase<Counted>(this), deaths(deaths) {}
        ~Counted() override { deaths->fetch_add(1); }
        std::atomic<int>* deaths;
    };
    CounterBaseline base;
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    std::atomic<int> deaths{0};
    // The optional lets a thread end a holder's life at a chosen moment. Slot t belongs to thread
    // t from the start of a round until it has counted itself in done, and to the main thread
    // otherwise.
    std::vector<std::optional<StrongPtr<Counted>>> strong(kThreads);
    std::vector<std::optional<WeakPtrImpl<Counted>>> weak(kThreads);
    std::atomic<int> round{-1}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                while (round.load() < r)
                    std::this_thread::yield();
                // Odd threads give up the weak holder first, even ones the strong holder, so the
                // last release of a block can come from either kind. For odd threads the later
                // weak reset finds an empty optional and does nothing.
                if (t % 2)
                    weak[t].reset();
                strong[t].reset();
                weak[t].reset();
                done.fetch_add(1);
            }
        });
    }
    for (int r = 0; r < kRounds; ++r) {
        {
            // Lives only while the slots are filled. It has to be gone before the round starts, so
            // that the threads own the last holders: 4 strong and 4 weak ones per object.
            StrongPtr<Counted> fresh(new Counted(&deaths));
            for (int t = 0; t < kThreads; ++t) {
                strong[t].emplace(fresh);
                weak[t].emplace(fresh);
            }
        }
        // Publishes the filled slots: the atomic store makes them visible to threads that read the
        // new round. The main thread then waits until done reaches 4 * (r + 1), 4 after round 0
        // and 8 after round 1, before it writes to the slots again.
        round.store(r);
        while (done.load() < kThreads * (r + 1))
            std::this_thread::yield();
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(deaths.load(), kRounds);
    base.expectUnchanged();
}

// Each module counts the serial numbers of a domain for itself, and unloading a module really
// runs its destructors: a destroy-at-unload holder there kills its object although the program
// still holds it strongly.
TEST(ModuleBoundaries, SerialsPerModuleAndDestructionAtUnload)
{
    CounterBaseline base;
    {
        // Takes a serial number in the program before the module is used. The module still starts
        // at 1, and its two objects do not move the program's count, so after follows directly on
        // before.
        ModuleThing before;
        void* module = dlopen(QTARN_REFERENCE_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto serials = reinterpret_cast<ModuleSerialsFn>(dlsym(module, "referenceModuleSerials"));
        auto heldObject = reinterpret_cast<ModuleHeldObjectFn>(dlsym(module, "referenceModuleHeldObject"));
        ASSERT_NE(serials, nullptr);
        ASSERT_NE(heldObject, nullptr);

        int32_t first = 0, second = 0;
        serials(&first, &second);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 2);
        ModuleThing after;
        EXPECT_EQ(after.getObjectCountID(), before.getObjectCountID() + 1);

        StrongPtr<ModuleThing> held;
        // The module's kept object is a function-local static, created by this first call. Its
        // holder and held make strong 2, and the object's own hold makes weak 3.
        heldObject(&held);
        ASSERT_TRUE(held.valid());
        EXPECT_EQ(held.strong_count(), 2);
        EXPECT_EQ(held.weak_count(), 3);

        EXPECT_EQ(dlclose(module), 0);
        // With RTLD_NOLOAD dlopen gives a handle only if the module is still in memory, so null
        // proves that it was unloaded. A handle would count as another reference to the module,
        // hence the dlclose below.
        void* still = dlopen(QTARN_REFERENCE_MODULE, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr) << "the module stayed loaded";
        if (still)
            dlclose(still);
        // Unloading ran the destructor of the module's static holder, which destroyed the object
        // over held's strong count. What remains is the dead block, kept by held's single weak
        // count until the scope ends.
        EXPECT_FALSE(held.valid());
        EXPECT_EQ(held.strong_count(), -1);
        EXPECT_EQ(held.weak_count(), 1);
    }
    base.expectUnchanged();
}
