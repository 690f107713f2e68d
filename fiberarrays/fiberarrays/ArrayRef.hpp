#pragma once
// A handle on a new one-dimensional array: the array itself, its element view for indexing, and
// the element vector of its chunk for reading and writing all elements at once. The handle keeps
// the array (and so its chunk) alive; copies share the array, and both pointers stay valid as long
// as any copy lives. The chunk is never resized through the handle, so the view stays in step.
#include <fiberarrays/MemArray.hpp>
#include <objectmodel/Chunk.hpp>
#include <Kelbo/Diagnostics.hpp>

#include <cstdint>
#include <vector>

namespace Fiber {

template <class T, int N> class ArrayRef;

template <class T> class ArrayRef<T, 1> {
public:
    using array_type = MemArray<1, T>;
    using array_ref = Kelbo::StrongPtr<array_type, typename array_type::reference_domain_t>;
    using vector_type = std::vector<T>;

    // A new array of size elements as value-initialisation leaves them, made with the given
    // creator (may be empty). Throws Kelbo::MemoryException when no array comes about, and what
    // the array's allocation throws.
    explicit ArrayRef(const MultiIndex<1>& size, const CreatorLink& creator = CreatorLink())
        : array_(static_cast<const Kelbo::ReferenceBase<typename array_type::reference_domain_t>*>(
              new array_type(size, creator)))
    {
        if (!array_)
            throw Kelbo::MemoryException();
        view_ = &array_.getPtrValue()->view();
        auto* chunk = dynamic_cast<Kelbo::Chunk<T>*>(array_->myChunk().getPtrValue());
        if (!chunk)
            throw Kelbo::MemoryException();
        vector_ = &chunk->base_vector();
    }

    const array_ref& getArray() const noexcept { return array_; }
    MultiArray<1, T>& view() const noexcept { return *view_; }
    vector_type& elements() const noexcept { return *vector_; }

    uint64_t size() const noexcept { return view_->Size()[0]; }
    // Element i, in place; i is not checked.
    T& operator[](uint64_t i) const noexcept { return (*vector_)[i]; }

private:
    array_ref array_;
    MultiArray<1, T>* view_ = nullptr;
    vector_type* vector_ = nullptr;
};

} // namespace Fiber
