#pragma once
// A camera: where it stands, where it looks, which way is up, and its field of view in degrees.
#include <Hoxel/PhysicalSpace.hpp>
#include <Driftel/VValueTrait.hpp>
#include <objectmodel/ValueRules.hpp>
#include <qtarn/Export.hpp>

#include <string>

namespace Wizt {

class QTARN_API VCamera {
public:
    // Standing at (0, 1, 0), looking at the origin, z up, 45 degrees.
    VCamera();
    VCamera(const Eagle::PhysicalSpace::point& position, const Eagle::PhysicalSpace::point& lookAt,
            const Eagle::PhysicalSpace::bivector& up, double fieldOfView);

    // The ten numbers in order: position, look-at point, up direction, field of view.
    static constexpr int MEMBERS = 10;
    double member(int i) const;

    Eagle::PhysicalSpace::point position;
    Eagle::PhysicalSpace::point lookAt;
    Eagle::PhysicalSpace::bivector up;
    double fieldOfView;
};

// "{x,y,z}{x,y,z}{x,y,z}fov": position, look-at point, up direction, field of view.
template <> struct QTARN_API VValueTrait<VCamera> {
    static std::string Text(const VCamera& v);
    static bool setValueFromText(VCamera& v, const std::string& text);
};

// All ten numbers by the floating rule.
template <> struct ValueRules<VCamera> : TraitText<VCamera>, PlainCopy<VCamera>, ValueInitial<VCamera> {
    static bool equal(const VCamera& a, const VCamera& b) noexcept
    {
        for (int i = 0; i < VCamera::MEMBERS; ++i)
            if (!floatingEqual(a.member(i), b.member(i)))
                return false;
        return true;
    }
};

} // namespace Wizt
