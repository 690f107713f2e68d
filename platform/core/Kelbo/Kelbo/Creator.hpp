#pragma once
// Creators hand out data: what they hold, or what they produce on demand.
//
// CreatorBase<T> is the producing side; Creator<T, Base> adds the held data reference. Base is the
// creator class of the data kind (it derives from CreatorBase<T>), so a data model can put its own
// layer between the two.
#include <Kelbo/Cacheable.hpp>
#include <Kelbo/Interface.hpp>
#include <objectmodel/Reference.hpp>

#include <mutex>
#include <typeinfo>
#include <utility>

namespace Kelbo {

// The type a creator names (getType) while it holds no data at all.
struct NullPtr {};

template <class T> class CreatorBase : public Creature {
public:
    // Creators hand out cacheable data; T may still be incomplete where a creator class is declared.
    using data_ref_t = StrongPtr<T, Cacheable>;

    // What a creator carries in its interface container (when it is one) to be asked whether it
    // can make its data again, or to serve a request for them.
    class Producer : public Interface<Producer> {
    public:
        virtual bool reproducible() const { return false; }
        virtual bool request(data_ref_t& result) { return true; }
    };

    CreatorBase() = default;
    ~CreatorBase() override = default;

    // The data this creator holds now (possibly null).
    virtual data_ref_t get() const = 0;

    // Makes the data; null when none can be made. A creator that keeps what it makes answers the
    // same data to concurrent callers.
    virtual data_ref_t produce() = 0;

    // Whether produce() can make the data again after it has been let go: the producer's answer,
    // false without one.
    virtual bool isReproducible() const
    {
        const StrongPtr<Producer, InterfaceBase> producer = findProducer();
        return producer ? producer->reproducible() : false;
    }

    // Asks the producer to serve a request into `result`; false without one.
    virtual bool request(data_ref_t& result)
    {
        const StrongPtr<Producer, InterfaceBase> producer = findProducer();
        return producer ? producer->request(result) : false;
    }

    // The data, made if not there yet; null when none can be had. Held data is marked as used
    // unless flag is set; produced data is linked to this creator, whose caching follows flag.
    data_ref_t create(bool flag)
    {
        {
            data_ref_t held = get();
            if (held.valid() && held.getPtrValue()) {
                if (!flag)
                    held->markAsUsed();
                return held;
            }
        }
        data_ref_t produced = produce();
        if (!produced.valid() || !produced.getPtrValue())
            return data_ref_t();
        produced->setCreator(WeakPtrImpl<Creature, Creature>(static_cast<const ReferenceBase<Creature>*>(this)));
        enableCaching(flag);
        return produced;
    }

protected:
    StrongPtr<Producer, InterfaceBase> findProducer() const
    {
        return interface_cast<Producer>(dynamic_cast<const Intercube*>(this));
    }
};

template <class T, class Base> class Creator : public Base {
public:
    using data_ref_t = typename CreatorBase<T>::data_ref_t;

    template <class... Args> explicit Creator(Args&&... args) : Base(std::forward<Args>(args)...) {}
    ~Creator() override = default;

    // A strong copy of the held data reference.
    data_ref_t get() const override
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        return data;
    }

    // The held data as their cacheable base.
    virtual StrongPtr<Cacheable, Cacheable> getCacheable() const
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        return StrongPtr<Cacheable, Cacheable>(data);
    }

    // Whether the held data are alive.
    virtual bool hasData() const
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        return data.valid() && data.getPtrValue() != nullptr;
    }

    // The dynamic type of the held data; void when the held reference outlived its data, NullPtr
    // when nothing is held.
    virtual const std::type_info& getType() const
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        if (data.isEmpty())
            return typeid(NullPtr);
        if (data.strong_count() > 0)
            if (const Cacheable* object = data.getReferer()->obj())
                return typeid(*object);
        return typeid(void);
    }

    // Lets the held data go and answers it.
    data_ref_t take()
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        data_ref_t out = data;
        data.reset();
        return out;
    }

protected:
    // Replaces the held data; answers what was held before.
    data_ref_t hold(const data_ref_t& next)
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        data_ref_t previous = data;
        data = next;
        return previous;
    }

    mutable std::mutex dataMutex;
    data_ref_t data;
};

// A creator that may forget its data when asked to.
template <class T, class Base> class AlzheimerCreator : public Creator<T, Base> {
public:
    template <class... Args> explicit AlzheimerCreator(Args&&... args) : Creator<T, Base>(std::forward<Args>(args)...)
    {
    }
    ~AlzheimerCreator() override = default;

    // 1 when the data are alive and held elsewhere too (kept); 2 when they were let go, or when
    // there was nothing alive to let go.
    virtual int release()
    {
        typename Creator<T, Base>::data_ref_t gone;
        {
            std::lock_guard<std::mutex> lock(this->dataMutex);
            if (!this->data.valid() || !this->data.getPtrValue())
                return 2;
            if (this->data.strong_count() > 1)
                return 1;
            gone = this->data;
            this->data.reset();
        }
        return 2; // the data die with `gone`, outside the lock
    }
};

} // namespace Kelbo
