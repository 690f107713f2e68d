#pragma once
// Remote control of the view: the control server through which the external information program
// asks for a project over a 2D box and moves the camera. The protocol is in docs/remote-control.md.
//
// Project requests are read, checked and answered on the serving thread at once, also while the
// thread that enabled serving is busy, and handed to `initialize` on that thread through its event
// loop when it is free, one after another in the order they came, never one inside another (also
// when `initialize` opens a dialog whose event loop takes further requests). A server taken out of
// the network drops the requests still waiting.
#include <Flovane/HTTPServer.hpp>
#include <Kravo/VCamera.hpp>
#include <qtarn/Export.hpp>

#include <array>
#include <memory>
#include <string>

namespace Wizt {

// Hands the view's position to the information program. The information program's receiving side
// is not known to the program, so the sender keeps what it was given and sends nothing: it never
// opens a connection.
class QTARN_API QuonInfoSender {
public:
    // Answers whether the position reached the information program: never.
    bool publish(const std::string& position);
    const std::string& lastPublished() const { return last_; }

private:
    std::string last_;
};

class QTARN_API QuonTarn : public HTTPServer {
public:
    // A 2D box as four numbers, in the order the information program sends them.
    using bbox2d = std::array<double, 4>;

    // Inputs: "viewer" (the frame buffer of the view whose position is published), "Publish" (the
    // action that publishes it), "EnableLiveUpdates" (publish on every change), "BoundingBox" (the
    // box of the shown data).
    QuonTarn(const std::string& name, int order, const CreationPreferencesPtr& preferences);
    ~QuonTarn() override;

    // A project request of the information program: the box, the project name (never empty, "."
    // or "..") and the request's integer.
    virtual void initialize(const bbox2d& box, const std::string& name, int value);
    // Moves the 3D view's camera onto the box: the object "Camera" of the network ("observer",
    // "lookat", "headpoint") gets the top view of the box (topView) over the highest point of the
    // data shown, keeping its field of view ("zoom"), globally and in each viewer's pool that keeps
    // a place of its own; where the camera frames boxes itself ("DetailVolume", "ViewDetail"), it is
    // asked to frame the box at that height, so the view's own shape is taken into account. False
    // while there is no such camera to move.
    bool setCamera(const bbox2d& box) const;
    // Straight down onto the box's centre at height `ground`, from just high enough to see all of the
    // box with the field of view (degrees), north up.
    static VCamera topView(const bbox2d& box, double fieldOfView, double ground = 0);

    // Serving starts; project requests are handed to this thread (the GUI thread).
    void enableRequestProcessing() override;
    std::string greeting(int connection) override;
    Answer communicate(const std::string& target, int connection) override;
    std::string help(HelpType type) const override;

    // With live updates on, publishes the view's position whenever an input changed.
    bool must_update(const VRequest& request, double precision) const override;
    bool update(VRequest& request, double precision) override;

    const QuonInfoSender& sender() const { return sender_; }

protected:
    SlotPtr viewer;
    SlotPtr publish;
    SlotPtr enableLiveUpdates;
    SlotPtr boundingBox;

private:
    void runPending();

    struct Pending;
    std::unique_ptr<Pending> pending_;
    QuonInfoSender sender_;
};

} // namespace Wizt
