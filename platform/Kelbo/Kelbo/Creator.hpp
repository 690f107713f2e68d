#pragma once
// Creators hand out data: what they hold, or what they produce on demand.
//
// CreatorBase<T> is the producing side; Creator<T, Base> adds the held data reference. Base is the
// creator class of the data kind (it derives from CreatorBase<T>), so a data model can put its own
// layer between the two.
#include <Kelbo/Cacheable.hpp>
#include <Kelbo/Reference.hpp>

#include <mutex>
#include <typeinfo>
#include <utility>

namespace Kelbo {

template <class T> class CreatorBase : public Creature {
public:
    // Creators hand out cacheable data; T may still be incomplete where a creator class is declared.
    using data_ref_t = StrongPtr<T, Cacheable>;

    CreatorBase() = default;
    ~CreatorBase() override = default;

    // The data this creator holds now (possibly null).
    virtual data_ref_t get() const = 0;

    // Makes the data; null when none can be made. A creator that keeps what it makes answers the
    // same data to concurrent callers.
    virtual data_ref_t produce() = 0;

    // Whether produce() can make the data again after it has been let go.
    virtual bool isReproducible() const { return false; }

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

    bool hasData() const
    {
        std::lock_guard<std::mutex> lock(dataMutex);
        return data.valid() && data.getPtrValue() != nullptr;
    }

    const std::type_info& getType() const { return typeid(T); }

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

} // namespace Kelbo
