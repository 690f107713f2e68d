#pragma once
// Root of the objects of the network: every object, creator and slot container shares this
// reference domain, taken as a virtual base.
#include <Kelbo/Interface.hpp>
#include <Kelbo/MutableName.hpp>
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <string>
#include <typeinfo>

namespace Wizt {

class QTARN_API VManagedObjectBase : public Kelbo::ReferenceBase<VManagedObjectBase> {
public:
    VManagedObjectBase();
    ~VManagedObjectBase() override;
};

// A named, counted object of the framework that can carry interfaces.
class QTARN_API VManagedObject : public virtual VManagedObjectBase, public Kelbo::Intercube, public Kelbo::MutableName {
public:
    explicit VManagedObject(const std::string& name = std::string());
    ~VManagedObject() override;
    VManagedObject(const VManagedObject&) = delete;
    VManagedObject& operator=(const VManagedObject&) = delete;

    // The class that decides how the framework treats the object (object, creator, ...).
    virtual const std::type_info& getDomainType() const = 0;
};

} // namespace Wizt
