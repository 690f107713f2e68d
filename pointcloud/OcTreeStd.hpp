#pragma once
// The point index: a bucket quadtree (D = 2, over x and y) or octree (D = 3) of (position, value)
// elements over a fixed outer box. Leaves hold up to a fixed number of elements and split into 2^D
// children when they overflow; children exist only once something falls into them.
//
// Layout, for speed: the nodes live in one table and refer to their children by index; a node's box
// is not stored but derived on the way down, by exactly the halving that created it. A leaf keeps its
// elements in one block, the compared coordinates axis by axis followed by the values, so a leaf scan
// streams through contiguous memory. Only the first D coordinates of a position are kept: nothing
// else of it is ever read. Queries take no lock and allocate nothing of their own.
//
// Coincident positions cannot be separated by splitting. A leaf at depth MaxDepth therefore grows
// past its capacity instead of splitting, so any number of identical points is stored and found.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

template <class T, class P, int D>
class OcTreeStd
{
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
    void getManhattenRangeFine(P const& lower, P const& upper, double, std::vector<T>& result) const;
    void getManhattenRangeFine(P const& lower, P const& upper, double, std::multimap<double, T>& result) const;
    void getManhattenRangeCellWise(P const& lower, P const& upper, double, std::vector<T>& result) const;

    unsigned long long getSize() const { return size_; }
    unsigned int getDepth() const { return depth_; }
    std::string toString(unsigned int detail) const;

    P const& lower() const { return lower_; }
    P const& upper() const { return upper_; }
    unsigned int capacity() const { return capacity_; }

private:
    struct Node {
        uint32_t child[ChildCount];  // branch: table index of each existing child, 0 where none
        uint32_t size;               // leaf: elements held
        uint32_t room;               // leaf: elements the block can hold
        unsigned char* data;         // leaf: D coordinate rows of `room` doubles, then `room` values
        bool branch;
    };

    struct Box {
        double lo[D];
        double hi[D];
    };

    static double* coords(Node const& n, int axis) { return reinterpret_cast<double*>(n.data) + axis * n.room; }
    static T* values(Node const& n) { return reinterpret_cast<T*>(reinterpret_cast<double*>(n.data) + D * n.room); }
    static std::size_t blockBytes(uint32_t room) { return std::size_t(room) * (D * sizeof(double) + sizeof(T)); }
    static unsigned char* allocateBlock(uint32_t room) { return static_cast<unsigned char*>(::operator new(blockBytes(room))); }
    static void copyElements(Node const& from, uint32_t k, Node& to, uint32_t slot);

    Box rootBox() const;
    uint32_t roomFor(uint32_t count) const;
    void growLeaf(Node& leaf);
    void append(Node& leaf, P const& position, T const& value);
    void split(uint32_t index, Box const& box, unsigned int depth);

    // Mask of the children lying on the low (bit i clear) side of axis i.
    static constexpr unsigned lowSide(int axis)
    {
        unsigned m = 0;
        for (unsigned k = 0; k < ChildCount; ++k)
            if (!(k & (1u << axis)))
                m |= 1u << k;
        return m;
    }

    // Visits the existing children of a branch in child order, with their boxes. halves(axis, centre)
    // tells whether the low and the high half of that axis are wanted.
    template <class Halves, class Visit>
    void eachChild(Node const& n, Box const& box, Halves&& halves, Visit&& visit) const
    {
        double centre[D];
        unsigned allowed = (1u << ChildCount) - 1;
        for (int i = 0; i < D; ++i) {
            centre[i] = (box.lo[i] + box.hi[i]) * 0.5;
            const std::pair<bool, bool> wanted = halves(i, centre[i]);
            if (!wanted.first)
                allowed &= ~lowSide(i);
            if (!wanted.second)
                allowed &= lowSide(i);
        }
        for (unsigned k = 0; k < ChildCount; ++k) {
            const uint32_t child = n.child[k];
            if (!child || !(allowed & (1u << k)))
                continue;
            Box sub;
            for (int i = 0; i < D; ++i) {
                const bool high = k & (1u << i);
                sub.lo[i] = high ? centre[i] : box.lo[i];
                sub.hi[i] = high ? box.hi[i] : centre[i];
            }
            visit(child, sub);
        }
    }

    struct Sphere {
        double c[D];
        double minus[D];  // centre - radius, per axis
        double plus[D];   // centre + radius, per axis
        double r2;
    };

    // False when the tree's box fails the test, so nothing is searched.
    static bool openSphere(P const& centre, double radius, Box const& box, Sphere& s);
    template <bool Keyed, class Emit>
    void visitSphere(uint32_t index, Box const& box, Sphere const& s, bool covered, Emit& emit) const;

    struct Window {
        double lo[D];
        double hi[D];
        double mid[D];
    };

    template <int Mode, class Emit>
    void windowQuery(P const& lower, P const& upper, Emit const& emit) const;
    template <int Mode, class Emit>
    void visitWindow(uint32_t index, Box const& box, Window const& w, bool covered, Emit const& emit) const;

    void describe(uint32_t index, Box const& box, unsigned int depth, unsigned int detail, std::string& out) const;

    P lower_;
    P upper_;
    unsigned int capacity_;
    std::vector<Node> nodes_;  // nodes_[0] is the root
    unsigned long long size_ = 0;
    unsigned int depth_ = 1;
};

// ---------------------------------------------------------------------------------------------

namespace OcTreeStdText
{
inline void appendFixed(std::string& out, double v)
{
    char buf[400];  // "%f" of the largest double has 309 integer digits
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    out.append(buf, r.ptr);
}

template <class V>
void appendValue(std::string& out, V const& v)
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

template <class T, class P, int D>
OcTreeStd<T, P, D>::OcTreeStd(P const& lower, P const& upper, unsigned int capacity) :
    lower_(lower), upper_(upper), capacity_(capacity)
{
    if (capacity == 0)
        throw std::invalid_argument("OcTreeStd: leaf capacity must be at least 1");
    nodes_.reserve(1 + ChildCount);
    nodes_.push_back(Node{{}, 0, 0, nullptr, false});
}

template <class T, class P, int D>
OcTreeStd<T, P, D>::~OcTreeStd()
{
    for (Node& n : nodes_)
        if (!n.branch)
            ::operator delete(n.data);
}

template <class T, class P, int D>
typename OcTreeStd<T, P, D>::Box OcTreeStd<T, P, D>::rootBox() const
{
    Box b;
    for (int i = 0; i < D; ++i) {
        b.lo[i] = lower_[i];
        b.hi[i] = upper_[i];
    }
    return b;
}

template <class T, class P, int D>
uint32_t OcTreeStd<T, P, D>::roomFor(uint32_t count) const
{
    uint32_t room = 8;
    while (room < count)
        room *= 2;
    // Within the capacity never more than the capacity; beyond it (at the depth limit) doubling.
    return count <= capacity_ ? std::min<uint32_t>(room, capacity_) : room;
}

template <class T, class P, int D>
void OcTreeStd<T, P, D>::copyElements(Node const& from, uint32_t k, Node& to, uint32_t slot)
{
    for (int i = 0; i < D; ++i)
        coords(to, i)[slot] = coords(from, i)[k];
    values(to)[slot] = values(from)[k];
}

template <class T, class P, int D>
void OcTreeStd<T, P, D>::growLeaf(Node& leaf)
{
    const uint32_t room = leaf.room ? (leaf.room < capacity_ ? std::min<uint32_t>(leaf.room * 2, capacity_)
                                                             : leaf.room * 2)
                                    : roomFor(1);
    Node bigger = leaf;
    bigger.data = allocateBlock(room);
    bigger.room = room;
    if (leaf.size) {
        for (int i = 0; i < D; ++i)
            std::memcpy(coords(bigger, i), coords(leaf, i), leaf.size * sizeof(double));
        std::memcpy(static_cast<void*>(values(bigger)), values(leaf), leaf.size * sizeof(T));
    }
    ::operator delete(leaf.data);
    leaf.data = bigger.data;
    leaf.room = room;
}

template <class T, class P, int D>
void OcTreeStd<T, P, D>::append(Node& leaf, P const& position, T const& value)
{
    if (leaf.size == leaf.room)
        growLeaf(leaf);
    const uint32_t k = leaf.size;
    for (int i = 0; i < D; ++i)
        coords(leaf, i)[k] = position[i];
    values(leaf)[k] = value;
    ++leaf.size;
}

template <class T, class P, int D>
bool OcTreeStd<T, P, D>::insert(P const& position, T const& value)
{
    for (int i = 0; i < D; ++i) {
        // Written so that a NaN coordinate fails.
        if (!(lower_[i] <= position[i] && position[i] <= upper_[i])) {
            static const char text[] = "OcTreeStd::insert() ERROR out of bounds!\n";
            std::fwrite(text, 1, sizeof text - 1, stdout);
            std::fflush(stdout);
            return false;
        }
    }

    Box box = rootBox();
    uint32_t index = 0;
    unsigned int depth = 1;
    for (;;) {
        Node& n = nodes_[index];
        if (n.branch) {
            unsigned k = 0;
            for (int i = 0; i < D; ++i) {
                const double c = (box.lo[i] + box.hi[i]) * 0.5;
                if (position[i] > c) {
                    k |= 1u << i;
                    box.lo[i] = c;
                } else {
                    box.hi[i] = c;
                }
            }
            ++depth;
            if (uint32_t next = n.child[k]) {
                index = next;
                continue;
            }
            // A new leaf for this child; the table may move, so the parent is found again by index.
            Node leaf{{}, 0, 0, nullptr, false};
            append(leaf, position, value);
            try {
                nodes_.push_back(leaf);
            } catch (...) {
                ::operator delete(leaf.data);
                throw;
            }
            nodes_[index].child[k] = uint32_t(nodes_.size() - 1);
            depth_ = std::max(depth_, depth);
            ++size_;
            return true;
        }
        if (n.size < capacity_ || depth >= MaxDepth) {
            append(n, position, value);
            ++size_;
            return true;
        }
        split(index, box, depth);
        // The node is a branch now: go on down from it.
    }
}

// Turns a full leaf into a branch whose children take its elements in storage order.
template <class T, class P, int D>
void OcTreeStd<T, P, D>::split(uint32_t index, Box const& box, unsigned int depth)
{
    double centre[D];
    for (int i = 0; i < D; ++i)
        centre[i] = (box.lo[i] + box.hi[i]) * 0.5;

    const Node old = nodes_[index];
    std::vector<unsigned char> slot(old.size);
    uint32_t count[ChildCount] = {};
    for (uint32_t e = 0; e < old.size; ++e) {
        unsigned k = 0;
        for (int i = 0; i < D; ++i)
            if (coords(old, i)[e] > centre[i])
                k |= 1u << i;
        slot[e] = static_cast<unsigned char>(k);
        ++count[k];
    }

    // Everything that can fail happens before the tree changes.
    nodes_.reserve(nodes_.size() + ChildCount);
    Node fresh[ChildCount];
    unsigned made = 0;
    try {
        for (unsigned k = 0; k < ChildCount; ++k) {
            fresh[k] = Node{{}, 0, 0, nullptr, false};
            if (count[k]) {
                fresh[k].room = roomFor(count[k]);
                fresh[k].data = allocateBlock(fresh[k].room);
            }
            made = k + 1;
        }
    } catch (...) {
        for (unsigned k = 0; k < made; ++k)
            ::operator delete(fresh[k].data);
        throw;
    }

    for (uint32_t e = 0; e < old.size; ++e) {
        Node& to = fresh[slot[e]];
        copyElements(old, e, to, to.size++);
    }
    ::operator delete(old.data);

    Node branch{{}, 0, 0, nullptr, true};
    for (unsigned k = 0; k < ChildCount; ++k) {
        if (!count[k])
            continue;
        nodes_.push_back(fresh[k]);
        branch.child[k] = uint32_t(nodes_.size() - 1);
    }
    nodes_[index] = branch;
    depth_ = std::max(depth_, depth + 1);
}

// ---------------------------------------------------------------------------------------------
// Radius queries. A node is searched when, on every compared axis, centre - r <= upper and
// centre + r > lower. Once the farthest corner of a node lies within the radius, every element below
// it passes the element test (rounding is monotonic), so those are taken without testing.

template <class T, class P, int D>
template <bool Keyed, class Emit>
void OcTreeStd<T, P, D>::visitSphere(uint32_t index, Box const& box, Sphere const& s, bool covered, Emit& emit) const
{
    Node const& n = nodes_[index];
    if (!covered && !Keyed) {
        double far = 0.0;
        for (int i = 0; i < D; ++i) {
            const double a = s.c[i] - box.lo[i];
            const double b = s.c[i] - box.hi[i];
            far += std::max(a * a, b * b);
        }
        covered = far <= s.r2;
    }

    if (!n.branch) {
        T const* vals = values(n);
        if (covered) {
            for (uint32_t k = 0; k < n.size; ++k)
                emit(vals[k], 0.0);
            return;
        }
        double const* x = coords(n, 0);
        double const* y = coords(n, 1);
        if constexpr (D == 2) {
            for (uint32_t k = 0; k < n.size; ++k) {
                const double dx = s.c[0] - x[k];
                const double dy = s.c[1] - y[k];
                const double d2 = dx * dx + dy * dy;
                if (s.r2 >= d2)
                    emit(vals[k], d2);
            }
        } else {
            double const* z = coords(n, 2);
            for (uint32_t k = 0; k < n.size; ++k) {
                const double dx = s.c[0] - x[k];
                const double dy = s.c[1] - y[k];
                const double dz = s.c[2] - z[k];
                const double d2 = dx * dx + dy * dy + dz * dz;
                if (s.r2 >= d2)
                    emit(vals[k], d2);
            }
        }
        return;
    }

    // This node passed the test, so each half needs only the comparison with the centre.
    eachChild(
        n, box, [&s](int i, double c) { return std::make_pair(s.minus[i] <= c, s.plus[i] > c); },
        [&](uint32_t child, Box const& sub) { visitSphere<Keyed>(child, sub, s, covered, emit); });
}

template <class T, class P, int D>
bool OcTreeStd<T, P, D>::openSphere(P const& centre, double radius, Box const& box, Sphere& s)
{
    for (int i = 0; i < D; ++i) {
        s.c[i] = centre[i];
        s.minus[i] = centre[i] - radius;
        s.plus[i] = centre[i] + radius;
        if (!(s.minus[i] <= box.hi[i] && s.plus[i] > box.lo[i]))
            return false;
    }
    s.r2 = radius * radius;
    return true;
}

template <class T, class P, int D>
void OcTreeStd<T, P, D>::getEuclideanRangeFine(P const& centre, double radius, std::vector<T>& result) const
{
    Sphere s;
    const Box box = rootBox();
    if (!openSphere(centre, radius, box, s))
        return;
    auto emit = [&result](T const& v, double) { result.push_back(v); };
    visitSphere<false>(0, box, s, false, emit);
}

template <class T, class P, int D>
void OcTreeStd<T, P, D>::getEuclideanRangeFine(P const& centre, double radius, std::multimap<double, T>& result) const
{
    Sphere s;
    const Box box = rootBox();
    if (!openSphere(centre, radius, box, s))
        return;
    // A multimap puts an element after those with an equal key, so equal distances keep tree order.
    auto emit = [&result](T const& v, double d2) { result.emplace(d2, v); };
    visitSphere<true>(0, box, s, false, emit);
}

// ---------------------------------------------------------------------------------------------
// Box queries over the half-open window [L, U). A node is searched when L <= upper and lower < U on
// every compared axis. Mode 0: values; 1: keyed by the squared distance to the window's centre;
// 2: whole leaves (cell-wise).

template <class T, class P, int D>
template <int Mode, class Emit>
void OcTreeStd<T, P, D>::visitWindow(uint32_t index, Box const& box, Window const& w, bool covered,
                                     Emit const& emit) const
{
    Node const& n = nodes_[index];
    if (!n.branch) {
        T const* vals = values(n);
        if (Mode == 2 || (Mode == 0 && covered)) {
            for (uint32_t k = 0; k < n.size; ++k)
                emit(vals[k], 0.0);
            return;
        }
        double const* axis[D];
        for (int i = 0; i < D; ++i)
            axis[i] = coords(n, i);
        for (uint32_t k = 0; k < n.size; ++k) {
            bool in = true;
            for (int i = 0; i < D; ++i)
                in = in && w.lo[i] <= axis[i][k] && axis[i][k] < w.hi[i];
            if (!in)
                continue;
            double d2 = 0.0;
            if (Mode == 1)
                for (int i = 0; i < D; ++i) {
                    const double d = w.mid[i] - axis[i][k];
                    d2 += d * d;
                }
            emit(vals[k], d2);
        }
        return;
    }

    eachChild(
        n, box, [&w](int i, double c) { return std::make_pair(w.lo[i] <= c, c < w.hi[i]); },
        [&](uint32_t child, Box const& sub) {
            bool inside = covered;
            if (Mode == 0 && !inside) {
                inside = true;
                for (int i = 0; i < D; ++i)
                    inside = inside && w.lo[i] <= sub.lo[i] && sub.hi[i] < w.hi[i];
            }
            visitWindow<Mode>(child, sub, w, inside, emit);
        });
}

template <class T, class P, int D>
template <int Mode, class Emit>
void OcTreeStd<T, P, D>::windowQuery(P const& lower, P const& upper, Emit const& emit) const
{
    Window w;
    const Box box = rootBox();
    bool covered = true;
    for (int i = 0; i < D; ++i) {
        w.lo[i] = lower[i];
        w.hi[i] = upper[i];
        w.mid[i] = (lower[i] + upper[i]) * 0.5;
        if (!(w.lo[i] <= box.hi[i] && box.lo[i] < w.hi[i]))
            return;
        covered = covered && w.lo[i] <= box.lo[i] && box.hi[i] < w.hi[i];
    }
    visitWindow<Mode>(0, box, w, covered, emit);
}

template <class T, class P, int D>
void OcTreeStd<T, P, D>::getManhattenRangeFine(P const& lower, P const& upper, double, std::vector<T>& result) const
{
    windowQuery<0>(lower, upper, [&result](T const& v, double) { result.push_back(v); });
}

template <class T, class P, int D>
void OcTreeStd<T, P, D>::getManhattenRangeFine(P const& lower, P const& upper, double,
                                               std::multimap<double, T>& result) const
{
    windowQuery<1>(lower, upper, [&result](T const& v, double d2) { result.emplace(d2, v); });
}

template <class T, class P, int D>
void OcTreeStd<T, P, D>::getManhattenRangeCellWise(P const& lower, P const& upper, double,
                                                   std::vector<T>& result) const
{
    windowQuery<2>(lower, upper, [&result](T const& v, double) { result.push_back(v); });
}

// ---------------------------------------------------------------------------------------------

template <class T, class P, int D>
void OcTreeStd<T, P, D>::describe(uint32_t index, Box const& box, unsigned int depth, unsigned int detail,
                                  std::string& out) const
{
    Node const& n = nodes_[index];
    std::string indent;
    for (unsigned int d = 0; d < depth; ++d)
        indent += "   ";
    out += indent;
    unsigned int children = 0;
    if (n.branch) {
        for (unsigned k = 0; k < ChildCount; ++k)
            children += n.child[k] != 0;
        out += "Branch with childs: ";
        out += std::to_string(children);
    } else {
        out += "Leave with elements: ";
        out += std::to_string(n.size);
    }
    if (detail >= 1) {
        out += ", {";
        for (int i = 0; i < D; ++i) {
            OcTreeStdText::appendFixed(out, box.lo[i]);
            out += ", ";
        }
        out += "}-{";
        for (int i = 0; i < D; ++i) {
            OcTreeStdText::appendFixed(out, box.hi[i]);
            out += ", ";
        }
        out += "}";
    }
    out += "\n";

    if (!n.branch) {
        if (detail >= 2)
            for (uint32_t k = 0; k < n.size; ++k) {
                out += indent;
                OcTreeStdText::appendValue(out, values(n)[k]);
                out += "\n";
            }
        return;
    }
    eachChild(
        n, box, [](int, double) { return std::make_pair(true, true); },
        [&](uint32_t child, Box const& sub) { describe(child, sub, depth + 1, detail, out); });
}

template <class T, class P, int D>
std::string OcTreeStd<T, P, D>::toString(unsigned int detail) const
{
    std::string out;
    describe(0, rootBox(), 1, detail, out);
    return out;
}
