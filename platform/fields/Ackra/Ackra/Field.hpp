#pragma once
// Fields: the data of one quantity over a grid, split into fragments, each fragment's data held
// or produced by its creator.
#include <Ackra/CreativeArrayBase.hpp>
#include <Ackra/FragmentID.hpp>
#include <Ackra/MemArrayProperties.hpp>
#include <Ackra/Ownable.hpp>
#include <Kelbo/Cache.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace Fiber {

class MemBase;

// A worker applied to the fragments of a field, one after the other.
class QTARN_API FragmentIterator {
public:
    virtual ~FragmentIterator();
    // The fragment's identifier (null for the data of an unfragmented field) and its creator.
    // Answering false stops the iteration.
    virtual bool apply(const FragmentIDRef& fragment, const CreatorRef& creator) = 0;
};

// The fragments of a field keep the order in which they were made (or read from a file). Every
// lookup is safe from any number of threads at once, also while fragments are being added.
class QTARN_API Field : public Ownable<CreativeArrayBase>::Container {
public:
    using Ref = Kelbo::StrongPtr<Field, Ownable<CreativeArrayBase>::Container>;
    using data_ref_t = Kelbo::StrongPtr<MemBase, Kelbo::Cacheable>;

    // Fragment names are looked up in ids, which the fields of one grid share.
    Field(const std::string& name, const FragmentIDCollectionRef& ids);
    ~Field() override;

    // A null field reference shared by every failed lookup.
    static const Ref& NullPtrField();

    const std::string& name() const noexcept { return name_; }
    const FragmentIDCollectionRef& getFragmentIDCollection() const noexcept { return ids_; }

    // The creator of a fragment; a null fragment asks for the data of the unfragmented field.
    CreatorRef getCreator(const FragmentIDRef& fragment) const;
    CreatorRef getCreator(const std::string& fragmentName) const;

    // The data of a fragment, produced when not held yet; null when there are none.
    data_ref_t getData(const FragmentIDRef& fragment) const;
    data_ref_t getDataByNumericalID(int32_t numericalID) const;

    // Stores data as a fragment's (or, for a null fragment, the unfragmented field's) data and marks
    // them for saving. An existing creator keeps its attributes and gets the new data. Null data
    // store nothing (what the fragment had stays) and answer false.
    bool setPersistentData(const data_ref_t& data, const FragmentIDRef& fragment, Kelbo::Cache& cache);

    // Makes the creator of a new fragment holding data. When the fragment exists already,
    // creationFailAlternative 2 gives it the new data (its creator is answered); any other value
    // leaves it as it is and answers null. Null data answer null.
    CreatorRef createCreator(const data_ref_t& data, const std::string& fragmentName, int creationFailAlternative,
                             Kelbo::Cache& cache);

    // Puts a creator in place for a fragment (null: the unfragmented data), replacing what was there.
    void setCreator(const FragmentIDRef& fragment, const CreatorRef& creator);

    // The fragments, in order; a field holding only unfragmented data has none.
    std::vector<FragmentIDRef> getFragmentIDs() const;
    uint64_t getNumberOfFragments() const;
    // The creator of the unfragmented data, or null.
    CreatorRef getUnfragmentedCreator() const;

    // Calls the iterator for each fragment in order, then for the unfragmented data if there are
    // any, while it answers true. Answers false when the iterator stopped it.
    bool iterate(FragmentIterator& iterator) const;

    // The element properties of the field's data, from the first creator that knows them.
    Kelbo::StrongPtr<MemArrayProperties, Kelbo::InterfaceBase> getProperties() const;
    // Their element type, typeid(void) when the field has none.
    const std::type_info& getElementType() const;

private:
    struct Impl;
    std::string name_;
    FragmentIDCollectionRef ids_;
    std::unique_ptr<Impl> impl_;
};

// A field whose fragments are laid out on a regular N-dimensional grid of fragments.
template <int N> class RegularlyFragmentedField : public Field {
public:
    RegularlyFragmentedField(const std::string& name, const FragmentIDCollectionRef& ids) : Field(name, ids) {}
    ~RegularlyFragmentedField() override = default;
    static constexpr int layoutRank = N;
};

} // namespace Fiber
