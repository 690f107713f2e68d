/*
 * Answers what is known of a fragment's data, and loads them from a source when none are held.
 * Type and size queries, including those through createInterface, look at the held data first and
 * in ArrayCreator fall back to the source, so no query triggers a load. Loading and replacing data
 * share one mutex, while the change count decides whether the source still stands for the data.
 */
#include <Ackra/CreativeArrayBase.hpp>
#include <Ackra/FiberTypeBase.hpp>
#include <Ackra/MemArrayProperties.hpp>
#include <Ackra/MemBase.hpp>

namespace Fiber {

CreativeArrayBase::CreativeArrayBase() = default;
CreativeArrayBase::~CreativeArrayBase() = default;

CreativeArrayBase::data_ref_t CreativeArrayBase::get() const
{
    return data_ref_t();
}
CreativeArrayBase::data_ref_t CreativeArrayBase::produce()
{
    return data_ref_t();
}

void CreativeArrayBase::touch()
{
    touched_.fetch_add(1, std::memory_order_acq_rel);
}

const FiberTypeBase* CreativeArrayBase::knownFiberType() const
{
    const data_ref_t data = get();
    return data.valid() && data.getPtrValue() ? &data->getFiberType() : nullptr;
}

bool CreativeArrayBase::knownSize(DynamicSize& size) const
{
    const data_ref_t data = get();
    if (!data.valid() || !data.getPtrValue())
        return false;
    size = data->getSize();
    return true;
}

Kelbo::StrongPtr<Kelbo::InterfaceBase, Kelbo::InterfaceBase>
CreativeArrayBase::createInterface(const std::type_info& domain) const
{
    using Ref = Kelbo::StrongPtr<Kelbo::InterfaceBase, Kelbo::InterfaceBase>;
    if (domain == typeid(MemArrayProperties)) {
        const FiberTypeBase* type = knownFiberType();
        if (!type)
            return Ref();
        DynamicSize size;
        // A known type with an unknown size still gets an answer, with rank 0.
        const int rank = knownSize(size) ? size.rank() : 0;
        return Ref(new MemArrayProperties(*type, rank));
    }
    if (domain == typeid(SizeInterface)) {
        DynamicSize size;
        if (!knownSize(size))
            return Ref();
        return Ref(new SizeInterface(size));
    }
    return Ref();
}

ArraySource::~ArraySource() = default;

ArrayCreator::ArrayCreator(const data_ref_t& data)
{
    // The change count stays 0 here, yet unchangedSinceSaved() is false until markSaved(), as
    // saved_ starts at the largest 64-bit value.
    hold(data);
}

ArrayCreator::ArrayCreator(std::shared_ptr<const ArraySource> source) : source_(std::move(source)) {}

ArrayCreator::~ArrayCreator() = default;

ArrayCreator::data_ref_t ArrayCreator::produce()
{
    std::lock_guard<std::mutex> lock(produceMutex_);
    // A caller that waited for the lock finds here what the first one loaded.
    data_ref_t held = get();
    if (held.valid() && held.getPtrValue())
        return held;
    if (!source_)
        return data_ref_t();
    data_ref_t loaded = source_->load();
    // Holding without touch() keeps the count at 0, so loaded data remain reproducible. A failed
    // load is not held, and the next call tries again.
    if (loaded.valid() && loaded.getPtrValue())
        hold(loaded);
    return loaded;
}

bool ArrayCreator::isReproducible() const
{
    return unchangedSource() != nullptr;
}

void ArrayCreator::setData(const data_ref_t& data)
{
    // Declared outside the locked block so that the old data's reference is dropped after the
    // mutex is released.
    data_ref_t previous;
    {
        std::lock_guard<std::mutex> lock(produceMutex_);
        previous = hold(data);
        touch();
    }
}

// Takes no lock: the file writer asks while it holds the file, and a producing creator holds its
// lock while it waits for the file. The source never changes once the creator is made.
std::shared_ptr<const ArraySource> ArrayCreator::unchangedSource() const
{
    // The count only rises: after one setData() it is 1, and markSaved() does not bring the source
    // back.
    return dataChanges() == 0 ? source_ : nullptr;
}

const FiberTypeBase* ArrayCreator::knownFiberType() const
{
    if (const FiberTypeBase* held = CreativeArrayBase::knownFiberType())
        return held;
    std::lock_guard<std::mutex> lock(produceMutex_);
    return source_ ? source_->fiberType() : nullptr;
}

bool ArrayCreator::knownSize(DynamicSize& size) const
{
    if (CreativeArrayBase::knownSize(size))
        return true;
    std::lock_guard<std::mutex> lock(produceMutex_);
    return source_ && source_->size(size);
}

} // namespace Fiber
