#pragma once
// Remote control of the view: the control server through which the external information program
// asks for a project over a 2D box and moves the camera.
#include <Wizt/HTTPServer.hpp>
#include <qtarn/Export.hpp>

#include <array>
#include <string>

namespace Wizt {

class QTARN_API QuonTarn : public HTTPServer {
public:
    // A 2D box as four numbers, in the order the information program sends them.
    using bbox2d = std::array<double, 4>;

    // Inputs: "viewer" (the frame buffer of the view whose position is published), "Publish" (the
    // action that publishes it), "EnableLiveUpdates" (publish on every change), "BoundingBox" (the
    // box of the shown data).
    QuonTarn(const std::string& name, int order, const CreationPreferencesPtr& preferences);
    ~QuonTarn() override;

    // A project request of the information program.
    virtual void initialize(const bbox2d& box, const std::string& name, int value);
    // Moves the 3D view's camera onto the box; false while there is no camera to move.
    bool setCamera(const bbox2d& box) const;

    std::string greeting(int connection) override;

protected:
    SlotPtr viewer;
    SlotPtr publish;
    SlotPtr enableLiveUpdates;
    SlotPtr boundingBox;
};

} // namespace Wizt
