#pragma once
// What the field library knows of an element type: its components, sizes, chart and names.
#include <Kelbo/ChunkBase.hpp>
#include <Kelbo/Interface.hpp>
#include <qtarn/Export.hpp>

#include <atomic>
#include <string>
#include <typeinfo>

namespace Fiber {

class QTARN_API FiberTypeBase : public Kelbo::Interface<FiberTypeBase> {
public:
    // A permanent descriptor lives in static storage for the rest of the process: it keeps a
    // strong count of its own, so references handed to registries never delete it.
    explicit FiberTypeBase(bool permanent);
    ~FiberTypeBase() override;

    virtual const std::type_info& getType() const = 0;
    // A new chunk of n elements of the type; the caller holds its only strong reference.
    virtual Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase> newChunk(unsigned long long n) const = 0;
    virtual int multiplicity() const = 0;
    virtual int mem_size() const = 0;
    virtual int rank() const = 0;
    virtual int grade() const = 0;
    virtual int element_index(const int* indices) const = 0;
    virtual int element_size() const = 0;
    virtual const FiberTypeBase& element_type() const = 0;
    virtual std::string coordinate_component_name(int k) const = 0;
    virtual const std::type_info& chart_type() const = 0;
    virtual int chart_dimension() const = 0;
    virtual int indexing_scheme(int) const = 0;
    virtual int nontensor() const = 0;

    bool isPermanent() const noexcept { return permanent_; }

    // Descriptors constructed in this process so far.
    static int constructions() noexcept;

private:
    bool permanent_;
};

} // namespace Fiber
