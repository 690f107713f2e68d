#pragma once
// Bundles of the data model: slices by time, each holding grids by name; loaded from and written
// to bundle files (see docs/bundle-format.md). A bundle owns its slices; it finishes its
// initialisation when it is first held strongly.
#include <Lattix/Grid.hpp>
#include <Ackra/Ownable.hpp>
#include <Garbix/StorageTransformations.hpp>
#include <Kelbo/LoaderProgress.hpp>
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Fiber {

class Bundle;
class BundlePtr;
class Slice;

// The identifier of a grid: its name. Identifiers of one name are equal, whichever object.
class QTARN_API GridID : public Kelbo::ReferenceBase<GridID> {
public:
    explicit GridID(const std::string& name);
    ~GridID() override;

    const std::string& Name() const noexcept { return name_; }
    const std::string& name() const noexcept { return name_; }
    bool equal(const std::string& name) const { return name_ == name; }

private:
    std::string name_;
};

using GridIDRef = Kelbo::StrongPtr<GridID, GridID>;

// Orders grid identifiers by name; null ones first.
struct QTARN_API GridIDLess {
    bool operator()(const GridIDRef& a, const GridIDRef& b) const;
};

using GridMap = std::map<GridIDRef, Grid::Ref, GridIDLess>;

// The names of the grids of a bundle.
class QTARN_API GridList : public Ownable<Grid>::Container {
public:
    explicit GridList(std::vector<GridIDRef> ids);
    ~GridList() override;

    uint64_t getNumberOfGrids() const noexcept { return ids_.size(); }
    const std::vector<GridIDRef>& getGridIDs() const noexcept { return ids_; }

private:
    std::vector<GridIDRef> ids_;
};

using GridListRef = Kelbo::StrongPtr<GridList, Ownable<Grid>::Container>;

// The grids of one time step. Safe for concurrent lookups.
class QTARN_API Slice : public Ownable<Grid>::Container {
public:
    explicit Slice(double time);
    ~Slice() override;

    double getTime() const noexcept { return time_; }

    // The grid of the name, made when absent.
    Grid::Ref operator[](const std::string& name);
    // A new, empty grid of the name; a grid of that name the slice had is replaced.
    Grid::Ref newGrid(const std::string& name);
    // Puts a grid in place under the name, replacing what was there.
    void setGrid(const std::string& name, const Grid::Ref& grid);

    // Null when the slice has no grid of that name.
    Grid::Ref operator()(const GridIDRef& id) const;
    Grid::Ref operator()(const GridID& id) const;
    Grid::Ref operator()(const std::string& name) const;

    GridMap getGrids() const;
    uint64_t getNumberOfGrids() const;

    // Makes the slice's grids available for reading; true when they are.
    bool accessSlice();

private:
    struct Impl;
    double time_;
    std::unique_ptr<Impl> impl_;
};

using SliceRef = Kelbo::StrongPtr<Slice, Ownable<Grid>::Container>;

// Grid identifiers of a bundle, each with the number of slices that hold a grid of that name.
using GridIdentifiers = std::map<GridIDRef, uint64_t, GridIDLess>;

using ProgressRef = Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>;
using InterfaceRef = Kelbo::StrongPtr<Kelbo::InterfaceBase, Kelbo::InterfaceBase>;

class QTARN_API Bundle : public Ownable<Slice>::Container {
public:
    Bundle();
    // A bundle bound to a file writes itself there first (see bindTo).
    ~Bundle() override;

    // The slice at the time, made when absent.
    Kelbo::StrongPtr<Slice, Ownable<Grid>::Container> operator[](double time);
    // The slice at the time, null when there is none. A time within a relative 1e-12 of a slice's
    // time finds that slice, and time is set to the slice's own time.
    Kelbo::StrongPtr<Slice, Ownable<Grid>::Container> operator()(double& time) const;
    // The grid of the identifier at the time, null when the bundle has no slice there or the
    // slice has no such grid.
    Grid::Ref operator()(double time, const GridIDRef& id) const;
    // The grid of the name in the latest slice at or before the time that has one; when no slice
    // before has one, in the earliest slice that has one. Null when no slice has one.
    Grid::Ref findMostRecentGrid(double time, const std::string& name) const;

    std::map<double, SliceRef> getSlices() const;
    GridIdentifiers getGridIdentifiers() const;
    // The distinct grid names of all slices; null when the bundle has no grid.
    GridListRef getGridList() const;

    // Reads a bundle file into bundle (a new bundle when it is null), merging with what it holds:
    // slices by time, grids by name, fields by name; a fragment of the file replaces one of the
    // same name. The file's data are read when first asked for, unless the parameters' flag is
    // false, which reads them now. ok reports success; a failure changes nothing, reports its
    // reason to the parameters' progress reporter and the console, and answers bundle.
    static BundlePtr load(bool& ok,
                          const Kelbo::StrongPtr<Kelbo::LoaderParameters, Kelbo::LoaderParameters>& parameters,
                          const BundlePtr& bundle);
    static BundlePtr load(bool& ok, const std::string& file, const BundlePtr& bundle, const ProgressRef& progress,
                          bool flag);

    // Writes the whole bundle to the file: first to a new file beside it, which then replaces the
    // file, so a failed write leaves what was there. False on failure (see getLastError).
    bool save(const std::string& file, const ProgressRef& progress = ProgressRef(),
              const StorageRef& storage = StorageRef());

    // Binds the bundle to a file: what the file holds is read into it (nothing for a file that
    // does not exist yet), and what changes in the bundle is written back when the bundle goes
    // (or at flush()). A file that cannot be read is not bound (false). The arguments may carry
    // a progress reporter and storage transformations.
    bool bindTo(const std::string& file, const InterfaceRef& first = InterfaceRef(),
                const InterfaceRef& second = InterfaceRef());
    // Binds the bundle to a new file, replacing any earlier one when the bundle is written,
    // whatever it held; written also when nothing changed.
    bool bindToNew(const std::string& file, const StorageRef& storage = StorageRef());

    // Writes a bound bundle now when it has changes (or was bound to a new file); true when the
    // file holds the bundle afterwards.
    bool flush();
    // Forgets the binding without writing.
    void unbind();
    std::string boundFile() const;
    // Whether anything differs from what was last read from or written to a file.
    bool hasChanges() const;

    // The reason of the last failed load, save or flush of this bundle.
    std::string getLastError() const;

    // Receives the failures of writes that happen when a bound bundle goes (file, reason); by
    // default they are written to the console. An empty handler restores the default.
    using WriteFailureHandler = std::function<void(const std::string& file, const std::string& reason)>;
    static WriteFailureHandler setWriteFailureHandler(WriteFailureHandler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class QTARN_API BundlePtr : public Kelbo::StrongPtr<Bundle, Ownable<Slice>::Container> {
    using Strong = Kelbo::StrongPtr<Bundle, Ownable<Slice>::Container>;

public:
    BundlePtr();
    // Holds a bundle; a new one gets its first strong count here.
    explicit BundlePtr(const Kelbo::ReferenceBase<Ownable<Slice>::Container>* bundle) : Strong(bundle) {}
    BundlePtr(const Strong& other) : Strong(other) {}
    ~BundlePtr();

    // Copies share the bundle.
    BundlePtr(const BundlePtr&) = default;
    BundlePtr& operator=(const BundlePtr&) = default;
};

} // namespace Fiber
