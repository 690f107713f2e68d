#pragma once
// What the render objects are asked about the pointer: the view of the frame, and the world
// point and depth under the pointer as the viewer read them back.
#include <Wumbel/View.hpp>

namespace Wizt {

struct RenderAble {
    class SensorView : public View {
    public:
        SensorView() = default;
        SensorView(const View& view, int pixelX, int pixelY, float depth, const Eagle::PhysicalSpace::point& world)
            : View(view), x(pixelX), y(pixelY), depth(depth), world(world)
        {
        }

        // Something was drawn under the pointer.
        bool hit() const { return depth < 1.0f; }

        int x = 0; // pointer pixel, from the top left
        int y = 0;
        float depth = 1.0f;                // the depth buffer under the pointer
        Eagle::PhysicalSpace::point world; // unprojected in double
    };
};

} // namespace Wizt
