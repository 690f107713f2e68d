#pragma once
// A managed object that names its domain class.
#include <Driftel/VManagedObject.hpp>

#include <string>
#include <typeinfo>

namespace Wizt {

template <class T> class QTARN_API VManagedDomainObject : public VManagedObject {
public:
    explicit VManagedDomainObject(const std::string& name = std::string()) : VManagedObject(name) {}

    const std::type_info& getDomainType() const override { return typeid(T); }
};

} // namespace Wizt
