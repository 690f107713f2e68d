/*
 * Holds grids by name in slices by time, and moves whole bundles to and from files. Reading goes
 * from load() or bindTo() through loadInto(), which has the file read completely before it is
 * applied to the bundle. Writing goes through save(), which flush() and the destructor reach for a
 * bound bundle. Whether a bound file is out of date follows from two things: the saved marks of
 * the data creators and a text signature of the structure. Reader-writer locks guard the maps, a
 * separate mutex the file binding, and file contents are read and written without holding either.
 */
#include "BundleFile.hpp"

#include <Garbix/Bundle.hpp>
#include <Garbix/GridSelector.hpp>
#include <Kelbo/Console.hpp>

#include <cmath>
#include <locale>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <sys/stat.h>

namespace Fiber {

// ------------------------------------------------------------------------------------------------
GridID::GridID(const std::string& name) : Kelbo::ReferenceBase<GridID>(this), name_(name) {}
GridID::~GridID() = default;

// Two nulls compare equal and a null comes before any name, which gives the strict order that
// std::map needs.
bool GridIDLess::operator()(const GridIDRef& a, const GridIDRef& b) const
{
    const GridID* x = a.getPtrValue();
    const GridID* y = b.getPtrValue();
    if (!x || !y)
        return !x && y;
    return x->name() < y->name();
}

GridList::GridList(std::vector<GridIDRef> ids) : ids_(std::move(ids)) {}
GridList::~GridList() = default;

StorageTransformations::StorageTransformations() = default;
StorageTransformations::~StorageTransformations() = default;

// The default names no external file for any field; a derived class overrides this to send fields
// elsewhere.
std::pair<std::string, std::string> StorageTransformations::getExternalLocation(double, const std::string&,
                                                                                const SkeletonID&, const std::string&,
                                                                                const std::string&) const
{
    return {};
}

// ------------------------------------------------------------------------------------------------
struct Slice::Impl {
    mutable std::shared_mutex mutex;
    // By name; each entry keeps the identifier it was made with.
    std::map<std::string, std::pair<GridIDRef, Grid::Ref>> grids;
};

Slice::Slice(double time) : time_(time), impl_(std::make_unique<Impl>()) {}
Slice::~Slice() = default;

// The lookup lets go of its shared lock before the grid is made, so two threads can both miss the
// name. emplace keeps the entry that came first, and both callers get that grid; the other fresh
// one is dropped.
Grid::Ref Slice::operator[](const std::string& name)
{
    if (Grid::Ref existing = (*this)(name))
        return existing;
    Grid::Ref fresh(new Grid(name));
    GridIDRef id(new GridID(name));
    std::unique_lock<std::shared_mutex> lock(impl_->mutex);
    return impl_->grids.emplace(name, std::make_pair(id, fresh)).first->second.second;
}

// Unlike operator[], this does not look for an existing grid. Holders of a replaced grid keep
// theirs, but it is no longer in the slice.
Grid::Ref Slice::newGrid(const std::string& name)
{
    Grid::Ref fresh(new Grid(name));
    setGrid(name, fresh);
    return fresh;
}

void Slice::setGrid(const std::string& name, const Grid::Ref& grid)
{
    GridIDRef id(new GridID(name));
    // Declared before the lock, so it is destroyed after the unlock: if the slice held the last
    // reference to the replaced grid, the grid is destroyed outside the mutex.
    std::pair<GridIDRef, Grid::Ref> previous;
    std::unique_lock<std::shared_mutex> lock(impl_->mutex);
    auto& entry = impl_->grids[name];
    previous = entry;
    // The first identifier made for a name stays when the grid is replaced, so identifiers already
    // handed out remain the ones in the map.
    entry = std::make_pair(previous.first ? previous.first : id, grid);
}

Grid::Ref Slice::operator()(const GridIDRef& id) const
{
    // A null identifier finds nothing instead of being dereferenced.
    return id ? (*this)(id->name()) : Grid::Ref();
}

Grid::Ref Slice::operator()(const GridID& id) const
{
    return (*this)(id.name());
}

Grid::Ref Slice::operator()(const std::string& name) const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    auto it = impl_->grids.find(name);
    return it == impl_->grids.end() ? Grid::Ref() : it->second.second;
}

// Answers a copy, so callers can walk it without the lock while others add or replace grids. The
// copy shares the grids themselves.
GridMap Slice::getGrids() const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    GridMap grids;
    for (const auto& g : impl_->grids)
        grids.emplace(g.second.first, g.second.second);
    return grids;
}

uint64_t Slice::getNumberOfGrids() const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    return impl_->grids.size();
}

// Grids are in memory from the moment a slice exists; their data are read as they are asked for.
bool Slice::accessSlice()
{
    return true;
}

// ------------------------------------------------------------------------------------------------
struct Bundle::Impl {
    // Guards the slices map only; each slice has a lock of its own for its grids.
    mutable std::shared_mutex mutex;
    std::map<double, SliceRef> slices;

    // The file binding and what was last read or written, guarded by fileMutex.
    mutable std::mutex fileMutex;
    // Empty means the bundle is not bound.
    std::string boundFile;
    // Makes flush() write even when nothing changed; cleared once a save to the bound file
    // succeeds.
    bool boundNew = false;
    StorageRef storage;
    ProgressRef progress;
    // While false, hasChanges() answers true, because nothing is known to match the file.
    bool haveSignature = false;
    // The result of signature() for the structure that the bound file is known to hold.
    std::string savedSignature;
    std::string lastError;
};

namespace {

// Allocated once and never destroyed, so a bundle that goes during static destruction can still
// lock it and report its failure.
std::mutex& handlerMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

// To be touched only while handlerMutex() is held. Like the mutex, it outlives static destruction.
Bundle::WriteFailureHandler& writeFailureHandler()
{
    static auto* h = new Bundle::WriteFailureHandler;
    return *h;
}

void reportWriteFailure(const std::string& file, const std::string& reason)
{
    // The handler is copied under the lock and called after it, so a handler may itself call
    // setWriteFailureHandler() without a deadlock.
    Bundle::WriteFailureHandler handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex());
        handler = writeFailureHandler();
    }
    if (handler)
        handler(file, reason);
    else
        Kelbo::Console() << "Fiber::Bundle: the bundle bound to " << file << " could not be written: " << reason;
}

// Everything a file records of the structure, as one text; equal texts, equal structure.
std::string signature(const std::map<double, SliceRef>& slices)
{
    // Only structure goes in, no data values, which is why hasChanges() also asks the creators. A
    // slice at time 0.5 with a grid "g" starts with the lines "S0.5" and "Gg", followed by what
    // the grid holds. Null slices, grids and fields are passed over.
    std::ostringstream out;
    // The classic locale keeps numbers free of the digit grouping and decimal comma a global
    // locale could bring, so the texts stay comparable.
    out.imbue(std::locale::classic());
    // 17 significant digits tell any two doubles apart. With the default 6, times 1 and 1.0000001
    // would both read "1" and a changed time would go unnoticed.
    out.precision(17);
    for (const auto& s : slices) {
        if (!s.second)
            continue;
        out << "S" << s.first << '\n';
        for (const auto& g : s.second->getGrids()) {
            if (!g.second)
                continue;
            out << "G" << g.second->name() << '\n';
            for (const auto& id : g.second->getFragmentIDCollection()->getFragmentIDs())
                out << "I" << id->name() << '\n';
            for (const auto& c : g.second->getCharts())
                out << "C" << c->getName() << ' ' << c->dimension() << '\n';
            for (const auto& sk : g.second->getSkeletons()) {
                out << "K" << sk.first.Name() << ' ' << sk.second->regularLayoutRank() << '\n';
                for (const auto& r : sk.second->getRepresentations()) {
                    out << "R" << r.first << '\n';
                    for (const auto& f : r.second->getFields()) {
                        if (!f.second)
                            continue;
                        out << "F" << f.first << '\n';
                        // A fragment without a creator is marked " -", so the text changes when
                        // data are given to it later.
                        for (const auto& id : f.second->getFragmentIDs())
                            out << "f" << id->name() << (f.second->getCreator(id) ? "" : " -") << '\n';
                        if (f.second->getUnfragmentedCreator())
                            out << "u\n";
                    }
                }
            }
        }
    }
    return out.str();
}

bool fileExists(const std::string& file)
{
    struct stat st;
    return ::stat(file.c_str(), &st) == 0;
}

} // namespace

Bundle::Bundle() : impl_(std::make_unique<Impl>()) {}

Bundle::~Bundle()
{
    // Copied first, because flush() takes the same mutex and the name is needed for the report.
    std::string file;
    {
        std::lock_guard<std::mutex> lock(impl_->fileMutex);
        file = impl_->boundFile;
    }
    if (file.empty())
        return;
    // An exception leaving a destructor ends the program, so each failure is reported instead.
    // save() turns standard exceptions into false, but the hasChanges() call in flush() runs
    // outside its try block.
    try {
        if (!flush())
            reportWriteFailure(file, getLastError());
    } catch (const std::exception& e) {
        reportWriteFailure(file, e.what());
    } catch (...) {
        reportWriteFailure(file, "unknown failure");
    }
}

// The time is matched exactly here, unlike in the lookup below, so times that differ in the last
// bit get slices of their own. As for grids, when two threads both miss, emplace keeps the first
// slice and both get it.
SliceRef Bundle::operator[](double time)
{
    {
        std::shared_lock<std::shared_mutex> lock(impl_->mutex);
        auto it = impl_->slices.find(time);
        if (it != impl_->slices.end())
            return it->second;
    }
    SliceRef fresh(new Slice(time));
    std::unique_lock<std::shared_mutex> lock(impl_->mutex);
    return impl_->slices.emplace(time, fresh).first->second;
}

SliceRef Bundle::operator()(double& time) const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    // lower_bound gives the first slice not before the time, so a near match can be that one or
    // the one before it. With slices at 1 and 2, the time 1 + 5e-13 leads to 2, which is too far;
    // the slice before differs by 5e-13, within 1e-12, and time becomes 1.
    auto it = impl_->slices.lower_bound(time);
    auto close = [&time](double t) {
        // The equality test is needed for infinite times, whose difference is NaN. The tolerance
        // is relative, so a slice at 0 is found by 0 only.
        return t == time || std::fabs(t - time) <= 1e-12 * std::max(std::fabs(t), std::fabs(time));
    };
    if (it != impl_->slices.end() && close(it->first)) {
        time = it->first;
        return it->second;
    }
    if (it != impl_->slices.begin() && close(std::prev(it)->first)) {
        time = std::prev(it)->first;
        return std::prev(it)->second;
    }
    return SliceRef();
}

Grid::Ref Bundle::operator()(double time, const GridIDRef& id) const
{
    // The lookup may adjust time, but that is this method's own copy; the caller does not see it.
    const SliceRef slice = (*this)(time);
    return slice ? (*slice)(id) : Grid::Ref();
}

Grid::Ref Bundle::findMostRecentGrid(double time, const std::string& name) const
{
    const auto slices = getSlices();
    Grid::Ref found;
    // Slices come in ascending time, so a later hit replaces an earlier one until the time is
    // passed. With the grid in slices 1 and 5, time 3 gives that of slice 1; with the grid in
    // slice 5 only, time 3 gives that one.
    for (const auto& s : slices) {
        if (s.first > time && found)
            break;
        if (Grid::Ref g = s.second ? (*s.second)(name) : Grid::Ref()) {
            found = g;
            if (s.first > time)
                break;
        }
    }
    return found;
}

// The copy shares the slices but not the map: slices added later do not appear in it, and callers
// walk it without the lock.
std::map<double, SliceRef> Bundle::getSlices() const
{
    std::shared_lock<std::shared_mutex> lock(impl_->mutex);
    return impl_->slices;
}

GridIdentifiers Bundle::getGridIdentifiers() const
{
    GridIdentifiers ids;
    for (const auto& s : getSlices())
        if (s.second)
            for (const auto& g : s.second->getGrids()) {
                // Each slice makes identifiers of its own, but the map compares names, so they
                // meet in one entry. A grid "a" in two of three slices is counted as 2.
                auto it = ids.find(g.first);
                if (it == ids.end())
                    ids.emplace(g.first, 1);
                else
                    ++it->second;
            }
    return ids;
}

GridListRef Bundle::getGridList() const
{
    std::vector<GridIDRef> ids;
    for (const auto& g : getGridIdentifiers())
        ids.push_back(g.first);
    if (ids.empty())
        return GridListRef();
    return GridListRef(new GridList(std::move(ids)));
}

// ------------------------------------------------------------------------------------------------
// Files.

namespace {
// Reads the file of the parameters into the bundle; on failure the bundle is left as it was.
bool loadInto(const Kelbo::StrongPtr<Kelbo::LoaderParameters, Kelbo::LoaderParameters>& parameters, Bundle& target,
              std::string& error)
{
    const std::string file = parameters->getFileName();
    const ProgressRef progress = parameters->getProgress();
    if (progress)
        progress->OpenFile(file);
    try {
        // The file is read into separate contents first and the target is touched only afterwards,
        // so a file that read() refuses cannot leave half of itself in the bundle.
        const auto contents = bundlefile::read(file, parameters->getFlag());
        bundlefile::apply(*contents, target);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        if (progress)
            progress->message(error);
        Kelbo::Console() << "Fiber::Bundle: " << error;
        return false;
    }
}
} // namespace

BundlePtr Bundle::load(bool& ok, const Kelbo::StrongPtr<Kelbo::LoaderParameters, Kelbo::LoaderParameters>& parameters,
                       const BundlePtr& bundle)
{
    // Set before the first return, so missing parameters count as a failure.
    ok = false;
    if (!parameters)
        return bundle;
    BundlePtr target = bundle ? bundle : BundlePtr(new Bundle);
    std::string error;
    ok = loadInto(parameters, *target, error);
    // Taken only after the file is read, so getLastError() and boundFile() do not wait for the
    // reading.
    std::lock_guard<std::mutex> lock(target->impl_->fileMutex);
    // After a success the text is empty, which clears the reason of an earlier failure.
    target->impl_->lastError = error;
    // On failure the caller gets back what was passed in, so a null bundle stays null and the one
    // made here is dropped.
    return ok ? target : bundle;
}

BundlePtr Bundle::load(bool& ok, const std::string& file, const BundlePtr& bundle, const ProgressRef& progress,
                       bool flag)
{
    Kelbo::StrongPtr<Kelbo::LoaderParameters, Kelbo::LoaderParameters> parameters(
        new Kelbo::LoaderParameters(file, flag));
    if (progress)
        parameters->addInterface(InterfaceRef(progress));
    return load(ok, parameters, bundle);
}

bool Bundle::save(const std::string& file, const ProgressRef& progress, const StorageRef& storage)
{
    try {
        const auto slices = getSlices();
        // Taken before the writing, so a structural change made by another thread during the write
        // differs from it and still counts as unsaved.
        const std::string before = signature(slices);
        // Failures arrive as exceptions, so the marks and the signature below change only after a
        // complete write.
        bundlefile::write(slices, file, storage.getPtrValue(), progress);
        std::lock_guard<std::mutex> lock(impl_->fileMutex);
        impl_->lastError.clear();
        // Only what was written to the bound file counts as saved.
        if (file == impl_->boundFile) {
            bundlefile::forEachCreator(slices, [](const CreatorRef& c) { c->markSaved(); });
            impl_->savedSignature = before;
            impl_->haveSignature = true;
            impl_->boundNew = false;
        }
        return true;
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(impl_->fileMutex);
        impl_->lastError = e.what();
        return false;
    }
}

bool Bundle::bindTo(const std::string& file, const InterfaceRef& first, const InterfaceRef& second)
{
    ProgressRef progress;
    StorageRef storage;
    // Each argument is tried for both roles, so the order does not matter; the first that converts
    // to a role is kept.
    for (const InterfaceRef* i : {&first, &second}) {
        if (!progress)
            progress = ProgressRef(*i);
        if (!storage)
            storage = StorageRef(*i);
    }
    // Has to be asked before the file is read, since reading fills the bundle.
    const bool wasEmpty = getSlices().empty();
    if (fileExists(file)) {
        Kelbo::StrongPtr<Kelbo::LoaderParameters, Kelbo::LoaderParameters> parameters(
            new Kelbo::LoaderParameters(file, true));
        if (progress)
            parameters->addInterface(InterfaceRef(progress));
        std::string error;
        if (!loadInto(parameters, *this, error)) {
            std::lock_guard<std::mutex> lock(impl_->fileMutex);
            impl_->lastError = error;
            return false; // never bound to a file it cannot read: writing back would destroy it
        }
    }
    const auto slices = getSlices();
    const std::string now = signature(slices);
    // A bundle that was empty now holds just what the file held, so all of it counts as saved. One
    // that had contents is a merge that differs from the file; it gets no signature, and the next
    // flush() writes it. An empty bundle bound to a file that does not exist has an empty
    // signature, so it writes nothing while it stays empty.
    if (wasEmpty)
        bundlefile::forEachCreator(slices, [](const CreatorRef& c) { c->markSaved(); });
    std::lock_guard<std::mutex> lock(impl_->fileMutex);
    impl_->boundFile = file;
    impl_->boundNew = false;
    impl_->storage = storage;
    impl_->progress = progress;
    impl_->haveSignature = wasEmpty;
    impl_->savedSignature = wasEmpty ? now : std::string();
    impl_->lastError.clear();
    return true;
}

bool Bundle::bindToNew(const std::string& file, const StorageRef& storage)
{
    // An empty name stands for no binding, so it cannot be bound.
    if (file.empty())
        return false;
    std::lock_guard<std::mutex> lock(impl_->fileMutex);
    impl_->boundFile = file;
    // The file is not touched here; the flag makes the next flush() or the destructor write it.
    impl_->boundNew = true;
    impl_->storage = storage;
    impl_->progress = ProgressRef();
    impl_->haveSignature = false;
    impl_->savedSignature.clear();
    impl_->lastError.clear();
    return true;
}

bool Bundle::hasChanges() const
{
    const auto slices = getSlices();
    bool changed = false;
    // Asks for changed data first: one creator changed since its last save is enough, and the
    // structure need not be compared.
    bundlefile::forEachCreator(slices,
                               [&changed](const CreatorRef& c) { changed = changed || !c->unchangedSinceSaved(); });
    if (changed)
        return true;
    const std::string now = signature(slices);
    std::lock_guard<std::mutex> lock(impl_->fileMutex);
    // Catches what the creators cannot show, such as a grid that was added without data or one
    // that was removed.
    return !impl_->haveSignature || now != impl_->savedSignature;
}

bool Bundle::flush()
{
    std::string file;
    bool boundNew;
    StorageRef storage;
    ProgressRef progress;
    {
        // The binding is copied and the mutex let go before going on, because hasChanges() and
        // save() lock it again and it is not recursive.
        std::lock_guard<std::mutex> lock(impl_->fileMutex);
        file = impl_->boundFile;
        boundNew = impl_->boundNew;
        storage = impl_->storage;
        progress = impl_->progress;
    }
    // Without a binding there is nothing to write, which counts as success.
    if (file.empty())
        return true;
    if (!boundNew && !hasChanges())
        return true;
    return save(file, progress, storage);
}

void Bundle::unbind()
{
    std::lock_guard<std::mutex> lock(impl_->fileMutex);
    // The empty name makes flush() and the destructor return without writing. The signature may
    // stay, as either way of binding sets it anew.
    impl_->boundFile.clear();
    impl_->boundNew = false;
    impl_->storage = StorageRef();
    impl_->progress = ProgressRef();
}

std::string Bundle::boundFile() const
{
    std::lock_guard<std::mutex> lock(impl_->fileMutex);
    return impl_->boundFile;
}

std::string Bundle::getLastError() const
{
    std::lock_guard<std::mutex> lock(impl_->fileMutex);
    return impl_->lastError;
}

Bundle::WriteFailureHandler Bundle::setWriteFailureHandler(WriteFailureHandler handler)
{
    std::lock_guard<std::mutex> lock(handlerMutex());
    // The earlier handler is handed back, so a caller can put it in place again later.
    WriteFailureHandler previous = std::move(writeFailureHandler());
    writeFailureHandler() = std::move(handler);
    return previous;
}

BundlePtr::BundlePtr() = default;
BundlePtr::~BundlePtr() = default;

GridSelector::GridSelector() = default;
GridSelector::GridSelector(const BundlePtr& bundle_, const std::string& gridname_)
    : bundle(bundle_), gridname(gridname_)
{
}
GridSelector::~GridSelector() = default;

} // namespace Fiber
