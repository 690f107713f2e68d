#pragma once
// Members of the point index that are not inline. Included by the sources that instantiate trees;
// everyone else includes <Scanforge/OcTreeStd.hpp>.
#include <Scanforge/OcTreeStd.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

template <class T, class P, int D> OcTreeStd<T, P, D>::OcTreeStd(P const& lower, P const& upper, unsigned int capacity)
    : lower_(lower), upper_(upper), capacity_(capacity)
{
    if (capacity == 0)
        throw std::invalid_argument("OcTreeStd: leaf capacity must be at least 1");
}

template <class T, class P, int D> OcTreeStd<T, P, D>::~OcTreeStd()
{
    if (!root_.branch())
        releaseBlock(root_);
    for (Branch& b : branches_)
        for (Slot& s : b.child)
            if (!s.branch())
                releaseBlock(s);
}

template <class T, class P, int D> typename OcTreeStd<T, P, D>::Box OcTreeStd<T, P, D>::rootBox() const
{
    Box b;
    for (int i = 0; i < D; ++i) {
        b.lo[i] = lower_[i];
        b.hi[i] = upper_[i];
    }
    return b;
}

// Rooms grow by half, in steps of four, up to the capacity; a leaf at the depth limit grows on past it.
template <class T, class P, int D> uint32_t OcTreeStd<T, P, D>::grown(uint32_t room) const
{
    const uint32_t next = room < 8 ? 8 : (room + room / 2 + 3) & ~3u;
    return room < capacity_ && next > capacity_ ? capacity_ : next;
}

template <class T, class P, int D> uint32_t OcTreeStd<T, P, D>::roomFor(uint32_t count) const
{
    uint32_t room = grown(0);
    while (room < count)
        room = grown(room);
    return room;
}

template <class T, class P, int D> void OcTreeStd<T, P, D>::append(Slot& leaf, P const& position, T const& value)
{
    if (leaf.size == leaf.room) {
        Slot bigger{allocateBlock(grown(leaf.room)), leaf.size, grown(leaf.room)};
        if (leaf.size) {
            for (int i = 0; i < D; ++i)
                std::memcpy(coords(bigger, i), coords(leaf, i), leaf.size * sizeof(double));
            std::memcpy(static_cast<void*>(values(bigger)), values(leaf), leaf.size * sizeof(T));
        }
        releaseBlock(leaf);
        leaf = bigger;
    }
    const uint32_t k = leaf.size;
    for (int i = 0; i < D; ++i)
        coords(leaf, i)[k] = position[i];
    values(leaf)[k] = value;
    ++leaf.size;
}

template <class T, class P, int D> bool OcTreeStd<T, P, D>::insert(P const& position, T const& value)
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
    uint32_t owner = RootOwner;
    unsigned k = 0;
    unsigned int depth = 1;
    for (;;) {
        Slot& s = slotAt(owner, k);
        if (s.branch()) {
            owner = s.room;
            k = 0;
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
            continue;
        }
        if (s.size == 0 && owner != RootOwner) {
            // The first element of a child: it becomes a leaf.
            append(s, position, value);
            depth_ = std::max(depth_, depth);
            break;
        }
        if (s.size < capacity_ || depth >= MaxDepth || !divisible(box)) {
            append(s, position, value);
            break;
        }
        split(owner, k, box, depth);
        // The node is a branch now: go on down from it.
    }
    ++size_;
    return true;
}

// Turns a full leaf into a branch whose children take its elements in storage order.
template <class T, class P, int D>
void OcTreeStd<T, P, D>::split(uint32_t owner, unsigned k, Box const& box, unsigned int depth)
{
    double centre[D];
    for (int i = 0; i < D; ++i)
        centre[i] = (box.lo[i] + box.hi[i]) * 0.5;

    // Everything that can fail happens before the tree changes.
    if (branches_.capacity() == branches_.size())
        branches_.reserve(std::max<std::size_t>(16, 2 * branches_.size()));
    const Slot old = slotAt(owner, k);
    std::vector<unsigned char> side(old.size);
    uint32_t count[ChildCount] = {};
    for (uint32_t e = 0; e < old.size; ++e) {
        unsigned c = 0;
        for (int i = 0; i < D; ++i)
            if (coords(old, i)[e] > centre[i])
                c |= 1u << i;
        side[e] = static_cast<unsigned char>(c);
        ++count[c];
    }
    Branch fresh;
    unsigned made = 0;
    try {
        for (unsigned c = 0; c < ChildCount; ++c) {
            fresh.child[c] = Slot{nullptr, 0, 0};
            if (count[c]) {
                fresh.child[c].room = roomFor(count[c]);
                fresh.child[c].data = allocateBlock(fresh.child[c].room);
            }
            made = c + 1;
        }
    } catch (...) {
        for (unsigned c = 0; c < made; ++c)
            releaseBlock(fresh.child[c]);
        throw;
    }

    for (uint32_t e = 0; e < old.size; ++e) {
        Slot& to = fresh.child[side[e]];
        const uint32_t at = to.size++;
        for (int i = 0; i < D; ++i)
            coords(to, i)[at] = coords(old, i)[e];
        values(to)[at] = values(old)[e];
    }
    releaseBlock(old);

    branches_.push_back(fresh);
    slotAt(owner, k) = Slot{nullptr, IsBranch, uint32_t(branches_.size() - 1)};
    depth_ = std::max(depth_, depth + 1);
}

// ---------------------------------------------------------------------------------------------
// Depth-first search from the root, children in child order. halves tells which halves of a
// branch are wanted, judge(box) whether a node can hold nothing wanted or holds only wanted
// elements (it never leaves out a node that holds one), and scan(leaf, whole) handles one leaf. The blocks of wanted
// leaves are fetched as soon as their branch is read, and leaves are scanned in small batches, so the memory of several
// leaves is on its way at once.

template <class T, class P, int D> template <class Halves, class Judge, class Scan>
void OcTreeStd<T, P, D>::search(Halves const& halves, Judge const& judge, Scan const& scan) const
{
    const Box root = rootBox();
    const Judgement first = judge(root);
    if (first == Skip)
        return;
    constexpr int Batch = 16;
    // Along one path each level leaves at most ChildCount - 1 siblings waiting.
    Pending stack[(ChildCount - 1) * MaxDepth + 1];
    Slot ready[Batch];
    bool readyCovered[Batch];
    int top = 0, queued = 0;
    stack[top].slot = root_;
    stack[top].covered = first == Whole;
    stack[top++].box = root;
    auto drain = [&] {
        for (int b = 0; b < queued; ++b)
            scan(ready[b], readyCovered[b]);
        queued = 0;
    };
    while (top) {
        const Pending v = stack[--top];
        if (!v.slot.branch()) {
            ready[queued] = v.slot;
            readyCovered[queued++] = v.covered;
            if (queued == Batch)
                drain();
            continue;
        }
        // Scan what is waiting while this branch's record arrives.
        if (queued >= 4)
            drain();
        Branch const& b = branches_[v.slot.room];
        double centre[D];
        const unsigned wanted = wantedChildren(v.box, centre, halves);
        for (int k = int(ChildCount) - 1; k >= 0; --k) {
            Slot const& child = b.child[k];
            if (!child.size || !(wanted & (1u << k)))
                continue;
            Box sub;
            childBox(v.box, centre, unsigned(k), sub);
            const Judgement j = v.covered ? Whole : judge(sub);
            if (j == Skip)
                continue;
            if (child.branch()) {
                char const* record = reinterpret_cast<char const*>(&branches_[child.room]);
                for (std::size_t line = 0; line < sizeof(Branch); line += 64)
                    __builtin_prefetch(record + line);
            } else {
                prefetchBlock(child, j == Whole);
            }
            Pending& next = stack[top++];
            next.slot = child;
            next.box = sub;
            next.covered = j == Whole;
        }
    }
    drain();
}

// ---------------------------------------------------------------------------------------------
// Radius queries. A node is searched when, on every compared axis, centre - r <= upper and
// centre + r > lower. Rounding is monotonic, so the distances of a node's nearest and farthest
// points bound those of its elements as computed: a node whose nearest point lies beyond the radius
// holds no element that passes, and one whose farthest corner lies within it holds only such; the
// first is left, the second taken without testing.

template <class T, class P, int D> template <bool Keyed, class Emit>
void OcTreeStd<T, P, D>::sphereQuery(P const& centre, double radius, Emit const& emit) const
{
    Sphere s;
    const Box root = rootBox();
    if (!sphereOver(centre, radius, root, s))
        return;
    if constexpr (Keyed) {
        if (!(nearestSquared(s, root) > s.r2))
            keyedIn(root_, root, s, emit);
        return;
    }

    auto judge = [&s](Box const& b) {
        if (nearestSquared(s, b) > s.r2)
            return Skip;
        double far = 0.0;
        for (int i = 0; i < D; ++i) {
            const double a = s.c[i] - b.lo[i];
            const double z = s.c[i] - b.hi[i];
            far += std::max(a * a, z * z);
        }
        return far <= s.r2 ? Whole : Search;
    };
    // A node that passed the test needs, for each half, only the comparison with its centre.
    auto halves = [&s](int i, double c) { return std::make_pair(s.minus[i] <= c, s.plus[i] > c); };
    auto scan = [&s, &emit](Slot const& leaf, bool covered) {
        if (!covered) {
            scanSphere(leaf, s, emit);
            return;
        }
        T const* vals = values(leaf);
        for (uint32_t k = 0; k < leaf.size; ++k)
            emit(vals[k], 0.0);
    };
    search(halves, judge, scan);
}

// The keyed form needs every distance, so it never takes a node whole; a node is left by the same
// tests as in search().
template <class T, class P, int D> template <class Emit>
void OcTreeStd<T, P, D>::keyedIn(Slot const& node, Box const& box, Sphere const& s, Emit const& emit) const
{
    if (!node.branch()) {
        scanSphere(node, s, emit);
        return;
    }
    Branch const& b = branches_[node.room];
    double centre[D];
    const unsigned wanted =
        wantedChildren(box, centre, [&s](int i, double c) { return std::make_pair(s.minus[i] <= c, s.plus[i] > c); });
    for (unsigned left = wanted; left; left &= left - 1) {
        const unsigned k = unsigned(__builtin_ctz(left));
        Slot const& child = b.child[k];
        if (!child.size)
            continue;
        Box sub;
        childBox(box, centre, k, sub);
        if (nearestSquared(s, sub) > s.r2)
            continue;
        keyedIn(child, sub, s, emit);
    }
}

// Elements in storage order, four at a time where SSE2 is at hand.
template <class T, class P, int D> template <class Emit>
void OcTreeStd<T, P, D>::scanSphere(Slot const& leaf, Sphere const& s, Emit const& emit)
{
    T const* vals = values(leaf);
    uint32_t k = 0;
#ifdef __SSE2__
    const double r2 = s.r2;
    k = Lanes(leaf, s).withinByFours([r2] { return r2; }, [&](uint32_t e, double d2) { emit(vals[e], d2); });
#endif
    for (; k < leaf.size; ++k) {
        const double dx = s.c[0] - coords(leaf, 0)[k];
        const double dy = s.c[1] - coords(leaf, 1)[k];
        double d2 = dx * dx + dy * dy;
        if constexpr (D == 3) {
            const double dz = s.c[2] - coords(leaf, 2)[k];
            d2 += dz * dz;
        }
        if (s.r2 >= d2)
            emit(vals[k], d2);
    }
}

template <class T, class P, int D>
void OcTreeStd<T, P, D>::getEuclideanRangeFine(P const& centre, double radius, std::vector<T>& result) const
{
    sphereQuery<false>(centre, radius, [&result](T const& v, double) { result.push_back(v); });
}

template <class T, class P, int D>
void OcTreeStd<T, P, D>::getEuclideanRangeFine(P const& centre, double radius, std::multimap<double, T>& result) const
{
    // A multimap puts an element after those with an equal key, so equal distances keep tree order.
    sphereQuery<true>(centre, radius, [&result](T const& v, double d2) { result.emplace(d2, v); });
}

template <class T, class P, int D>
void OcTreeStd<T, P, D>::getEuclideanRangeFine(P const& centre, double radius,
                                               std::vector<std::pair<double, T>>& result) const
{
    const std::size_t first = result.size();
    sphereQuery<true>(centre, radius, [&result](T const& v, double d2) { result.emplace_back(d2, v); });
    // Stable: in place for the few dozen a radius usually holds, by merging beyond.
    const auto begin = result.begin() + std::ptrdiff_t(first);
    if (result.size() - first > 64) {
        std::stable_sort(begin, result.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
        return;
    }
    for (auto i = begin; i != result.end(); ++i) {
        const std::pair<double, T> e = *i;
        auto j = i;
        for (; j != begin && e.first < (j - 1)->first; --j)
            *j = *(j - 1);
        *j = e;
    }
}

// The nearest element within a radius. It takes the nodes and elements the radius query takes, by
// the same tests, but visits the wanted children of a branch nearest first and leaves every node
// whose nearest point lies beyond the best distance found so far. The visiting order then differs
// from the other queries', so equal distances are decided by the place of each element's leaf in
// their order (leaves in the order of their paths, elements of a leaf in storage order).

template <class T, class P, int D>
bool OcTreeStd<T, P, D>::getEuclideanNearestFine(P const& centre, double radius, T& value) const
{
    const Nearest best = nearestWithin(centre, radius);
    if (best.found)
        value = best.value;
    return best.found;
}

template <class T, class P, int D> typename OcTreeStd<T, P, D>::Nearest
OcTreeStd<T, P, D>::nearestWithin(P const& centre, double radius, NearHint* hint) const
{
    Sphere s;
    const Box root = rootBox();
    Nearest best{false, 0.0, 0, T()};
    if (!sphereOver(centre, radius, root, s))
        return best;
    best.d2 = s.r2;
    if (!hint) {
        nearestIn(root_, root, 0, 1, s, best);
        return best;
    }
    const bool hinted = hint->tree_ == this && hint->size_ == size_ && hint->depth_;
    if (hinted)
        nearestFromHint(*hint, s, best);
    else
        nearestIn(root_, root, 0, 1, s, best);
    if (best.found && (!hinted || best.leaf != hint->leaf_))
        remember(*hint, best);
    return best;
}

// The answer is the least element by squared distance, then leaf order, then storage order, of all
// that the radius query reaches; pruning by the best so far leaves out only larger ones, so any start
// from a reached element gives the same. The hint's leaf is reached when its cell passes the radius
// query's test, since the tests of the branches above it are those of its cell's faces. A cell above
// the leaf whose every face lies farther than the leaf's best holds all that may be smaller: an
// element outside it lies beyond a face on some axis, and rounding is monotonic.
template <class T, class P, int D>
void OcTreeStd<T, P, D>::nearestFromHint(NearHint const& hint, Sphere const& s, Nearest& best) const
{
    const unsigned int last = hint.depth_ - 1;
    Box const& cell = hint.box_[last];
    bool reached = true;
    for (int i = 0; i < D; ++i)
        reached = reached && s.minus[i] <= cell.hi[i] && s.plus[i] > cell.lo[i];
    if (reached)
        nearestInLeaf(hint.node_[last], hint.leaf_, s, best);
    // A cell that holds the centre farther from each face than the best; it is reached as well.
    auto holds = [&s, &best](Box const& b) {
        for (int i = 0; i < D; ++i) {
            const double low = s.c[i] - b.lo[i];
            const double high = b.hi[i] - s.c[i];
            if (!(low >= 0 && high >= 0 && low * low > best.d2 && high * high > best.d2))
                return false;
        }
        return true;
    };
    unsigned int at = last;
    while (at > 0 && !holds(hint.box_[at]))
        --at;
    if (at == last)
        return;
    const LeafKey path = hint.leaf_ >> (D * (MaxDepth - (at + 1)));
    nearestIn(hint.node_[at], hint.box_[at], path, at + 1, s, best, reached ? hint.node_[last].data : nullptr);
}

// The nodes from the root to the leaf of the best element, by the path its key spells.
template <class T, class P, int D> void OcTreeStd<T, P, D>::remember(NearHint& hint, Nearest const& best) const
{
    hint.tree_ = this;
    hint.size_ = size_;
    hint.depth_ = 0;
    Slot node = root_;
    Box box = rootBox();
    for (unsigned int depth = 1;; ++depth) {
        hint.node_[depth - 1] = node;
        hint.box_[depth - 1] = box;
        if (!node.branch()) {
            hint.depth_ = depth;
            hint.leaf_ = best.leaf;
            return;
        }
        const unsigned k = unsigned(best.leaf >> (D * (MaxDepth - depth - 1))) & (ChildCount - 1);
        double centre[D];
        for (int i = 0; i < D; ++i)
            centre[i] = (box.lo[i] + box.hi[i]) * 0.5;
        Box sub;
        childBox(box, centre, k, sub);
        node = branches_[node.room].child[k];
        box = sub;
    }
}

// The first radius, which mostly holds an element, then one search within the largest: what a
// smaller radius takes the larger takes as well, so its nearest element is the nearest within the
// first radius that holds one, by the same tie-break. Only an element within a few ulps of that
// radius may be left out by the smaller radius's half-open steps; there the radii are searched one by
// one from that radius.
template <class T, class P, int D>
bool OcTreeStd<T, P, D>::getEuclideanNearestDoubling(P const& centre, double first, double limit, T& value) const
{
    return doubling(centre, first, limit, value, nullptr);
}

template <class T, class P, int D> bool OcTreeStd<T, P, D>::getEuclideanNearestDoubling(P const& centre, double first,
                                                                                        double limit, T& value,
                                                                                        NearHint& hint) const
{
    return doubling(centre, first, limit, value, &hint);
}

template <class T, class P, int D>
bool OcTreeStd<T, P, D>::doubling(P const& centre, double first, double limit, T& value, NearHint* hint) const
{
    auto fine = [&](double r) {
        const Nearest best = nearestWithin(centre, r, hint);
        if (best.found)
            value = best.value;
        return best.found;
    };
    auto after = [limit](double r) {
        const double next = 2 * r;
        return next > r && next < limit ? next : -1.0;
    };
    if (!(first >= 0) || fine(first))
        return first >= 0;
    if (!(after(first) >= 0))
        return false;
    double largest = first;
    for (double r = first; r >= 0; r = after(r))
        largest = r;
    const Nearest best = nearestWithin(centre, largest, hint);
    if (!best.found)
        return false;
    const double distance = std::sqrt(best.d2);
    double reach = largest;
    for (int i = 0; i < D; ++i)
        reach = std::max(reach, std::fabs(centre[i]) + largest);
    const double ulps = 1e-13 * reach;
    for (double r = first; r >= 0; r = after(r)) {
        if (distance < r - ulps) {
            value = best.value;
            return true;
        }
        if (distance <= r + ulps)
            for (; r >= 0; r = after(r))
                if (fine(r))
                    return true;
    }
    return false;
}

template <class T, class P, int D>
void OcTreeStd<T, P, D>::nearestInLeaf(Slot const& node, LeafKey leaf, Sphere const& s, Nearest& best)
{
    // Within the leaf only a nearer element replaces; across leaves an equal one from an earlier leaf.
    const bool earlier = best.found && leaf < best.leaf;
    T const* vals = values(node);
    auto consider = [&](uint32_t k, double d2) {
        if (!(best.d2 >= d2))
            return;
        if (!best.found || d2 < best.d2 || (earlier && best.leaf != leaf)) {
            best.found = true;
            best.d2 = d2;
            best.leaf = leaf;
            best.value = vals[k];
        }
    };
    // The radius query's own expressions, so that the same elements pass.
    auto distance = [&](uint32_t k) {
        const double dx = s.c[0] - coords(node, 0)[k];
        const double dy = s.c[1] - coords(node, 1)[k];
        if constexpr (D == 2) {
            return dx * dx + dy * dy;
        } else {
            const double dz = s.c[2] - coords(node, 2)[k];
            return dx * dx + dy * dy + dz * dz;
        }
    };
    uint32_t k = 0;
#ifdef __SSE2__
    // Most lie beyond the best, so four are judged at once and only those within the best are
    // considered, in their order.
    const Lanes lanes(node, s);
    k = lanes.withinByFours([&best] { return best.d2; }, consider);
    for (; k + 1 < node.size; k += 2) {
        const __m128d d2 = lanes.squared(k);
        if (!_mm_movemask_pd(_mm_cmple_pd(d2, _mm_set1_pd(best.d2))))
            continue;
        double lane[2];
        _mm_storeu_pd(lane, d2);
        consider(k, lane[0]);
        consider(k + 1, lane[1]);
    }
#endif
    for (; k < node.size; ++k)
        consider(k, distance(k));
}

template <class T, class P, int D> void OcTreeStd<T, P, D>::nearestIn(Slot const& node, Box const& box, LeafKey path,
                                                                      unsigned int depth, Sphere const& s,
                                                                      Nearest& best, unsigned char const* skip) const
{
    if (!node.branch()) {
        if (node.data != skip)
            nearestInLeaf(node, path << (D * (MaxDepth - depth)), s, best);
        return;
    }
    Branch const& b = branches_[node.room];
    double centre[D];
    const unsigned wanted =
        wantedChildren(box, centre, [&s](int i, double c) { return std::make_pair(s.minus[i] <= c, s.plus[i] > c); });
    // The wanted children that exist, nearest first. A child's distance is the sum over the axes of
    // its half's part, as nearestSquared() sums it for the child's box.
    double part[2][D];
    for (int i = 0; i < D; ++i) {
        part[0][i] = axisGap(s.c[i], box.lo[i], centre[i]);
        part[1][i] = axisGap(s.c[i], centre[i], box.hi[i]);
    }
    unsigned order[ChildCount];
    double near[ChildCount];
    int n = 0;
    for (unsigned k = 0; k < ChildCount; ++k) {
        if (!b.child[k].size || !(wanted & (1u << k)))
            continue;
        double d = 0.0;
        for (int i = 0; i < D; ++i)
            d += part[(k >> i) & 1][i];
        if (d > best.d2)
            continue;
        int at = n++;
        for (; at > 0 && near[at - 1] > d; --at) {
            order[at] = order[at - 1];
            near[at] = near[at - 1];
        }
        order[at] = k;
        near[at] = d;
    }
    for (int j = 0; j < n; ++j) {
        // The best may have come nearer since the child was judged.
        if (near[j] > best.d2)
            continue;
        Box sub;
        childBox(box, centre, order[j], sub);
        nearestIn(b.child[order[j]], sub, (path << D) | order[j], depth + 1, s, best);
    }
}

// ---------------------------------------------------------------------------------------------
// Box queries over the half-open window [L, U). A node is searched when L <= upper and lower < U on
// every compared axis. Mode 0: values; 1: keyed by the squared distance to the window's centre;
// 2: whole leaves (cell-wise).

template <class T, class P, int D> template <int Mode, class Emit>
void OcTreeStd<T, P, D>::windowQuery(P const& lower, P const& upper, Emit const& emit) const
{
    Window w;
    const Box root = rootBox();
    for (int i = 0; i < D; ++i) {
        w.lo[i] = lower[i];
        w.hi[i] = upper[i];
        w.mid[i] = (lower[i] + upper[i]) * 0.5;
        if (!(w.lo[i] <= root.hi[i] && root.lo[i] < w.hi[i]))
            return;
    }

    // Only the plain form takes a node inside the window whole; the keyed one needs every distance.
    auto judge = [&w](Box const& b) {
        if (Mode != 0)
            return Search;
        for (int i = 0; i < D; ++i)
            if (!(w.lo[i] <= b.lo[i] && b.hi[i] < w.hi[i]))
                return Search;
        return Whole;
    };
    auto halves = [&w](int i, double c) { return std::make_pair(w.lo[i] <= c, c < w.hi[i]); };
    auto scan = [&w, &emit](Slot const& leaf, bool covered) {
        T const* vals = values(leaf);
        if (Mode == 2 || covered) {
            for (uint32_t k = 0; k < leaf.size; ++k)
                emit(vals[k], 0.0);
            return;
        }
        double const* axis[D];
        for (int i = 0; i < D; ++i)
            axis[i] = coords(leaf, i);
        for (uint32_t k = 0; k < leaf.size; ++k) {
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
    };
    search(halves, judge, scan);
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
void OcTreeStd<T, P, D>::getManhattenRangeCellWise(P const& lower, P const& upper, double, std::vector<T>& result) const
{
    windowQuery<2>(lower, upper, [&result](T const& v, double) { result.push_back(v); });
}

template <class T, class P, int D> OcTreeStd<T, P, D>::ElementWalk::ElementWalk(OcTreeStd const& tree)
{
    if (tree.root_.size)
        add(tree, tree.root_, tree.rootBox());
    unsigned long long total = 0;
    for (Slot const& leaf : leaves_) {
        offsets_.push_back(total);
        total += leaf.size;
    }
    offsets_.push_back(total);
}

// Adds the subtree of a node that holds something, depth-first, children in child order.
template <class T, class P, int D>
uint32_t OcTreeStd<T, P, D>::ElementWalk::add(OcTreeStd const& tree, Slot const& slot, Box const& cell)
{
    const uint32_t at = uint32_t(nodes_.size());
    nodes_.push_back(Node{});
    Box box;
    for (int i = 0; i < D; ++i) {
        box.lo[i] = HUGE_VAL;
        box.hi[i] = -HUGE_VAL;
    }
    uint32_t leaf = NoLeaf;
    if (!slot.branch()) {
        leaf = uint32_t(leaves_.size());
        leaves_.push_back(slot);
        leafNode_.push_back(at);
        for (int i = 0; i < D; ++i) {
            double const* c = coords(slot, i);
            for (uint32_t k = 0; k < slot.size; ++k) {
                box.lo[i] = std::min(box.lo[i], c[k]);
                box.hi[i] = std::max(box.hi[i], c[k]);
            }
        }
    } else {
        double centre[D];
        wantedChildren(cell, centre, [](int, double) { return std::make_pair(true, true); });
        for (unsigned k = 0; k < ChildCount; ++k) {
            const Slot child = tree.branches_[slot.room].child[k];
            if (!child.size)
                continue;
            Box sub;
            childBox(cell, centre, k, sub);
            const uint32_t c = add(tree, child, sub);
            for (int i = 0; i < D; ++i) {
                box.lo[i] = std::min(box.lo[i], nodes_[c].box.lo[i]);
                box.hi[i] = std::max(box.hi[i], nodes_[c].box.hi[i]);
            }
        }
    }
    nodes_[at] = Node{box, uint32_t(nodes_.size()), leaf};
    return at;
}

// The leaf of element e: the current one, the next, or found by bisection.
template <class T, class P, int D> uint32_t OcTreeStd<T, P, D>::ElementWalk::Cursor::locate(unsigned long long e)
{
    std::vector<unsigned long long> const& at = walk_.offsets_;
    if (leaf_ + 1 < at.size() && at[leaf_] <= e && e < at[leaf_ + 1])
        return leaf_;
    if (leaf_ + 2 < at.size() && at[leaf_ + 1] <= e && e < at[leaf_ + 2])
        return ++leaf_;
    leaf_ = uint32_t(std::upper_bound(at.begin(), at.end(), e) - at.begin()) - 1;
    return leaf_;
}

// Gathers the leaves that nearNode(box) keeps for a leaf; false when they are gathered already.
template <class T, class P, int D> template <class NearNode>
bool OcTreeStd<T, P, D>::ElementWalk::Cursor::gather(uint32_t leaf, Kind kind, double extent, NearNode const& nearNode)
{
    if (gatheredFor_ == leaf && kind_ == kind && extent_ == extent)
        return false;
    gatheredFor_ = leaf;
    kind_ = kind;
    extent_ = extent;
    nearLeaves_.clear();
    std::vector<Node> const& nodes = walk_.nodes_;
    for (uint32_t n = 0; n < nodes.size();) {
        Node const& node = nodes[n];
        if (!nearNode(node.box)) {
            n = node.end;
            continue;
        }
        if (node.leaf != NoLeaf)
            nearLeaves_.push_back({walk_.leaves_[node.leaf], node.box});
        ++n;
    }
    return true;
}

// Every element nearer than the radius to an element of the leaf lies in a leaf gathered for it,
// and the tests below pass over no such element: the distances of boxes bound those of their
// elements as computed, since rounding is monotonic.
template <class T, class P, int D>
T OcTreeStd<T, P, D>::ElementWalk::Cursor::countWithin(unsigned long long e, double radius, unsigned long long& count)
{
    const uint32_t leaf = locate(e);
    Slot const& home = walk_.leaves_[leaf];
    const uint32_t k = uint32_t(e - walk_.offsets_[leaf]);
    double c[D];
    for (int i = 0; i < D; ++i)
        c[i] = coords(home, i)[k];
    const double r2 = radius * radius;

    Box const& mine = walk_.nodes_[walk_.leafNode_[leaf]].box;
    gather(leaf, Sphere, radius, [&mine, r2](Box const& b) {
        double gap2 = 0.0;
        for (int i = 0; i < D; ++i) {
            const double g = b.lo[i] > mine.hi[i]   ? b.lo[i] - mine.hi[i]
                             : mine.lo[i] > b.hi[i] ? mine.lo[i] - b.hi[i]
                                                    : 0.0;
            gap2 += g * g;
        }
        return gap2 <= r2;
    });

    unsigned long long n = 0;
    for (std::pair<Slot, Box> const& candidate : nearLeaves_) {
        Box const& b = candidate.second;
        double nearest = 0.0, far = 0.0;
        for (int i = 0; i < D; ++i) {
            const double d = c[i] < b.lo[i] ? b.lo[i] - c[i] : c[i] > b.hi[i] ? c[i] - b.hi[i] : 0.0;
            nearest += d * d;
            const double a = c[i] - b.lo[i];
            const double z = c[i] - b.hi[i];
            far += std::max(a * a, z * z);
        }
        if (nearest > r2)
            continue;
        Slot const& other = candidate.first;
        if (far <= r2) {
            n += other.size;
            continue;
        }
        n += countInside(other, c, r2);
    }
    count = n;
    return values(home)[k];
}

// The elements of a leaf at squared distance at most r2 from c, as the radius query computes it.
template <class T, class P, int D>
unsigned long long OcTreeStd<T, P, D>::ElementWalk::Cursor::countInside(Slot const& other, double const* c, double r2)
{
    double const* x = coords(other, 0);
    double const* y = coords(other, 1);
    unsigned long long inside = 0;
    uint32_t j = 0;
#ifdef __SSE2__
    // Two elements a lane each, in the same operations; a lane within adds its all-ones mask (-1)
    // negated, two sums so that the additions of one pair need not wait for the other's.
    {
        const Lanes leaf(other, c);
        const __m128d bound = _mm_set1_pd(r2);
        auto within = [&](uint32_t at) { return _mm_castpd_si128(_mm_cmple_pd(leaf.squared(at), bound)); };
        __m128i sumA = _mm_setzero_si128(), sumB = _mm_setzero_si128();
        for (; j + 3 < other.size; j += 4) {
            sumA = _mm_sub_epi64(sumA, within(j));
            sumB = _mm_sub_epi64(sumB, within(j + 2));
        }
        for (; j + 1 < other.size; j += 2)
            sumA = _mm_sub_epi64(sumA, within(j));
        alignas(16) unsigned long long lanes[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_add_epi64(sumA, sumB));
        inside = lanes[0] + lanes[1];
    }
#endif
    if constexpr (D == 2) {
        for (; j < other.size; ++j) {
            const double dx = c[0] - x[j];
            const double dy = c[1] - y[j];
            inside += r2 >= dx * dx + dy * dy;
        }
    } else {
        double const* z = coords(other, 2);
        for (; j < other.size; ++j) {
            const double dx = c[0] - x[j];
            const double dy = c[1] - y[j];
            const double dz = c[2] - z[j];
            inside += r2 >= dx * dx + dy * dy + dz * dz;
        }
    }
    return inside;
}

template <class T, class P, int D> template <class Visit>
T OcTreeStd<T, P, D>::ElementWalk::Cursor::window(unsigned long long e, double halfWidth, Visit const& visit)
{
    const uint32_t leaf = locate(e);
    Slot const& home = walk_.leaves_[leaf];
    const uint32_t k = uint32_t(e - walk_.offsets_[leaf]);
    double lo[D], hi[D];
    for (int i = 0; i < D; ++i) {
        const double c = coords(home, i)[k];
        lo[i] = c - halfWidth;
        hi[i] = c + halfWidth;
    }

    // The windows' corners move with the elements, and rounding keeps their order. The leaves and
    // elements near the leaf are sorted out once for all of its elements.
    Box const& mine = walk_.nodes_[walk_.leafNode_[leaf]].box;
    const bool fresh = gather(leaf, Square, halfWidth, [&mine, halfWidth](Box const& b) {
        for (int i = 0; i < D; ++i)
            if (!(mine.lo[i] - halfWidth <= b.hi[i] && b.lo[i] < mine.hi[i] + halfWidth))
                return false;
        return true;
    });
    if (fresh) {
        whole_.clear();
        near_.clear();
        for (std::pair<Slot, Box> const& candidate : nearLeaves_) {
            Slot const& other = candidate.first;
            Box const& b = candidate.second;
            bool whole = true;
            for (int i = 0; i < D; ++i)
                whole = whole && mine.hi[i] - halfWidth <= b.lo[i] && b.hi[i] < mine.lo[i] + halfWidth;
            if (whole) {
                whole_.push_back(other);
                continue;
            }
            Near e;
            for (uint32_t j = 0; j < other.size; ++j) {
                bool in = true;
                for (int i = 0; i < D; ++i) {
                    e.c[i] = coords(other, i)[j];
                    in = in && mine.lo[i] - halfWidth <= e.c[i] && e.c[i] < mine.hi[i] + halfWidth;
                }
                if (!in)
                    continue;
                e.value = values(other)[j];
                near_.push_back(e);
            }
        }
        std::sort(near_.begin(), near_.end(), [](Near const& a, Near const& b) { return a.c[0] < b.c[0]; });
    }

    for (Slot const& whole : whole_) {
        T const* vals = values(whole);
        for (uint32_t j = 0; j < whole.size; ++j)
            visit(vals[j]);
    }
    auto q = std::lower_bound(near_.begin(), near_.end(), lo[0], [](Near const& a, double x) { return a.c[0] < x; });
    for (; q != near_.end() && q->c[0] < hi[0]; ++q) {
        bool in = true;
        for (int i = 1; i < D; ++i)
            in = in && lo[i] <= q->c[i] && q->c[i] < hi[i];
        if (in)
            visit(q->value);
    }
    return values(home)[k];
}

// ---------------------------------------------------------------------------------------------

template <class T, class P, int D> void OcTreeStd<T, P, D>::describe(Slot const& node, Box const& box,
                                                                     unsigned int depth, unsigned int detail,
                                                                     std::string& out) const
{
    std::string indent;
    for (unsigned int d = 0; d < depth; ++d)
        indent += "   ";
    out += indent;
    if (node.branch()) {
        unsigned int children = 0;
        for (Slot const& c : branches_[node.room].child)
            children += c.size != 0;
        out += "Branch with childs: ";
        out += std::to_string(children);
    } else {
        out += "Leave with elements: ";
        out += std::to_string(node.size);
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

    if (!node.branch()) {
        if (detail >= 2)
            for (uint32_t k = 0; k < node.size; ++k) {
                out += indent;
                OcTreeStdText::appendValue(out, values(node)[k]);
                out += "\n";
            }
        return;
    }
    double centre[D];
    wantedChildren(box, centre, [](int, double) { return std::make_pair(true, true); });
    for (unsigned k = 0; k < ChildCount; ++k) {
        // A copy: the record is read again for each child, never held across the recursion.
        const Slot child = branches_[node.room].child[k];
        if (!child.size)
            continue;
        Box sub;
        childBox(box, centre, k, sub);
        describe(child, sub, depth + 1, detail, out);
    }
}

template <class T, class P, int D> std::string OcTreeStd<T, P, D>::toString(unsigned int detail) const
{
    std::string out;
    describe(root_, rootBox(), 1, detail, out);
    return out;
}
