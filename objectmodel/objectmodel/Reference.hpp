#pragma once
// Counted objects and their strong and weak holders.
//
// The counts of an object live in a separately allocated block that survives the object for as
// long as any holder points at it, so a holder can always tell whether its object is alive, dying
// or gone without touching the object.
#include <Kelbo/Diagnostics.hpp>

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Kelbo {

template <class T> class ReferenceBase;
template <class T, class Base = typename T::reference_domain_t> class DynPtr;
template <class T, class Base = typename T::reference_domain_t> class WeakPtrImpl;
template <class T, class Base = typename T::reference_domain_t> class StrongPtr;

// Indexing a strong reference (ref[key]) forwards to the pointee type's specialisation, which the
// type's own library provides (a representation looks fields up by name this way).
template <class T> struct IndexAccess;

// Tag: a weak holder made with it refuses a null reference base.
struct NotNullPtr {};

// States carried by the strong count.
enum : int32_t {
    RefererDying = 0x35000000,
    RefererDead = -1,
};

// A count moved off the dying marker by holders taken or dropped during the last rites stays close
// to it; forced destruction refuses anything in this range so an object is never destroyed twice.
constexpr int32_t RefererDyingRange = 0x30000000;

// The reference block: two counts and the object, in this order.
template <class X> struct Referer {
    std::atomic<int32_t> strongCount{0};
    std::atomic<int32_t> weakCount{0};
    std::atomic<X*> object{nullptr};

    explicit Referer(X* that) noexcept : object(that) {}

    X* obj() const noexcept { return object.load(std::memory_order_acquire); }
    int32_t strong() const noexcept { return strongCount.load(std::memory_order_acquire); }
    int32_t weak() const noexcept { return weakCount.load(std::memory_order_acquire); }
    bool alive() const noexcept { return obj() != nullptr && strong() >= 0; }
};

// Extra steps of a reference domain: on an object's first strong count and before its deletion.
// Domains with steps specialise this template right after their class definition.
template <class Base> struct DomainSteps {
    static constexpr bool hasFirstStrong = false;
    static void onFirstStrong(Base*) {}
    static void beforeDelete(Base*) {}
};

namespace detail {

inline void* dyingAddress() noexcept
{
    return reinterpret_cast<void*>(std::uintptr_t(0x1234));
}

template <class Base> struct BlockOps {
    using R = Referer<Base>;

    static void takeWeak(R* r) noexcept
    {
        if (r)
            r->weakCount.fetch_add(1, std::memory_order_relaxed);
    }

    // Drops one weak count; frees the block with the last one. Returns true when it was freed.
    static bool dropWeak(R* r) noexcept
    {
        if (!r)
            return false;
        if (r->weakCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            RefererObjects.fetch_sub(1, std::memory_order_relaxed);
            delete r;
            return true;
        }
        return false;
    }

    // The last-rites sequence. Refused on an empty, dead or dying block.
    static void lastRites(R* r)
    {
        if (!r)
            return;
        const int32_t s = r->strong();
        if (s < 0 || s >= RefererDyingRange)
            return;
        Base* object = r->obj();
        if (!object)
            return;
        r->strongCount.store(RefererDying, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        object->extremeUnction();
        r->strongCount.store(RefererDead, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        r->object.store(reinterpret_cast<Base*>(dyingAddress()), std::memory_order_release);
        DomainSteps<Base>::beforeDelete(object);
        delete object;
    }

    // Takes a strong count unless the block is dead. A failing first-strong step gives the count back.
    static void ref(R* r)
    {
        if (!r || r->strong() < 0)
            return;
        const int32_t previous = r->strongCount.fetch_add(1, std::memory_order_acq_rel);
        if constexpr (DomainSteps<Base>::hasFirstStrong) {
            if (previous == 0) {
                if (Base* object = r->obj()) {
                    try {
                        DomainSteps<Base>::onFirstStrong(object);
                    } catch (...) {
                        r->strongCount.fetch_sub(1, std::memory_order_acq_rel);
                        throw;
                    }
                }
            }
        }
        (void)previous;
    }

    static void unref(R* r)
    {
        if (!r || r->strong() <= 0)
            return;
        if (r->strongCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            lastRites(r);
    }
};

} // namespace detail

// ---------------------------------------------------------------------------------------------
// Holder core of a reference domain: the block pointer alone.
template <class Base> class DynPtr<Base, Base> {
public:
    using referer_t = Referer<Base>;
    using element_type = Base;
    using domain_type = Base;

    DynPtr() noexcept = default;

    DynPtr(const DynPtr& src) noexcept
    {
        if (&src == this) {
            SpeakPtr::theSpeaker().SelfConstruction(typeid(DynPtr<Base, Base>), this, nullptr);
            return; // left empty: there is nothing to share
        }
        referer = src.referer;
    }

    DynPtr& operator=(const DynPtr&) = delete;

    ~DynPtr() { destructionCheck(typeid(DynPtr<Base, Base>)); }

    void ref() const { detail::BlockOps<Base>::ref(referer); }
    void unref() const { detail::BlockOps<Base>::unref(referer); }
    void wunref() noexcept
    {
        if (detail::BlockOps<Base>::dropWeak(referer))
            referer = nullptr;
    }
    void suicide() const { detail::BlockOps<Base>::lastRites(referer); }
    void force_destroy() const { detail::BlockOps<Base>::lastRites(referer); }

    bool valid() const noexcept { return referer && referer->alive(); }
    Base* rawptr() const noexcept
    {
        if (!referer)
            return nullptr;
        Base* object = referer->obj();
        return object && referer->strong() >= 0 ? object : nullptr;
    }
    Base* getPtrValue() const noexcept { return rawptr(); }
    Base* operator->() const noexcept { return rawptr(); }
    Base& operator*() const noexcept { return *rawptr(); }
    operator void*() const noexcept { return valid() ? static_cast<void*>(referer) : nullptr; }
    bool operator!() const noexcept { return !valid(); }

    static DynPtr<Base, Base>& getNullPtr()
    {
        static DynPtr<Base, Base> mynullptr;
        return mynullptr;
    }

    void assignReferer(const DynPtr<Base, Base>& src) noexcept { referer = src.referer; }

    void Speak(const char* text, const char* detail) const { speakAs(typeid(DynPtr<Base, Base>), text, detail); }

    // Inspection, for diagnostics and tests.
    referer_t* getReferer() const noexcept { return referer; }
    int32_t strong_count() const noexcept { return referer ? referer->strong() : 0; }
    int32_t weak_count() const noexcept { return referer ? referer->weak() : 0; }
    bool isEmpty() const noexcept { return referer == nullptr; }

    bool operator==(const DynPtr<Base, Base>& o) const noexcept { return referer == o.referer; }
    bool operator!=(const DynPtr<Base, Base>& o) const noexcept { return referer != o.referer; }

protected:
    template <class, class> friend class DynPtr;
    template <class, class> friend class WeakPtrImpl;
    template <class, class> friend class StrongPtr;
    template <class> friend class ReferenceBase;

    void bindTyped() noexcept {}
    void clearTyped() noexcept {}

    void speakAs(const std::type_info& holder, const char* text, const char* detail) const
    {
        SpeakPtr& speaker = SpeakPtr::theSpeaker();
        if (!referer) {
            speaker.printRS(detail, text, holder, false);
            return;
        }
        Base* object = referer->obj();
        if (!object || referer->strong() < 0) {
            speaker.printRS(detail, text, holder, true);
            return;
        }
        speaker.printRS(detail, text, typeid(*object), long(referer->strong()), long(referer->weak()), holder, referer,
                        object);
    }

    void destructionCheck(const std::type_info& holder) const noexcept
    {
        if (!referer)
            return;
        if (referer->strong() == 0 && referer->weak() == 0) {
            Base* object = referer->obj();
            const bool typed = referer->strong() > 0 && object;
            SpeakPtr::theSpeaker().CriticalWarning(holder, typed ? typeid(*object) : typeid(void), object, referer);
        }
    }

    // The release of a holder that owned a weak count. A block that survives it is no longer
    // ours: another thread may free it at once, so the holder forgets it before its destruction
    // check instead of reading it again.
    void releaseWeak() noexcept
    {
        detail::BlockOps<Base>::dropWeak(referer);
        referer = nullptr;
    }

    referer_t* referer = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Typed holder core: the block pointer plus the object cast to T, taken when the holder is bound.
template <class T, class Base> class DynPtr : public DynPtr<Base, Base> {
    using Core = DynPtr<Base, Base>;

public:
    using element_type = T;

    DynPtr() noexcept = default;

    DynPtr(const DynPtr& src) noexcept : Core()
    {
        if (&src == this) {
            SpeakPtr::theSpeaker().SelfConstruction(typeid(DynPtr<Base, Base>), this, nullptr);
            return;
        }
        this->referer = src.referer;
        typedPtr = src.typedPtr;
    }

    template <class Y> DynPtr(const DynPtr<Y, Base>& src) noexcept : Core()
    {
        this->referer = src.getReferer();
        bindTyped();
    }

    DynPtr& operator=(const DynPtr&) = delete;

    // The check names the holder's own type; the core then finds nothing left to check.
    ~DynPtr()
    {
        this->destructionCheck(typeid(DynPtr<T, Base>));
        this->referer = nullptr;
    }

    T* rawptr() const
    {
        if (!this->valid())
            return nullptr;
        Base* object = this->referer->obj();
        T* fresh = dynamic_cast<T*>(object);
        if (fresh != typedPtr) {
            // A null cached pointer has no dynamic type to name.
            SpeakPtr::theSpeaker().InconsistentDynPtr(typedPtr ? typeid(*typedPtr) : typeid(void), typeid(T),
                                                      typeid(*object), fresh, typedPtr, object, typedPtr);
        }
        return typedPtr;
    }
    T* getPtrValue() const { return rawptr(); }
    T* operator->() const { return rawptr(); }
    T& operator*() const { return *rawptr(); }

    operator void*() const noexcept { return this->valid() && typedPtr ? static_cast<void*>(this->referer) : nullptr; }
    bool operator!() const noexcept { return !this->valid() || !typedPtr; }

    void assignReferer(const Core& src) noexcept
    {
        this->referer = src.getReferer();
        bindTyped();
    }

    void Speak(const char* text, const char* detail) const { this->speakAs(typeid(DynPtr<T, Base>), text, detail); }

    T* cachedPtr() const noexcept { return typedPtr; }

protected:
    template <class, class> friend class DynPtr;
    template <class, class> friend class WeakPtrImpl;
    template <class, class> friend class StrongPtr;

    void bindTyped() noexcept { typedPtr = this->valid() ? dynamic_cast<T*>(this->referer->obj()) : nullptr; }
    void clearTyped() noexcept { typedPtr = nullptr; }

    T* typedPtr = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Counted objects. T is the reference domain; every class derived from it shares T's blocks.
template <class T> class ReferenceBase {
public:
    using reference_domain_t = T;

    explicit ReferenceBase(T* that)
    {
        auto* block = new Referer<T>(that);
        if (!that) {
            delete block;
            throw MemoryException();
        }
        self.referer = block;
        RefererObjects.fetch_add(1, std::memory_order_relaxed);
        block->weakCount.fetch_add(1, std::memory_order_relaxed);
        objectCountID = MaxObjectCountID.fetch_add(1, std::memory_order_relaxed);
        CheckRefcountedObjects.fetch_add(1, std::memory_order_relaxed);
        CheckConstruction(this, typeid(ReferenceBase<T>), typeid(T));
    }

    // Every counted object has a block of its own; copies are made by the derived classes.
    ReferenceBase(const ReferenceBase&) = delete;
    ReferenceBase& operator=(const ReferenceBase&) = delete;

    virtual void extremeUnction() {}

    virtual ~ReferenceBase()
    {
        if (auto* block = self.referer) {
            if (block->strong() >= 0) {
                block->strongCount.store(RefererDead, std::memory_order_relaxed);
                std::atomic_thread_fence(std::memory_order_seq_cst);
            }
        }
        CheckRefcountedObjects.fetch_sub(1, std::memory_order_relaxed);
        CheckRefExcludeObject(this);
        self.releaseWeak();
    }

    const DynPtr<T, T>& selfRef() const noexcept { return self; }
    int32_t getObjectCountID() const noexcept { return objectCountID; }

    DynPtr<T, T> self;
    int32_t objectCountID = 0;

    // Serial numbers per reference domain and per module.
    static std::atomic<int32_t> MaxObjectCountID;
};

template <class T> std::atomic<int32_t> ReferenceBase<T>::MaxObjectCountID{1};

// ---------------------------------------------------------------------------------------------
// Weak holder: one weak count; sees its object turn null when it dies.
template <class T, class Base> class WeakPtrImpl : public DynPtr<T, Base> {
    using Core = DynPtr<Base, Base>;
    using Ops = detail::BlockOps<Base>;

public:
    WeakPtrImpl() noexcept = default;
    WeakPtrImpl(std::nullptr_t) noexcept {}

    WeakPtrImpl(const ReferenceBase<Base>* rb) noexcept { bindFromBase(rb); }

    WeakPtrImpl(const ReferenceBase<Base>* rb, const NotNullPtr&)
    {
        if (!rb)
            throw MemoryException();
        bindFromBase(rb);
    }

    WeakPtrImpl(const WeakPtrImpl& src) noexcept : DynPtr<T, Base>(src) { Ops::takeWeak(this->referer); }

    template <class Y> WeakPtrImpl(const DynPtr<Y, Base>& src) noexcept
    {
        this->referer = src.getReferer();
        this->bindTyped();
        Ops::takeWeak(this->referer);
    }

    ~WeakPtrImpl() { this->releaseWeak(); }

    // Takes the new block before letting go of the old one, so a source owned by the old object
    // stays valid while it is read.
    WeakPtrImpl& assignWeak(const Core& src) noexcept
    {
        auto* next = src.getReferer();
        if (next == this->referer)
            return *this;
        Ops::takeWeak(next);
        auto* old = this->referer;
        this->referer = next;
        this->bindTyped();
        Ops::dropWeak(old);
        if (next)
            CheckRefConstruction(next->obj());
        return *this;
    }

    WeakPtrImpl& operator=(const WeakPtrImpl& src) noexcept { return assignWeak(src); }
    template <class Y> WeakPtrImpl& operator=(const DynPtr<Y, Base>& src) noexcept { return assignWeak(src); }

protected:
    void bindFromBase(const ReferenceBase<Base>* rb) noexcept
    {
        const Core& source = rb ? rb->self : Core::getNullPtr();
        if (&source == this) {
            SpeakPtr::theSpeaker().SelfConstruction(typeid(DynPtr<Base, Base>), this, nullptr);
            return;
        }
        this->referer = source.getReferer();
        this->bindTyped();
        Ops::takeWeak(this->referer);
    }
};

// ---------------------------------------------------------------------------------------------
// Strong holder: one strong and one weak count; keeps its object alive.
template <class T, class Base> class StrongPtr : public WeakPtrImpl<T, Base> {
    using Core = DynPtr<Base, Base>;
    using Weak = WeakPtrImpl<T, Base>;
    using Ops = detail::BlockOps<Base>;

public:
    StrongPtr() noexcept = default;
    StrongPtr(std::nullptr_t) noexcept {}

    // How an object gets its first strong count.
    StrongPtr(const ReferenceBase<Base>* rb) : Weak(rb) { refOrUndo(); }

    StrongPtr(const StrongPtr& src) : Weak(src) { refOrUndo(); }

    // Strong from any holder of the domain: another target type, or a weak holder.
    template <class Y> StrongPtr(const DynPtr<Y, Base>& src) : Weak(src) { refOrUndo(); }

    ~StrongPtr() { this->unref(); }

    template <class K, class X = T> auto operator[](const K& key) const
        -> decltype(IndexAccess<X>::lookup(std::declval<const StrongPtr&>(), key))
    {
        return IndexAccess<X>::lookup(*this, key);
    }

    StrongPtr& operator=(const StrongPtr& src) { return assignStrong(static_cast<const Core&>(src)); }
    StrongPtr& operator=(const Core& src) { return assignStrong(src); }
    template <class Y, std::enable_if_t<!std::is_same<Y, Base>::value, int> = 0>
    StrongPtr& operator=(const DynPtr<Y, Base>& src)
    {
        return assignStrong(static_cast<const Core&>(src));
    }
    StrongPtr& operator=(const ReferenceBase<Base>* rb) { return assignStrong(rb); }
    StrongPtr& operator=(std::nullptr_t) { return assignStrong(Core::getNullPtr()); }

    // The new object is taken before the old one is let go: a source owned by the old object
    // (p = p->child) stays valid while it is read.
    StrongPtr& assignStrong(const Core& src)
    {
        auto* next = src.getReferer();
        if (next == this->referer)
            return *this;
        Ops::takeWeak(next);
        try {
            Ops::ref(next);
        } catch (...) {
            Ops::dropWeak(next);
            throw;
        }
        auto* old = this->referer;
        this->referer = next;
        this->bindTyped();
        Ops::unref(old);
        Ops::dropWeak(old);
        if (next)
            CheckRefConstruction(next->obj());
        return *this;
    }

    StrongPtr& assignStrong(const ReferenceBase<Base>* rb)
    {
        if (!rb)
            return assignStrong(Core::getNullPtr());
        return assignStrong(rb->self);
    }

    void reset() { assignStrong(Core::getNullPtr()); }

private:
    // A failing first-strong step has given its strong count back; the weak count goes back when
    // the already constructed weak part is destroyed during unwinding.
    void refOrUndo() { this->ref(); }
};

// ---------------------------------------------------------------------------------------------
// Creates a counted object and holds it strongly.
template <class T> class Ref : public StrongPtr<T, typename T::reference_domain_t> {
    using Base = typename T::reference_domain_t;
    using Strong = StrongPtr<T, Base>;

    template <class A> using NotRef = std::enable_if_t<!std::is_base_of<Ref, std::decay_t<A>>::value, int>;

public:
    Ref() : Strong() { hold(new T()); }

    template <class A0, class... Args, NotRef<A0> = 0> explicit Ref(A0 a0, Args... args) : Strong()
    {
        hold(new T(std::move(a0), std::move(args)...));
    }

    Ref(const Ref& src) = default;
    Ref& operator=(const Ref& src) = default;

    T* operator->() const { return this->rawptr(); }

private:
    void hold(T* object)
    {
        const ReferenceBase<Base>* rb = object;
        if (!rb)
            throw MemoryException();
        this->referer = rb->self.getReferer();
        this->bindTyped();
        detail::BlockOps<Base>::takeWeak(this->referer);
        try {
            this->ref();
        } catch (...) {
            // Nobody holds it: give the counts back and delete it directly.
            this->wunref();
            this->referer = nullptr;
            this->clearTyped();
            delete object;
            throw;
        }
    }
};

// Creates a counted object and destroys it when the holder goes, whatever other holders remain.
template <class T> class OmegaRef : public Ref<T> {
public:
    OmegaRef() : Ref<T>() {}

    OmegaRef(const OmegaRef&) = delete;
    OmegaRef& operator=(const OmegaRef&) = delete;

    ~OmegaRef()
    {
        this->force_destroy();
        this->clearTyped();
    }
};

} // namespace Kelbo
