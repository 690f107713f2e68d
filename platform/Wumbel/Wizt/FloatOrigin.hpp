#pragma once
// The floating origin of a render object: world coordinates far from zero are drawn relative to a
// translation near the camera, so that single-precision graphics keep their accuracy.
#include <qtarn/Export.hpp>

namespace Wizt {

class QTARN_API FloatOrigin {
public:
    FloatOrigin();
    virtual ~FloatOrigin();
};

} // namespace Wizt
