#pragma once
// The part of a network object that a saved network asks about the object. Helpers of the
// object's other bases attach themselves to it; the network files ask them in that order.
#include <Driftel/VManagedObject.hpp>

#include <mutex>
#include <vector>

namespace Wizt {

class QTARN_API VSaveable : public virtual VManagedObjectBase {
public:
    // Something an object's base adds to what is saved of the object.
    class QTARN_API Part {
    public:
        virtual ~Part();
    };

    VSaveable();
    ~VSaveable() override;

    // The part stays the caller's; it must detach before it goes.
    void attachSavePart(Part* part);
    void detachSavePart(Part* part);
    std::vector<Part*> getSaveParts() const;

private:
    mutable std::mutex partsMutex_;
    std::vector<Part*> parts_;
};

} // namespace Wizt
