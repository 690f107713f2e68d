#pragma once
// Fragment identifiers: a field's data is split into fragments, each known by a name and, within
// the collection that made it, by a number.
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Fiber {

class QTARN_API FragmentID : public Kelbo::ReferenceBase<FragmentID> {
public:
    // A number of -1 means the identifier belongs to no collection.
    explicit FragmentID(const std::string& name, int32_t numericalID = -1);
    ~FragmentID() override;

    const std::string& name() const noexcept { return name_; }
    int32_t getNumericalID() const noexcept { return numericalID_; }

private:
    std::string name_;
    int32_t numericalID_;
};

using FragmentIDRef = Kelbo::StrongPtr<FragmentID, FragmentID>;

// The fragment identifiers of a grid, numbered 0, 1, ... in the order they were made. Identifiers
// are made once per name; lookups may run from any number of threads at once.
class QTARN_API FragmentIDCollection : public Kelbo::ReferenceBase<FragmentIDCollection> {
public:
    FragmentIDCollection();
    ~FragmentIDCollection() override;

    // The identifier of the name, made when absent.
    FragmentIDRef getFragmentID(const std::string& name);

    // Null when absent.
    FragmentIDRef findFragmentID(int32_t numericalID) const;
    FragmentIDRef findFragmentID(const std::string& name) const;

    // All identifiers, by number.
    std::vector<FragmentIDRef> getFragmentIDs() const;
    uint64_t size() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

using FragmentIDCollectionRef = Kelbo::StrongPtr<FragmentIDCollection, FragmentIDCollection>;

} // namespace Fiber
