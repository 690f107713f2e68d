#pragma once
// The pointers (fingers) a touch device reports at one moment.
#include <Driftel/VValueTrait.hpp>
#include <objectmodel/ValueRules.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Wizt {

class QTARN_API VMultiPointerDevice {
public:
    struct Point {
        int32_t id; // which finger
        double x;   // position in the viewer, pixels
        double y;
        bool operator==(const Point& o) const noexcept { return id == o.id && x == o.x && y == o.y; }
    };

    VMultiPointerDevice();
    ~VMultiPointerDevice();

    // The list is copied; compiled into each deliverable.
    VMultiPointerDevice(const VMultiPointerDevice&) = default;
    VMultiPointerDevice& operator=(const VMultiPointerDevice&) = default;

    bool operator==(const VMultiPointerDevice& other) const;
    bool operator!=(const VMultiPointerDevice& other) const { return !(*this == other); }

    std::vector<Point> pointers;
};

// "(id,x,y)" per pointer, one after the other; the empty text is no pointer.
template <> struct QTARN_API VValueTrait<VMultiPointerDevice> {
    static std::string Text(const VMultiPointerDevice& v);
    static bool setValueFromText(VMultiPointerDevice& v, const std::string& text);
};

template <> struct ValueRules<VMultiPointerDevice>
    : TraitText<VMultiPointerDevice>, PlainCopy<VMultiPointerDevice>, ValueInitial<VMultiPointerDevice> {
    static bool equal(const VMultiPointerDevice& a, const VMultiPointerDevice& b) { return a == b; }
};

} // namespace Wizt
