/*
 * Finds or makes the parts of a grid on three levels: the grid keeps skeletons and charts, a
 * skeleton keeps representations by the key of their base space, and a representation keeps fields
 * by name. Each level has its own shared mutex. Making something first looks under a shared lock,
 * builds the new object with no lock held, then inserts it under an exclusive lock, where an entry
 * that another thread added meanwhile wins. The grid's fragment identifiers pass down through its
 * skeletons and representations to the fields, unless makeField is given others.
 */
#include <Lattix/Grid.hpp>

#include <mutex>
#include <shared_mutex>

namespace Fiber {

// ------------------------------------------------------------------------------------------------
std::string SkeletonID::Name() const
{
    return "Skeleton_" + std::to_string(dimension) + "_" + std::to_string(depth);
}

BaseSpace::~BaseSpace() = default;

// Only the address of type is kept, which is enough because a type_info obtained from typeid lives
// until the program ends.
ChartID::ChartID(const std::string& name, const std::type_info& type)
    : Kelbo::ReferenceBase<ChartID>(this), name_(name), type_(&type)
{
}
ChartID::~ChartID() = default;

Chart::Chart(const std::string& name, const std::type_info& type, int dimension)
    : id_(new ChartID(defaultName(name), type)), dimension_(dimension)
{
}
Chart::~Chart() = default;

std::string Chart::defaultName(const std::string& name)
{
    return name.empty() ? std::string("Cartesian") : name;
}

std::string Chart::baseKey() const
{
    // The prefix keeps a chart apart from a skeleton of the same name, since both kinds of key can
    // occur in one RepresentationMap.
    return "Chart:" + getName();
}

FieldIterator::~FieldIterator() = default;

// ------------------------------------------------------------------------------------------------
FieldProxy::FieldProxy() : entry_(&Field::NullPtrField()) {}

// entry_ points at the reference stored in the owner's map, so owner_ must be held with it to keep
// that map alive.
FieldProxy::FieldProxy(const RepresentationRef& owner, const Field::Ref& entry) : owner_(owner), entry_(&entry) {}

FieldProxy::~FieldProxy() = default;

FieldProxy::FieldProxy(const FieldProxy& o) : owner_(o.owner_), entry_(o.entry_) {}

FieldProxy& FieldProxy::operator=(const FieldProxy& o)
{
    owner_ = o.owner_;
    entry_ = o.entry_;
    return *this;
}

// ------------------------------------------------------------------------------------------------
struct Representation::Impl {
    // Guards both members below, which grow together: every name in order has an entry in fields,
    // so at() finds it.
    mutable std::shared_mutex mutex;
    // Map nodes never move: the references handed out stay where they are.
    std::map<std::string, std::pair<FieldIDRef, Field::Ref>> fields;
    // Order of creation, which the map loses because it sorts by name.
    std::vector<std::string> order;
};

// Null identifiers are replaced by a new collection, so makeField can fall back on ids_ without a
// check.
Representation::Representation(const std::string& baseKey, const FragmentIDCollectionRef& ids, int regularLayoutRank)
    : baseKey_(baseKey), ids_(ids.valid() ? ids : FragmentIDCollectionRef(new FragmentIDCollection)),
      regularLayoutRank_(regularLayoutRank), impl_(std::make_unique<Impl>())
{
}

Representation::~Representation() = default;

// A new identifier is not stored here; it enters the map only when makeField adds the field. Two
// calls for an absent name therefore give two separate objects.
FieldIDRef Representation::createFieldID(const std::string& name) const
{
    FieldIDRef existing = findFieldID(name);
    return existing ? existing : FieldIDRef(new FieldID(name));
}

FieldIDRef Representation::findFieldID(const std::string& name) const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    auto it = impl_->fields.find(name);
    return it == impl_->fields.end() ? FieldIDRef() : it->second.first;
}

// The name decides, not the identifier object, so another identifier of the same name finds the
// same field.
const Field::Ref& Representation::findField(const FieldIDRef& id) const
{
    return id ? findField(id->name()) : Field::NullPtrField();
}

// The returned reference stays good after the lock is released, because entries are only ever
// added, not erased or replaced. It must not outlive the representation.
const Field::Ref& Representation::findField(const std::string& name) const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    auto it = impl_->fields.find(name);
    return it == impl_->fields.end() ? Field::NullPtrField() : it->second.second;
}

const Field::Ref& Representation::Positions() const
{
    const FieldIDRef id = findFieldID(FIBER_POSITIONS);
    return id ? findField(id) : Field::NullPtrField();
}

// When the field exists it is returned as it stands, and fragments and data are ignored. A new
// field gets its data before it is inserted, so other threads do not find it half made.
FieldProxy Representation::makeField(const Kelbo::WeakPtrImpl<FieldID, FieldID>& id,
                                     const FragmentIDCollectionRef& fragments, const MemBase::ArrayRef& data)
{
    if (!id)
        return FieldProxy();
    const std::string name = id->name();
    const RepresentationRef self(static_cast<const Kelbo::ReferenceBase<Ownable<Field>::Container>*>(this));
    {
        std::shared_lock<std::shared_mutex> lock(impl_->mutex);
        auto it = impl_->fields.find(name);
        if (it != impl_->fields.end())
            return FieldProxy(self, it->second.second);
    }
    const FragmentIDCollectionRef& ids = fragments.valid() ? fragments : ids_;
    // Only rank 3 selects the regularly fragmented type; other ranks, 1 and 2 included, give a
    // plain Field. The cast gives both branches one pointer type.
    Field::Ref field(regularLayoutRank_ == 3 ? static_cast<Field*>(new RegularlyFragmentedField<3>(name, ids))
                                             : new Field(name, ids));
    if (data)
        field->setPersistentData(data, FragmentIDRef(), Kelbo::Cache::MemCache());
    std::unique_lock<std::shared_mutex> lock(impl_->mutex);
    // Looked up again because another thread may have made the field since the shared lock was
    // released. Its field then stays, and the one built here is dropped together with its data.
    auto it = impl_->fields.find(name);
    if (it == impl_->fields.end()) {
        FieldIDRef fieldID(static_cast<const Kelbo::ReferenceBase<FieldID>*>(id.getPtrValue()));
        it = impl_->fields.emplace(name, std::make_pair(fieldID, field)).first;
        // Done only on a real insertion, so a name is listed once.
        impl_->order.push_back(name);
    }
    return FieldProxy(self, it->second.second);
}

// Asking for an unknown name adds an empty field; findField asks without adding.
FieldProxy Representation::operator[](const std::string& name)
{
    return makeField(createFieldID(name), FragmentIDCollectionRef(), MemBase::ArrayRef());
}

FieldProxy Representation::lookup(const RepresentationRef& representation, const std::string& name)
{
    Representation* r = representation.getPtrValue();
    if (!r)
        return FieldProxy();
    // makeField takes the identifier weakly, so this reference keeps a new one alive until the map
    // entry holds it.
    const FieldIDRef id = r->createFieldID(name);
    return r->makeField(id, FragmentIDCollectionRef(), MemBase::ArrayRef());
}

std::vector<std::pair<std::string, Field::Ref>> Representation::getFields() const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    std::vector<std::pair<std::string, Field::Ref>> fields;
    fields.reserve(impl_->order.size());
    for (const auto& name : impl_->order)
        fields.emplace_back(name, impl_->fields.at(name).second);
    return fields;
}

uint64_t Representation::getNumberOfFields() const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    return impl_->order.size();
}

bool Representation::iterate(FieldIterator& iterator) const
{
    // The iterator works on a copy, with the lock released, so apply may look up or make fields
    // here without blocking itself. Fields made meanwhile are not visited.
    std::vector<std::pair<FieldIDRef, Field::Ref>> fields;
    {
        std::shared_lock<std::shared_mutex> lock(impl_->mutex);
        for (const auto& name : impl_->order)
            fields.push_back(impl_->fields.at(name));
    }
    for (const auto& f : fields)
        if (f.first && f.second && !iterator.apply(*f.first, *f.second))
            return false;
    return true;
}

// ------------------------------------------------------------------------------------------------
struct RepresentationMap::Impl {
    mutable std::shared_mutex mutex;
    std::map<std::string, RepresentationRef> representations;
};

RepresentationMap::RepresentationMap() : impl_(std::make_unique<Impl>()) {}
RepresentationMap::~RepresentationMap() = default;

RepresentationRef RepresentationMap::operator()(const BaseSpace& base) const
{
    return findRepresentation(base.baseKey());
}

RepresentationRef RepresentationMap::operator()(const BaseSpaceWeakRef& base) const
{
    const BaseSpace* b = base.getPtrValue();
    return b ? (*this)(*b) : RepresentationRef();
}

RepresentationRef RepresentationMap::findRepresentation(const std::string& baseKey) const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    auto it = impl_->representations.find(baseKey);
    return it == impl_->representations.end() ? RepresentationRef() : it->second;
}

std::vector<std::pair<std::string, RepresentationRef>> RepresentationMap::getRepresentations() const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    return {impl_->representations.begin(), impl_->representations.end()};
}

// The identifiers and the rank count only for a new representation; an existing one keeps those it
// was made with.
RepresentationRef RepresentationMap::makeRepresentationFor(const std::string& baseKey,
                                                           const FragmentIDCollectionRef& ids, int regularLayoutRank)
{
    if (RepresentationRef existing = findRepresentation(baseKey))
        return existing;
    RepresentationRef fresh(new Representation(baseKey, ids, regularLayoutRank));
    std::unique_lock<std::shared_mutex> lock(impl_->mutex);
    // emplace leaves an earlier entry in place, so threads racing for one key all get the same
    // representation and the spare one is dropped.
    auto it = impl_->representations.emplace(baseKey, fresh).first;
    return it->second;
}

// ------------------------------------------------------------------------------------------------
Skeleton::Skeleton(const SkeletonID& id, const FragmentIDCollectionRef& ids) : id_(id), ids_(ids) {}
Skeleton::~Skeleton() = default;

std::string Skeleton::baseKey() const
{
    return "Skeleton:" + getName();
}

RepresentationRef Skeleton::makeRepresentation(const BaseSpace& base)
{
    return makeRepresentation(base.baseKey());
}

// The rank is read at this moment, so a later setRegularLayoutRank does not reach representations
// that already exist.
RepresentationRef Skeleton::makeRepresentation(const std::string& baseKey)
{
    return makeRepresentationFor(baseKey, ids_, regularLayoutRank_);
}

// ------------------------------------------------------------------------------------------------
namespace {
// The type comes first, so charts of different types can share a name. An empty name is replaced
// before the key is built, so it finds the same chart as "Cartesian".
std::string chartKey(const std::type_info& type, const std::string& name)
{
    return std::string(type.name()) + '\n' + Chart::defaultName(name);
}
} // namespace

struct Grid::Impl {
    mutable std::shared_mutex mutex;
    SkeletonMap skeletons;
    std::map<std::string, ChartRef> charts;
    // Order of creation for getCharts, since the map sorts by key.
    std::vector<ChartRef> chartOrder;
};

Grid::Grid(const std::string& name) : name_(name), ids_(new FragmentIDCollection), impl_(std::make_unique<Impl>()) {}

Grid::~Grid() = default;

SkeletonRef Grid::getSkeleton(const SkeletonID& id) const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    auto it = impl_->skeletons.find(id);
    return it == impl_->skeletons.end() ? SkeletonRef() : it->second;
}

SkeletonRef Grid::makeSkeleton(const SkeletonID& id)
{
    if (SkeletonRef existing = getSkeleton(id))
        return existing;
    SkeletonRef fresh(new Skeleton(id, ids_));
    std::unique_lock<std::shared_mutex> lock(impl_->mutex);
    return impl_->skeletons.emplace(id, fresh).first->second;
}

SkeletonMap Grid::getSkeletons() const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    // Returns a copy: skeletons made later do not appear in it, while those in it are shared with
    // the grid.
    return impl_->skeletons;
}

SkeletonRef Grid::findVertices(int depth) const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    for (const auto& s : impl_->skeletons) // by dimension, then depth: the first vertex one is the coarsest
        if (s.first.dimension == 0 && (depth < 0 || s.first.depth == depth))
            return s.second;
    return SkeletonRef();
}

SkeletonRef Grid::findHighestHomogenousVertexRefinement(int limit) const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    SkeletonRef found;
    // Depths rise within dimension 0, so the last match is the finest: with depths 0, 1 and 3, a
    // limit of 2 ends at depth 1.
    for (const auto& s : impl_->skeletons)
        if (s.first.dimension == 0 && s.first.depth <= limit)
            found = s.second;
    return found;
}

ChartRef Grid::findChart(const std::type_info& type, const std::string& name) const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    auto it = impl_->charts.find(chartKey(type, name));
    return it == impl_->charts.end() ? ChartRef() : it->second;
}

ChartRef Grid::findChart(const ChartIDRef& id) const
{
    return id ? findChart(id->type(), id->name()) : ChartRef();
}

ChartRef Grid::findCartesianChart(const std::string& name) const
{
    return findChart(typeid(CartesianChart3D), name);
}

// The dimension is not part of the key, so an existing chart comes back with the dimension it was
// made with.
ChartRef Grid::makeChart(const std::type_info& type, const std::string& name, int dimension)
{
    if (ChartRef existing = findChart(type, name))
        return existing;
    ChartRef fresh(new Chart(name, type, dimension));
    std::unique_lock<std::shared_mutex> lock(impl_->mutex);
    auto inserted = impl_->charts.emplace(chartKey(type, name), fresh);
    // When another thread's chart is already in the map, listing fresh as well would show a chart
    // that no lookup returns.
    if (inserted.second)
        impl_->chartOrder.push_back(fresh);
    return inserted.first->second;
}

ChartRef Grid::makeCartesianChart(const std::string& name)
{
    return makeChart(typeid(CartesianChart3D), name, CartesianChart3D::dimension);
}

std::vector<ChartRef> Grid::getCharts() const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    return impl_->chartOrder;
}

RepresentationRef Grid::getCartesianRepresentation(const SkeletonRef& skeleton, const std::string& chart) const
{
    const ChartRef c = findCartesianChart(chart);
    if (!skeleton || !c)
        return RepresentationRef();
    return (*skeleton)(*c);
}

RepresentationRef Grid::getCartesianRepresentation(const std::string& chart) const
{
    return getCartesianRepresentation(findVertices(-1), chart);
}

RepresentationRef Grid::makeCartesianRepresentation(int dimension, const std::string& chart)
{
    const ChartRef c = makeChart(typeid(CartesianChart3D), chart, dimension);
    // Any vertex skeleton will do, the coarsest first: a grid with vertices only at depth 1 uses
    // those and gets no SkeletonID(0, 0).
    SkeletonRef vertices = findVertices(-1);
    if (!vertices)
        vertices = makeSkeleton(SkeletonID(0, 0));
    return vertices->makeRepresentation(*c);
}

Field::Ref Grid::CartesianPositions() const
{
    const RepresentationRef r = getCartesianRepresentation("");
    // Positions answers a reference into the representation; copying it into a Field::Ref lets the
    // result outlive r.
    return r ? Field::Ref(r->Positions()) : Field::Ref();
}

Field::Ref Grid::getPositions(const ChartIDRef& chart, const SkeletonRef& skeleton) const
{
    const ChartRef c = findChart(chart);
    // Both are checked before they are dereferenced below, and nothing is made when one is absent.
    if (!c || !skeleton)
        return Field::Ref();
    const RepresentationRef r = (*skeleton)(*c);
    return r ? Field::Ref(r->Positions()) : Field::Ref();
}

} // namespace Fiber
