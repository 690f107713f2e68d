#pragma once
// Grids: base spaces (skeletons of vertices, cells, fragments ... and coordinate charts), and the
// representations of skeletons over charts or over other skeletons, which hold the fields.
#include <Ackra/Field.hpp>
#include <Ackra/FragmentID.hpp>
#include <Ackra/MemBase.hpp>
#include <Ackra/Ownable.hpp>
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Fiber {

class BaseSpace;
class BaseSpaceDependency;
class Grid;

// The name of the field of positions.
inline constexpr char FIBER_POSITIONS[] = "Positions";

// A skeleton is known by its dimension (0 vertices, 1 edges, ..., 3 cells) and its refinement
// depth; different depths of one dimension are different skeletons.
struct QTARN_API SkeletonID {
    int dimension = 0;
    int depth = 0;

    SkeletonID() = default;
    SkeletonID(int dimension_, int depth_) : dimension(dimension_), depth(depth_) {}

    // "Skeleton_<dimension>_<depth>": a name usable in file and group paths.
    std::string Name() const;

    bool operator<(const SkeletonID& o) const
    {
        return dimension != o.dimension ? dimension < o.dimension : depth < o.depth;
    }
    bool operator==(const SkeletonID& o) const { return dimension == o.dimension && depth == o.depth; }
    bool operator!=(const SkeletonID& o) const { return !(*this == o); }
};

// Something fields can be represented over: a chart or a skeleton.
class QTARN_API BaseSpace : public Ownable<BaseSpaceDependency>::Container {
public:
    ~BaseSpace() override;
    // The name of the base space within its grid; unique among charts, and among skeletons.
    virtual std::string getName() const = 0;
    // Unique among all base spaces of a grid: kind and name.
    virtual std::string baseKey() const = 0;
};

using BaseSpaceRef = Kelbo::StrongPtr<BaseSpace, Ownable<BaseSpaceDependency>::Container>;
using BaseSpaceWeakRef = Kelbo::WeakPtrImpl<BaseSpace, Ownable<BaseSpaceDependency>::Container>;

// Chart types.
struct CartesianChart3D {
    static constexpr int dimension = 3;
};

class QTARN_API ChartID : public Kelbo::ReferenceBase<ChartID> {
public:
    ChartID(const std::string& name, const std::type_info& type);
    ~ChartID() override;
    const std::string& name() const noexcept { return name_; }
    const std::type_info& type() const noexcept { return *type_; }

private:
    std::string name_;
    const std::type_info* type_;
};

using ChartIDRef = Kelbo::StrongPtr<ChartID, ChartID>;

// A coordinate chart. An empty chart name means the default name of its type ("Cartesian").
class QTARN_API Chart : public BaseSpace {
public:
    Chart(const std::string& name, const std::type_info& type, int dimension);
    ~Chart() override;

    static std::string defaultName(const std::string& name);

    const ChartIDRef& getChartID() const noexcept { return id_; }
    const std::type_info& type() const noexcept { return id_->type(); }
    int dimension() const noexcept { return dimension_; }
    std::string getName() const override { return id_->name(); }
    std::string baseKey() const override;

private:
    ChartIDRef id_;
    int dimension_;
};

using ChartRef = Kelbo::StrongPtr<Chart, Ownable<BaseSpaceDependency>::Container>;

class QTARN_API FieldID : public Kelbo::ReferenceBase<FieldID> {
public:
    explicit FieldID(const std::string& name) : Kelbo::ReferenceBase<FieldID>(this), name_(name) {}
    ~FieldID() override = default;
    const std::string& name() const noexcept { return name_; }
    const std::string& Name() const noexcept { return name_; }

private:
    std::string name_;
};

using FieldIDRef = Kelbo::StrongPtr<FieldID, FieldID>;

class Representation;
using RepresentationRef = Kelbo::StrongPtr<Representation, Ownable<Field>::Container>;

// A worker applied to the fields of a representation, in order.
class QTARN_API FieldIterator {
public:
    virtual ~FieldIterator();
    // Answering false stops the iteration.
    virtual bool apply(const FieldID& id, const Field& field) = 0;
};

// What a field lookup by name answers: the representation's own reference to the field (so a
// field made through it is the representation's), or the shared null field reference.
class QTARN_API FieldProxy {
public:
    FieldProxy();
    FieldProxy(const RepresentationRef& owner, const Field::Ref& entry);
    ~FieldProxy();

    FieldProxy(const FieldProxy&);
    FieldProxy& operator=(const FieldProxy&);

    operator const Field::Ref&() const noexcept { return *entry_; }
    const Field::Ref& getField() const noexcept { return *entry_; }
    Field* operator->() const { return entry_->getPtrValue(); }
    bool operator!() const noexcept { return !*entry_; }

private:
    RepresentationRef owner_;
    const Field::Ref* entry_;
};

// The fields of one skeleton over one base space (a chart or a coarser skeleton), by name.
class QTARN_API Representation : public Ownable<Field>::Container {
public:
    // Fields made here share the fragment identifiers ids; with regularLayoutRank 3 they are
    // regularly fragmented fields.
    Representation(const std::string& baseKey, const FragmentIDCollectionRef& ids, int regularLayoutRank = 0);
    ~Representation() override;

    // The key of the base space it is over (see BaseSpace::baseKey).
    const std::string& getBaseKey() const noexcept { return baseKey_; }

    // The identifier of the field of that name: the existing field's, or a new one.
    FieldIDRef createFieldID(const std::string& name) const;
    // The identifier of an existing field; null when there is none of that name.
    FieldIDRef findFieldID(const std::string& name) const;

    // The representation's reference to the field, or the shared null field reference.
    const Field::Ref& findField(const FieldIDRef& id) const;
    const Field::Ref& findField(const std::string& name) const;
    // The field "Positions", or the shared null field reference.
    const Field::Ref& Positions() const;

    // The field of the identifier's name, made when absent: over the given fragment identifiers
    // (null: the grid's) and with data as its unfragmented data (may be null).
    FieldProxy makeField(const Kelbo::WeakPtrImpl<FieldID, FieldID>& id, const FragmentIDCollectionRef& fragments,
                         const MemBase::ArrayRef& data);

    // Find-or-create by name.
    FieldProxy operator[](const std::string& name);

    // The lookup by name through a reference: find-or-create on a live representation, the empty
    // proxy (the shared null field) on a null or dead one.
    static FieldProxy lookup(const RepresentationRef& representation, const std::string& name);

    // Fields in order of creation.
    std::vector<std::pair<std::string, Field::Ref>> getFields() const;
    uint64_t getNumberOfFields() const;

    // Calls the iterator for each field in order while it answers true; false when it stopped.
    bool iterate(FieldIterator& iterator) const;

    const FragmentIDCollectionRef& getFragmentIDCollection() const noexcept { return ids_; }
    int regularLayoutRank() const noexcept { return regularLayoutRank_; }

private:
    struct Impl;
    std::string baseKey_;
    FragmentIDCollectionRef ids_;
    int regularLayoutRank_;
    std::unique_ptr<Impl> impl_;
};

// The representations of a skeleton, by the base space they are over.
class QTARN_API RepresentationMap {
public:
    RepresentationMap();
    virtual ~RepresentationMap();

    RepresentationMap(const RepresentationMap&) = delete;
    RepresentationMap& operator=(const RepresentationMap&) = delete;

    // Null when there is none over that base space.
    RepresentationRef operator()(const BaseSpace& base) const;
    RepresentationRef operator()(const BaseSpaceWeakRef& base) const;
    RepresentationRef findRepresentation(const std::string& baseKey) const;

    // By base key.
    std::vector<std::pair<std::string, RepresentationRef>> getRepresentations() const;

protected:
    RepresentationRef makeRepresentationFor(const std::string& baseKey, const FragmentIDCollectionRef& ids,
                                            int regularLayoutRank);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class QTARN_API Skeleton : public BaseSpace, public RepresentationMap {
public:
    Skeleton(const SkeletonID& id, const FragmentIDCollectionRef& ids);
    ~Skeleton() override;

    const SkeletonID& getID() const noexcept { return id_; }
    int dimension() const noexcept { return id_.dimension; }
    int depth() const noexcept { return id_.depth; }
    std::string getName() const override { return id_.Name(); }
    std::string baseKey() const override;

    // The representation over base, made when absent.
    RepresentationRef makeRepresentation(const BaseSpace& base);
    RepresentationRef makeRepresentation(const std::string& baseKey);

    // Fields of this skeleton are regularly fragmented over an N-dimensional layout of fragments
    // (0: irregularly fragmented). Set before fields are made.
    void setRegularLayoutRank(int rank) noexcept { regularLayoutRank_ = rank; }
    int regularLayoutRank() const noexcept { return regularLayoutRank_; }

private:
    SkeletonID id_;
    FragmentIDCollectionRef ids_;
    int regularLayoutRank_ = 0;
};

using SkeletonRef = Kelbo::StrongPtr<Skeleton, Ownable<BaseSpaceDependency>::Container>;
using SkeletonMap = std::map<SkeletonID, SkeletonRef>;

// A grid: skeletons and charts with the representations between them. Fragment identifiers are
// shared by every field of the grid. Safe for concurrent lookups.
class QTARN_API Grid : public Ownable<BaseSpace>::Container {
public:
    using Ref = Kelbo::StrongPtr<Grid, Ownable<BaseSpace>::Container>;

    explicit Grid(const std::string& name);
    ~Grid() override;

    const std::string& name() const noexcept { return name_; }
    const FragmentIDCollectionRef& getFragmentIDCollection() const noexcept { return ids_; }

    // Skeletons.
    SkeletonRef getSkeleton(const SkeletonID& id) const; // null when absent
    SkeletonRef makeSkeleton(const SkeletonID& id);      // made when absent
    SkeletonMap getSkeletons() const;
    // The vertex skeleton (dimension 0) of the given depth; for a negative depth the coarsest one.
    SkeletonRef findVertices(int depth = -1) const;
    // The finest vertex skeleton whose depth does not exceed limit.
    SkeletonRef findHighestHomogenousVertexRefinement(int limit) const;

    // Charts.
    ChartRef findChart(const std::type_info& type, const std::string& name) const;
    template <class ChartType> ChartRef findChart(const std::string& name) const
    {
        return findChart(typeid(ChartType), name);
    }
    ChartRef findChart(const ChartIDRef& id) const;
    ChartRef findCartesianChart(const std::string& name) const;
    ChartRef makeChart(const std::type_info& type, const std::string& name, int dimension);
    ChartRef makeCartesianChart(const std::string& name);
    std::vector<ChartRef> getCharts() const;

    // Representations in Cartesian charts.
    RepresentationRef getCartesianRepresentation(const SkeletonRef& skeleton, const std::string& chart) const;
    // Of the vertex skeleton.
    RepresentationRef getCartesianRepresentation(const std::string& chart) const;
    // Makes the Cartesian chart (of the given dimension), a vertex skeleton if the grid has none
    // (SkeletonID(0, 0)), and the vertices' representation in the chart.
    RepresentationRef makeCartesianRepresentation(int dimension, const std::string& chart);

    // The "Positions" field of the vertices in the default Cartesian chart; null when absent.
    Field::Ref CartesianPositions() const;
    // The "Positions" field of a skeleton in the chart of the identifier; null when absent.
    Field::Ref getPositions(const ChartIDRef& chart, const SkeletonRef& skeleton) const;

private:
    struct Impl;
    std::string name_;
    FragmentIDCollectionRef ids_;
    std::unique_ptr<Impl> impl_;
};

} // namespace Fiber

namespace Kelbo {
template <> struct IndexAccess<Fiber::Representation> {
    template <class R> static Fiber::FieldProxy lookup(const R& representation, const std::string& name)
    {
        return Fiber::Representation::lookup(Fiber::RepresentationRef(representation), name);
    }
};
} // namespace Kelbo
