#pragma once
// Root of the objects of the network: every object, creator and slot container shares this
// reference domain, taken as a virtual base.
#include <Kelbo/Reference.hpp>
#include <qtarn/Export.hpp>

namespace Wizt {

class QTARN_API VManagedObjectBase : public Kelbo::ReferenceBase<VManagedObjectBase> {
public:
    VManagedObjectBase();
    ~VManagedObjectBase() override;
};

class VManagedObject;

} // namespace Wizt
