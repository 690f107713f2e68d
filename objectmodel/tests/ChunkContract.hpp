#pragma once
// What every chunk type must do, checked per element type from one row of expectations:
//   struct Row {
//       using T = ...;                  element type
//       using Root = ...;               root of its chain
//       using Chain = Levels<...>;      typed levels between T and the root (the root included)
//       using Foreign = ...;            a type whose typed level the chunk must not have
//       static constexpr int size = ...;
//       static void initial(const std::vector<T>&);  what n-element construction leaves
//   };
// The rows of the number and geometry types are here; each test adds the rows of its own types.
#include <Hoxel/PhysicalSpace.hpp>
#include <objectmodel/Chunk.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace ChunkContract {

template <class... L> struct Levels {
};

inline int64_t total()
{
    return Kelbo::ChunkBase::TotalMemsize.load();
}

template <class L> void expectLevel(Kelbo::ChunkBase* c)
{
    EXPECT_NE(dynamic_cast<Kelbo::TypedChunk<L>*>(c), nullptr) << typeid(L).name();
}

template <class... L> void expectLevels([[maybe_unused]] Kelbo::ChunkBase* c, Levels<L...>)
{
    (expectLevel<L>(c), ...);
}

template <class Row> void check()
{
    using T = typename Row::T;
    using Root = typename Row::Root;
    using Ref = Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>;
    constexpr bool bits = std::is_same<T, bool>::value;
    SCOPED_TRACE(typeid(T).name());

    const int64_t before = total();
    const int32_t blocks = Kelbo::RefererObjects.load();
    {
        Ref c(new Kelbo::Chunk<T>(3, false));
        ASSERT_TRUE(c.valid());
        EXPECT_EQ(c->elements(), 3u);
        EXPECT_EQ(c->element_size(), Row::size);
        EXPECT_EQ(total() - before, 3 * Row::size);
        EXPECT_EQ(c->getType(), typeid(T));
        EXPECT_EQ(c->getBaseType(), typeid(Root));
        EXPECT_EQ(c->data_ptr() != nullptr, !bits);
        EXPECT_EQ(c->const_data_ptr(), c->data_ptr());

        auto* typed = dynamic_cast<Kelbo::Chunk<T>*>(c.rawptr());
        ASSERT_NE(typed, nullptr);
        if (!bits) { // packed bits are stored in whole words
            EXPECT_EQ(typed->base_vector().capacity(), 3u);
        }
        Row::initial(typed->base_vector());

        // Every level of the chain is reachable by a run-time cast; a foreign level is not.
        expectLevels(c.rawptr(), typename Row::Chain{});
        EXPECT_NE(dynamic_cast<Kelbo::TypedChunk<T>*>(c.rawptr()), nullptr);
        EXPECT_NE(dynamic_cast<Kelbo::TypedChunkBase<Root>*>(c.rawptr()), nullptr);
        EXPECT_EQ(dynamic_cast<Kelbo::TypedChunk<typename Row::Foreign>*>(c.rawptr()), nullptr);

        // A new chunk of the dynamic type, through the root; the caller is its only holder.
        Ref made = c->createNewChunk(2, false);
        ASSERT_TRUE(made.valid());
        EXPECT_EQ(made->getType(), typeid(T));
        EXPECT_EQ(made->elements(), 2u);
        EXPECT_EQ(made.strong_count(), 1);
        EXPECT_EQ(made.weak_count(), 2); // the holder's and the chunk's own
        EXPECT_EQ(c->elements(), 3u);
        EXPECT_EQ(total() - before, 5 * Row::size);

        // Reserve only: room, no element, no bytes.
        Ref room = c->createNewChunk(4, true);
        EXPECT_EQ(room->elements(), 0u);
        EXPECT_EQ(room->data_ptr() != nullptr, !bits);
        EXPECT_EQ(total() - before, 5 * Row::size);

        // Nothing at all: no storage.
        Ref none(new Kelbo::Chunk<T>(0, false));
        EXPECT_EQ(none->elements(), 0u);
        EXPECT_EQ(none->data_ptr(), nullptr);
        for (bool reserveOnly : {false, true}) { // made through a chunk: still a chunk, not an empty reference
            Ref zero = c->createNewChunk(0, reserveOnly);
            ASSERT_TRUE(zero.valid()) << reserveOnly;
            EXPECT_EQ(zero->getType(), typeid(T));
            EXPECT_EQ(zero->elements(), 0u);
            EXPECT_EQ(zero->data_ptr(), nullptr);
            EXPECT_EQ(zero->const_data_ptr(), nullptr);
        }
        EXPECT_EQ(total() - before, 5 * Row::size);
    }
    EXPECT_EQ(total(), before);

    // Counts beyond what a chunk can hold fail before anything is made or counted.
    const unsigned long long tooMany[] = {Kelbo::Chunk<T>::maxElements() + 1,
                                          std::numeric_limits<unsigned long long>::max()};
    for (unsigned long long n : tooMany) {
        EXPECT_THROW(Kelbo::Chunk<T>(n, false), std::bad_alloc) << n;
        try {
            Kelbo::Chunk<T> c(n, true);
            ADD_FAILURE() << "reserve of " << n << " succeeded";
        } catch (const std::length_error& e) {
            EXPECT_EQ(std::string(e.what()), "vector::reserve");
        }
        EXPECT_EQ(total(), before);
    }
    EXPECT_EQ(Kelbo::RefererObjects.load(), blocks);
}

// Rows of the number and geometry element types.
using Eagle::FixedArray;
using Eagle::PhysicalSpace::bivector;
using Eagle::PhysicalSpace::point;

template <class T> void zeros(const std::vector<T>& v)
{
    for (const T& e : v)
        EXPECT_EQ(e, T(0));
}
template <class T> void defaults(const std::vector<T>& v)
{
    for (const T& e : v)
        EXPECT_EQ(e, T());
}
template <class T> void unset(const std::vector<T>&) {}

#define NUMBER_ROW(Name, Type, Size, Other)                                                                            \
    struct Name {                                                                                                      \
        using T = Type;                                                                                                \
        using Root = Type;                                                                                             \
        using Chain = Levels<>;                                                                                        \
        using Foreign = Other;                                                                                         \
        static constexpr int size = Size;                                                                              \
        static void initial(const std::vector<T>& v) { zeros(v); }                                                     \
    }

NUMBER_ROW(DoubleRow, double, 8, float);
NUMBER_ROW(FloatRow, float, 4, double);
NUMBER_ROW(LongDoubleRow, long double, 16, double);
NUMBER_ROW(IntRow, int, 4, unsigned int);
NUMBER_ROW(UCharRow, unsigned char, 1, char);
NUMBER_ROW(UShortRow, unsigned short, 2, short);
NUMBER_ROW(UIntRow, unsigned int, 4, int);
NUMBER_ROW(ULongLongRow, unsigned long long, 8, long long);

struct PointRow {
    using T = point;
    using Root = FixedArray<double, 3>;
    using Chain = Levels<FixedArray<double, 3>>;
    using Foreign = Eagle::Vector<double, 3>; // points skip the vector layers
    static constexpr int size = 24;
    static void initial(const std::vector<T>& v) { unset(v); }
};

struct VectorRow {
    using T = Eagle::PhysicalSpace::vector;
    using Root = FixedArray<double, 3>;
    using Chain =
        Levels<Eagle::DomainVector<Eagle::Column<3, double>, Eagle::Cartesian3D, double>, Eagle::Column<3, double>,
               Eagle::Matrix<3, 1, double>, Eagle::Vector<double, 3>, FixedArray<double, 3>>;
    using Foreign = point;
    static constexpr int size = 24;
    static void initial(const std::vector<T>& v) { unset(v); }
};

struct BivectorRow {
    using T = bivector;
    using Root = FixedArray<double, 3>;
    using Chain = Levels<Eagle::Vector<double, 3>, FixedArray<double, 3>>;
    using Foreign = Eagle::Column<3, double>;
    static constexpr int size = 24;
    static void initial(const std::vector<T>& v)
    {
        for (const T& e : v) {
            EXPECT_EQ(e[0], 0.0);
            EXPECT_EQ(e[1], 0.0);
            EXPECT_EQ(e[2], 0.0);
        }
    }
};

struct RgbaRow {
    using T = Eagle::rgba_float_t;
    using Root = FixedArray<float, 4>;
    using Chain =
        Levels<Eagle::Column<4, float>, Eagle::Matrix<4, 1, float>, Eagle::Vector<float, 4>, FixedArray<float, 4>>;
    using Foreign = FixedArray<double, 3>;
    static constexpr int size = 16;
    static void initial(const std::vector<T>& v) { unset(v); }
};

struct Rgb8Row {
    using T = Eagle::rgb8_t;
    using Root = FixedArray<unsigned char, 3>;
    using Chain = Levels<Eagle::Vector<unsigned char, 3>, FixedArray<unsigned char, 3>>;
    using Foreign = FixedArray<unsigned char, 4>;
    static constexpr int size = 3;
    static void initial(const std::vector<T>& v) { unset(v); }
};

} // namespace ChunkContract
