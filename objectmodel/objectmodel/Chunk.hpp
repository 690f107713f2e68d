#pragma once
// Typed chunks: counted objects that are a std::vector of their elements.
//
// Kelbo::Chunk<T> derives from Kelbo::TypedChunk<T> and std::vector<T>. The typed levels follow the
// element type's chain (Kelbo::ChunkParent) down to its root type B, where Kelbo::TypedChunkBase<B>
// joins Kelbo::ChunkBase; so code that knows only a base of the element type can still find the
// chunk by a run-time cast, and anyone can make a new chunk of a chunk's dynamic element type.
#include <Kelbo/ChunkBase.hpp>

#include <cstdint>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace Kelbo {

template <class T> class Chunk;
template <class T> class TypedChunk;

// The root type of T's chain: the first type without a parent.
template <class T, class P = typename ChunkParent<T>::type> struct ChunkRoot {
    using type = typename ChunkRoot<P>::type;
};
template <class T> struct ChunkRoot<T, void> {
    using type = T;
};

// The abstract chunk of root type B.
template <class B> class TypedChunkBase : public ChunkBase {
public:
    using base_type = B;

    const std::type_info& getBaseType() const override { return typeid(B); }

    // Through the virtual newChunk, so the new chunk has the dynamic element type of this one.
    StrongPtr<ChunkBase, ChunkBase> createNewChunk(unsigned long long n, bool reserveOnly) const override
    {
        return StrongPtr<ChunkBase, ChunkBase>(newChunk(n, reserveOnly));
    }

    // A new chunk of the same element type; this chunk only chooses the type.
    virtual StrongPtr<TypedChunkBase<B>, ChunkBase> newChunk(unsigned long long n, bool reserveOnly) const = 0;
};

namespace detail {
template <class T, class P = typename ChunkParent<T>::type> struct TypedChunkParent {
    using type = TypedChunk<P>;
};
template <class T> struct TypedChunkParent<T, void> {
    using type = TypedChunkBase<T>;
};
} // namespace detail

// One abstract level of the chain; adds nothing.
template <class T> class TypedChunk : public detail::TypedChunkParent<T>::type {
public:
    using element_type = T;
};

// Tag of the constructor that fills a chunk with copies of one value.
struct ChunkFill_t {
    explicit ChunkFill_t() = default;
};
inline constexpr ChunkFill_t ChunkFill{};

template <class T> class Chunk : public TypedChunk<T>, public std::vector<T> {
public:
    using element_type = T;
    using root_type = typename ChunkRoot<T>::type;
    using vector_type = std::vector<T>;

    // n elements as T's value-initialisation leaves them (numbers zero; geometry types whose
    // default constructor sets nothing stay unset), or, with reserveOnly, no element and room for n.
    // Storage for n elements is one allocation of exactly n.
    Chunk(unsigned long long n, bool reserveOnly) : TypedChunk<T>(), vector_type(reserveOnly ? 0 : checkedCount(n))
    {
        if (reserveOnly)
            this->reserve(n); // beyond max_size(): std::length_error "vector::reserve"
        account();
    }

    // A copy of v's elements, with room for exactly that many.
    explicit Chunk(const vector_type& v) : TypedChunk<T>(), vector_type(v) { account(); }

    // n copies of value.
    Chunk(ChunkFill_t, unsigned long long n, const T& value) : TypedChunk<T>(), vector_type(checkedCount(n), value)
    {
        account();
    }

    // Takes off what the chunk holds now, which differs from what it added when the vector was
    // resized in between.
    ~Chunk() override { ChunkBase::TotalMemsize.fetch_sub(bytes(), std::memory_order_relaxed); }

    unsigned long long elements() const override { return this->size(); }

    int element_size() const override { return int(sizeof(T)); }

    // Packed bits have no element address.
    const void* const_data_ptr() const override
    {
        if constexpr (std::is_same<T, bool>::value)
            return nullptr;
        else
            return vector_type::data();
    }
    void* data_ptr() override
    {
        if constexpr (std::is_same<T, bool>::value)
            return nullptr;
        else
            return vector_type::data();
    }

    const std::type_info& getType() const override { return typeid(T); }

    virtual vector_type& base_vector() { return *this; }
    virtual const vector_type& base_vector() const { return *this; }

    StrongPtr<TypedChunkBase<root_type>, ChunkBase> newChunk(unsigned long long n, bool reserveOnly) const override
    {
        return StrongPtr<TypedChunkBase<root_type>, ChunkBase>(new Chunk<T>(n, reserveOnly));
    }

    // The largest element count of a chunk of T.
    static unsigned long long maxElements() noexcept { return vector_type().max_size(); }

private:
    // A count beyond what the vector can hold fails like an exhausted allocation, before any.
    static unsigned long long checkedCount(unsigned long long n)
    {
        if (n > maxElements())
            throw std::bad_alloc();
        return n;
    }

    int64_t bytes() const noexcept { return int64_t(this->size()) * int64_t(sizeof(T)); }

    void account() noexcept { ChunkBase::TotalMemsize.fetch_add(bytes(), std::memory_order_relaxed); }
};

// Builds a chunk in place: holds the only strong reference to a new chunk and its element vector.
template <class T> class MemVector {
public:
    using chunk_type = Chunk<T>;
    using vector_type = std::vector<T>;

    MemVector(unsigned long long n, bool reserveOnly)
        : chunk_(static_cast<const ReferenceBase<ChunkBase>*>(new Chunk<T>(n, reserveOnly))),
          vector_(&chunk_.getPtrValue()->base_vector())
    {
    }

    vector_type& operator*() const noexcept { return *vector_; }
    vector_type* operator->() const noexcept { return vector_; }
    T& operator[](std::size_t i) const noexcept { return (*vector_)[i]; }

    const StrongPtr<Chunk<T>, ChunkBase>& getChunk() const noexcept { return chunk_; }

private:
    StrongPtr<Chunk<T>, ChunkBase> chunk_;
    vector_type* vector_;
};

} // namespace Kelbo
