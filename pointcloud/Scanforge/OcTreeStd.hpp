#pragma once
// The point index: a bucket quadtree (D = 2, over x and y) or octree (D = 3) of (position, value)
// elements over a fixed outer box. Leaves hold up to a fixed number of elements and split into 2^D
// children when they overflow; children exist only once something falls into them.
//
// Layout, for speed. A branch is one record (one cache line for a quadtree, two for an octree) that
// holds, for each child, what is needed to use it: a leaf's element count and block, or the index of
// the child branch's record. A search therefore waits for memory once per branch, and can fetch the
// blocks of all wanted leaves of a branch at once. A node's box is not stored but derived on the way
// down, by exactly the halving that created it. A leaf keeps its elements in one block, the compared
// coordinates axis by axis followed by the values, so a leaf scan streams through contiguous memory;
// only the first D coordinates of a position are kept, since nothing else of it is ever read.
// Queries take no lock and allocate nothing of their own.
//
// Coincident positions cannot be separated by splitting. A leaf at depth MaxDepth therefore grows
// past its capacity instead of splitting, so any number of identical points is stored and found.
// The same holds for a leaf whose centre is not a number (a box from -infinity to +infinity on an
// axis): its children could never be searched.
//
// Only the declarations and the inline hot path are here. The other members are defined in
// <Scanforge/OcTreeStdImpl.hpp>, for the sources that instantiate them; Scanforge instantiates and exports the
// library's trees (<Scanforge/OcTree.hpp>).
#include <Scanforge/BlockPool.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

template <class T, class P, int D> class OcTreeStd {
    static_assert(D == 2 || D == 3, "a point index compares two or three coordinates");
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "values are stored as plain data");
    static_assert(alignof(T) <= alignof(double), "values are stored behind the coordinates");

public:
    using value_type = T;
    using position_type = P;
    static constexpr int Dimensions = D;
    static constexpr unsigned ChildCount = 1u << D;
    // Depth of the root is 1; a leaf this deep no longer splits.
    static constexpr unsigned MaxDepth = 32;

    // The capacity must be at least 1.
    OcTreeStd(P const& lower, P const& upper, unsigned int capacity);
    virtual ~OcTreeStd();

    OcTreeStd(OcTreeStd const&) = delete;
    OcTreeStd& operator=(OcTreeStd const&) = delete;

    // False, with a line on standard output, when the position lies outside the outer box.
    bool insert(P const& position, T const& value);

    // All queries append to the container and never clear it.
    void getEuclideanRangeFine(P const& centre, double radius, std::vector<T>& result) const;
    void getEuclideanRangeFine(P const& centre, double radius, std::multimap<double, T>& result) const;
    // The map form's entries in the map's order (nearest first, equal distances in the order found),
    // without a node allocated per element.
    void getEuclideanRangeFine(P const& centre, double radius, std::vector<std::pair<double, T>>& result) const;
    // The first entry that the map form would answer, without the map: the element of the smallest
    // squared distance within the radius, and among equally near ones the first in the order the
    // other queries find them. False, and value unchanged, when nothing lies within the radius.
    bool getEuclideanNearestFine(P const& centre, double radius, T& value) const;
    // What getEuclideanNearestFine() answers for the first of the radii first, 2 first, 4 first, ...
    // (each below limit but the first) that holds an element; false when none does or first < 0.
    bool getEuclideanNearestDoubling(P const& centre, double first, double limit, T& value) const;
    // The same answer, for a run of centres that lie near each other: the hint keeps the leaf that
    // answered the last and the cells above it, so that a search starts from that leaf's best and
    // from the smallest of those cells that must hold the answer. Each caller keeps its own hint and
    // uses it only while the trees it was used with live; a hint of another tree, or of this tree
    // before it took an element, is searched from the root.
    class NearHint;
    bool getEuclideanNearestDoubling(P const& centre, double first, double limit, T& value, NearHint& hint) const;
    void getManhattenRangeFine(P const& lower, P const& upper, double, std::vector<T>& result) const;
    void getManhattenRangeFine(P const& lower, P const& upper, double, std::multimap<double, T>& result) const;
    void getManhattenRangeCellWise(P const& lower, P const& upper, double, std::vector<T>& result) const;

    // Queries about the elements' own positions, all of them or many at once: a radius count or a
    // window around each element. See below.
    class ElementWalk;

    unsigned long long getSize() const { return size_; }
    unsigned int getDepth() const { return depth_; }
    std::string toString(unsigned int detail) const;

    P const& lower() const { return lower_; }
    P const& upper() const { return upper_; }
    unsigned int capacity() const { return capacity_; }

private:
    static constexpr uint32_t IsBranch = 0xFFFFFFFFu;
    static constexpr uint32_t RootOwner = 0xFFFFFFFFu;

    // A node as its parent holds it. A child that does not exist has size 0 (only the root is a leaf
    // that may hold nothing).
    struct Slot {
        unsigned char* data; // leaf: its block, null while it has none
        uint32_t size;       // leaf: elements held; IsBranch for a branch
        uint32_t room;       // leaf: elements its block can hold; branch: index of its record
        bool branch() const { return size == IsBranch; }
    };

    struct alignas(64) Branch {
        Slot child[ChildCount];
    };

    struct Box {
        double lo[D];
        double hi[D];
    };

    static double* coords(Slot const& s, int axis)
    {
        return reinterpret_cast<double*>(s.data) + axis * std::size_t(s.room);
    }
    static T* values(Slot const& s) { return reinterpret_cast<T*>(coords(s, D)); }
    static std::size_t blockBytes(uint32_t room) { return std::size_t(room) * (D * sizeof(double) + sizeof(T)); }
    unsigned char* allocateBlock(uint32_t room) { return static_cast<unsigned char*>(blocks_.take(blockBytes(room))); }
    void releaseBlock(Slot const& leaf) { blocks_.give(leaf.data, blockBytes(leaf.room)); }
    // Fetches every line a scan of the leaf reads: only the values of a leaf taken whole. A leaf is
    // small and its arrays lie apart, so the lines are asked for at once rather than met one by one.
    static void prefetchBlock(Slot const& s, bool whole)
    {
        for (int i = whole ? D : 0; i <= D; ++i) {
            const uintptr_t begin = reinterpret_cast<uintptr_t>(coords(s, i));
            const uintptr_t end = begin + std::size_t(s.size) * (i < D ? sizeof(double) : sizeof(T));
            for (uintptr_t line = begin & ~uintptr_t(63); line < end; line += 64)
                __builtin_prefetch(reinterpret_cast<void const*>(line));
        }
    }

    Box rootBox() const;
    static bool divisible(Box const& box)
    {
        for (int i = 0; i < D; ++i)
            if (std::isnan((box.lo[i] + box.hi[i]) * 0.5))
                return false;
        return true;
    }
    uint32_t grown(uint32_t room) const;
    uint32_t roomFor(uint32_t count) const;
    void append(Slot& leaf, P const& position, T const& value);
    Slot& slotAt(uint32_t owner, unsigned k) { return owner == RootOwner ? root_ : branches_[owner].child[k]; }
    void split(uint32_t owner, unsigned k, Box const& box, unsigned int depth);

    // Mask of the children lying on the low (bit i clear) side of axis i.
    static constexpr unsigned lowSide(int axis)
    {
        unsigned m = 0;
        for (unsigned k = 0; k < ChildCount; ++k)
            if (!(k & (1u << axis)))
                m |= 1u << k;
        return m;
    }

    // Children wanted on each side of the centre: halves(axis, centre) tells whether the low and the
    // high half of that axis are wanted; the result has bit k set for each wanted child k.
    template <class Halves> static unsigned wantedChildren(Box const& box, double* centre, Halves const& halves)
    {
        unsigned wanted = (1u << ChildCount) - 1;
        for (int i = 0; i < D; ++i) {
            centre[i] = (box.lo[i] + box.hi[i]) * 0.5;
            const std::pair<bool, bool> sides = halves(i, centre[i]);
            if (!sides.first)
                wanted &= ~lowSide(i);
            if (!sides.second)
                wanted &= lowSide(i);
        }
        return wanted;
    }

    static void childBox(Box const& box, double const* centre, unsigned k, Box& sub)
    {
        for (int i = 0; i < D; ++i) {
            const bool high = k & (1u << i);
            sub.lo[i] = high ? centre[i] : box.lo[i];
            sub.hi[i] = high ? box.hi[i] : centre[i];
        }
    }

    // A node waiting in a search: the node, its box and whether all below it is taken.
    struct Pending {
        Slot slot;
        bool covered;
        Box box;
    };

    // What a search does with a node: leave it, search it, or take all below it.
    enum Judgement { Skip, Search, Whole };
    template <class Halves, class Judge, class Scan>
    void search(Halves const& halves, Judge const& judge, Scan const& scan) const;

    struct Sphere {
        double c[D];
        double minus[D]; // centre - radius, per axis
        double plus[D];  // centre + radius, per axis
        double r2;
    };
    // Sets up the sphere of a radius query; false when it misses the root box on some axis, so
    // that there is nothing to find.
    static bool sphereOver(P const& centre, double radius, Box const& root, Sphere& s)
    {
        for (int i = 0; i < D; ++i) {
            s.c[i] = centre[i];
            s.minus[i] = centre[i] - radius;
            s.plus[i] = centre[i] + radius;
            if (!(s.minus[i] <= root.hi[i] && s.plus[i] > root.lo[i]))
                return false;
        }
        s.r2 = radius * radius;
        return true;
    }
    template <bool Keyed, class Emit> void sphereQuery(P const& centre, double radius, Emit const& emit) const;
    // The keyed form's walk below node: depth-first, children in child order, as search() goes. A keyed
    // query meets a few leaves or emits far more than it walks, so search()'s batches do not pay.
    template <class Emit> void keyedIn(Slot const& node, Box const& box, Sphere const& s, Emit const& emit) const;
    // Emits the leaf's elements within the sphere, in storage order.
    template <class Emit> static void scanSphere(Slot const& leaf, Sphere const& s, Emit const& emit);
    // The squared distance from c to the nearest point of [lo, hi] on one axis.
    static double axisGap(double c, double lo, double hi)
    {
        const double d = c < lo ? lo - c : c > hi ? c - hi : 0.0;
        return d * d;
    }
    // The squared distance from the sphere's centre to the nearest point of the box.
    static double nearestSquared(Sphere const& s, Box const& b)
    {
        double nearest = 0.0;
        for (int i = 0; i < D; ++i)
            nearest += axisGap(s.c[i], b.lo[i], b.hi[i]);
        return nearest;
    }
#ifdef __SSE2__
    // A leaf as SSE2 reads it: the sphere's centre in both lanes and the leaf's axes.
    struct Lanes {
        __m128d c[D];
        double const* axis[D];
        uint32_t size;

        Lanes(Slot const& leaf, Sphere const& s) : Lanes(leaf, s.c) {}
        Lanes(Slot const& leaf, double const* centre) : size(leaf.size)
        {
            for (int i = 0; i < D; ++i) {
                c[i] = _mm_set1_pd(centre[i]);
                axis[i] = coords(leaf, i);
            }
        }
        // The squared distances of the elements at and at + 1, in the operations of the scalar loops
        // lane by lane, so that the same elements pass.
        __m128d squared(uint32_t at) const
        {
            const __m128d dx = _mm_sub_pd(c[0], _mm_loadu_pd(axis[0] + at));
            const __m128d dy = _mm_sub_pd(c[1], _mm_loadu_pd(axis[1] + at));
            __m128d d2 = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
            if constexpr (D == 3) {
                const __m128d dz = _mm_sub_pd(c[2], _mm_loadu_pd(axis[2] + at));
                d2 = _mm_add_pd(d2, _mm_mul_pd(dz, dz));
            }
            return d2;
        }
        // Most elements of a leaf lie beyond the bound: four are judged at once, and visit(k, d2) is
        // called, in storage order, for each whose squared distance is at most bound() (asked for
        // each four). Answers the first element left to the caller: fewer than four remain from there.
        template <class Bound, class Visit> uint32_t withinByFours(Bound const& bound, Visit const& visit) const
        {
            uint32_t k = 0;
            for (; k + 3 < size; k += 4) {
                const __m128d low = squared(k), high = squared(k + 2);
                const __m128d limit = _mm_set1_pd(bound());
                const int within =
                    _mm_movemask_pd(_mm_cmple_pd(low, limit)) | _mm_movemask_pd(_mm_cmple_pd(high, limit)) << 2;
                if (!within)
                    continue;
                double lane[4];
                _mm_storeu_pd(lane, low);
                _mm_storeu_pd(lane + 2, high);
                for (uint32_t j = 0; j < 4; ++j)
                    if (within & (1 << j))
                        visit(k + j, lane[j]);
            }
            return k;
        }
    };
#endif

    // The nearest search: the best element so far, with the place of its leaf in search order (the
    // path of child indices from the root, as digits of D bits, padded to full depth).
    using LeafKey = unsigned __int128;
    struct Nearest {
        bool found;
        double d2;
        LeafKey leaf;
        T value;
    };
    // Searches below node, passing over the leaf whose block is skip.
    void nearestIn(Slot const& node, Box const& box, LeafKey path, unsigned int depth, Sphere const& s, Nearest& best,
                   unsigned char const* skip = nullptr) const;
    static void nearestInLeaf(Slot const& node, LeafKey leaf, Sphere const& s, Nearest& best);
    // The nearest element within the radius, or none found; with a hint, kept up to date.
    Nearest nearestWithin(P const& centre, double radius, NearHint* hint = nullptr) const;
    void nearestFromHint(NearHint const& hint, Sphere const& s, Nearest& best) const;
    void remember(NearHint& hint, Nearest const& best) const;
    bool doubling(P const& centre, double first, double limit, T& value, NearHint* hint) const;

public:
    class NearHint {
        friend class OcTreeStd;
        OcTreeStd const* tree_ = nullptr;
        unsigned long long size_ = 0;
        unsigned int depth_ = 0; // the leaf's depth; 0 while there is none
        LeafKey leaf_ = 0;
        // The nodes from the root down to the leaf, and their cells.
        Slot node_[MaxDepth];
        Box box_[MaxDepth];
    };

private:
    struct Window {
        double lo[D];
        double hi[D];
        double mid[D];
    };
    template <int Mode, class Emit> void windowQuery(P const& lower, P const& upper, Emit const& emit) const;

    void describe(Slot const& node, Box const& box, unsigned int depth, unsigned int detail, std::string& out) const;

    P lower_;
    P upper_;
    unsigned int capacity_;
    Slot root_{nullptr, 0, 0};
    // Leaf blocks and branch records on huge pages where the system offers them: see BlockPool.
    BlockPool blocks_;
    std::vector<Branch, qtarn::HugePageAllocator<Branch>> branches_;
    unsigned long long size_ = 0;
    unsigned int depth_ = 1;
};

// Number texts of toString(), alike in every locale; the library's other texts use them too.
namespace OcTreeStdText {
inline void appendFixed(std::string& out, double v)
{
    char buf[400]; // "%f" of the largest double has 309 integer digits
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    out.append(buf, r.ptr);
}

template <class V> void appendValue(std::string& out, V const& v)
{
    if constexpr (std::is_integral<V>::value) {
        out += std::to_string(v);
    } else {
        out += '{';
        appendFixed(out, v[0]);
        out += ',';
        appendFixed(out, v[1]);
        out += ',';
        appendFixed(out, v[2]);
        out += '}';
    }
}
} // namespace OcTreeStdText

// ---------------------------------------------------------------------------------------------
// Queries about the elements' own positions. The elements are numbered 0 .. getSize() - 1 leaf by
// leaf, in depth-first order. The walk keeps, for every node, the box its elements really occupy
// (often much smaller than its cell), in depth-first order with the end of each subtree, so that the
// leaves near a leaf are gathered by one forward scan, once for all of its elements (for windows,
// also their elements, sorted along the first axis). Walking the elements in their numbers thus costs
// one gathering per leaf instead of a search from the root per element. The walk is made once; each thread asks through
// a Cursor of its own, and any number of cursors may ask at once while the tree does not change.
//
// The answers are those of the element-wise tests of the queries above, with nothing left out by
// pruning: a node is passed over only when its box shows that none of its elements can pass (box
// tests and element tests round alike). A radius count therefore counts every element within the
// radius, also at radius 0 on the outer box's lower faces, where the radius query's pruning finds
// nothing.

template <class T, class P, int D> class OcTreeStd<T, P, D>::ElementWalk {
public:
    explicit ElementWalk(OcTreeStd const& tree);

    unsigned long long size() const { return offsets_.back(); }

    class Cursor {
    public:
        explicit Cursor(ElementWalk const& walk) : walk_(walk) {}

        T valueOf(unsigned long long e)
        {
            const uint32_t leaf = locate(e);
            return values(walk_.leaves_[leaf])[e - walk_.offsets_[leaf]];
        }

        // The value of element e; count is the number of elements within radius of its position,
        // itself included (squared distance at most radius * radius, as the radius query).
        T countWithin(unsigned long long e, double radius, unsigned long long& count);

        // The value of element e; visit(value) is called for each element in the half-open window
        // [p - h, p + h) around its position p on the compared axes, itself included.
        template <class Visit> T window(unsigned long long e, double halfWidth, Visit const& visit);

    private:
        enum Kind { None, Sphere, Square };
        // An element near the leaf: its compared coordinates and its value.
        struct Near {
            double c[D];
            T value;
        };
        uint32_t locate(unsigned long long e);
        template <class NearNode> bool gather(uint32_t leaf, Kind kind, double extent, NearNode const& nearNode);
        static unsigned long long countInside(Slot const& other, double const* c, double r2);

        ElementWalk const& walk_;
        uint32_t leaf_ = 0;
        Kind kind_ = None;
        double extent_ = 0.0;
        uint32_t gatheredFor_ = ~uint32_t(0);
        // For the leaf gathered: the leaves near it, with their boxes, to be read in a row; for
        // windows, the leaves inside the window of each of its elements, and the elements of the
        // others that may lie in the window of some, in the order of their first coordinate.
        std::vector<std::pair<Slot, Box>> nearLeaves_;
        std::vector<Slot> whole_;
        std::vector<Near> near_;
    };

private:
    static constexpr uint32_t NoLeaf = ~uint32_t(0);
    struct Node {
        Box box;       // what its elements occupy
        uint32_t end;  // the node after its subtree
        uint32_t leaf; // NoLeaf for a branch
    };
    uint32_t add(OcTreeStd const& tree, Slot const& slot, Box const& cell);

    std::vector<Node> nodes_;
    std::vector<Slot> leaves_;
    std::vector<uint32_t> leafNode_;          // each leaf's node
    std::vector<unsigned long long> offsets_; // first element of each leaf, then the total
};
