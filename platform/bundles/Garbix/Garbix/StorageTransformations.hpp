#pragma once
// Where the fields of a bundle are stored when it is written: by default in the bundle's own
// file; a storage transformation can send a field to an external file.
#include <Kelbo/Interface.hpp>
#include <qtarn/Export.hpp>

#include <string>
#include <utility>

namespace Fiber {

struct SkeletonID;

class QTARN_API StorageTransformations : public Kelbo::Interface<StorageTransformations> {
public:
    StorageTransformations();
    ~StorageTransformations() override;

    // The external file and the group path inside it for a field (time, grid name, skeleton, the
    // name of the base space it is represented over, field name); both empty keep the field in
    // the bundle's own file. The field's group is written at "<location>/<field>" of that file
    // and the bundle's file links to it.
    virtual std::pair<std::string, std::string> getExternalLocation(double time, const std::string& grid,
                                                                    const SkeletonID& skeleton,
                                                                    const std::string& representation,
                                                                    const std::string& field) const;

    // Deflate level of the written arrays: 0 stores them uncompressed, 1 to 9 compress.
    int compression = 0;
};

using StorageRef = Kelbo::StrongPtr<StorageTransformations, Kelbo::InterfaceBase>;

} // namespace Fiber
