#pragma once
// Creators of arrays: the objects that hold or produce the data of one fragment of a field, with
// the fragment's named attributes.
#include <Kelbo/Attributes.hpp>
#include <Kelbo/Cacheable.hpp>
#include <Kelbo/Creator.hpp>
#include <Kelbo/Interface.hpp>
#include <qtarn/Export.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Fiber {

class MemBase;
class FiberTypeBase;
class DynamicSize;

// Interfaces of a creator (Kelbo::Intercube): Fiber::MemArrayProperties and Fiber::SizeInterface,
// answered from what the creator knows of its data, without producing them.
class QTARN_API CreativeArrayBase : public Kelbo::CreatorBase<MemBase>,
                                    public Kelbo::Intercube,
                                    public Kelbo::Attributes {
public:
    CreativeArrayBase();
    ~CreativeArrayBase() override;

    // A bare creator neither holds nor produces data.
    data_ref_t get() const override;
    data_ref_t produce() override;

    // Marks the data as changed, so that saving writes them.
    void touch();

    // Raised by touch() (and so by new data).
    uint64_t dataChanges() const noexcept { return touched_.load(std::memory_order_acquire); }
    // Raised by every change of data or attributes.
    uint64_t changes() const noexcept { return dataChanges() + attributeRevision(); }

    // The file layer's mark: changes() as they were when the creator was last read or written.
    void markSaved() noexcept { saved_.store(changes(), std::memory_order_release); }
    bool unchangedSinceSaved() const noexcept { return saved_.load(std::memory_order_acquire) == changes(); }

    // The element descriptor and the size of the data as far as known without producing them;
    // by default those of the held data. Null or false when unknown.
    virtual const FiberTypeBase* knownFiberType() const;
    virtual bool knownSize(DynamicSize& size) const;

    Kelbo::StrongPtr<Kelbo::InterfaceBase, Kelbo::InterfaceBase>
    createInterface(const std::type_info& domain) const override;

private:
    std::atomic<uint64_t> touched_{0};
    std::atomic<uint64_t> saved_{~uint64_t(0)};
};

// How an array names the creator it belongs to; empty for arrays of no creator.
using CreatorLink = Kelbo::WeakPtrImpl<CreativeArrayBase, Kelbo::Creature>;
using CreatorRef = Kelbo::StrongPtr<CreativeArrayBase, Kelbo::Creature>;

// Where a creator's data come from when it does not hold them, such as a dataset of a bundle file.
class QTARN_API ArraySource {
public:
    virtual ~ArraySource();
    // Reads the data; null after reporting the reason when they cannot be had.
    virtual Kelbo::StrongPtr<MemBase, Kelbo::Cacheable> load() const = 0;
    virtual const FiberTypeBase* fiberType() const = 0;
    virtual bool size(DynamicSize& size) const = 0;
};

// The creator of the data model: holds its data, or produces them once from its source and keeps
// them. Producing is serialised per creator, so concurrent callers get one array.
class QTARN_API ArrayCreator : public Kelbo::Creator<MemBase, CreativeArrayBase> {
public:
    using data_ref_t = Kelbo::Creator<MemBase, CreativeArrayBase>::data_ref_t;

    explicit ArrayCreator(const data_ref_t& data);
    explicit ArrayCreator(std::shared_ptr<const ArraySource> source);
    ~ArrayCreator() override;

    data_ref_t produce() override;
    bool isReproducible() const override;

    // New data for the fragment; counts as a change.
    void setData(const data_ref_t& data);

    // The source while the data still are what it holds (nothing set or touched since the creator
    // was made over it); null otherwise.
    std::shared_ptr<const ArraySource> unchangedSource() const;

    const FiberTypeBase* knownFiberType() const override;
    bool knownSize(DynamicSize& size) const override;

private:
    mutable std::mutex produceMutex_;
    const std::shared_ptr<const ArraySource> source_; // set once, read without the lock
};

} // namespace Fiber
