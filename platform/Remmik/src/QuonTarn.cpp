#include <Wizt/QuonTarn.hpp>

#include <Eagle/BoundingBox.hpp>
#include <Wizt/VAction.hpp>
#include <Wizt/VFrameBuffer.hpp>

namespace Wizt {

QuonTarn::QuonTarn(const std::string& name, int order, const CreationPreferencesPtr& preferences)
    : HTTPServer(name, order, preferences)
{
    viewer = addInput(typeid(VFrameBuffer), "viewer", "");
    publish = addInput(typeid(Kelbo::StrongPtr<VAction, VAction>), "Publish", "");
    enableLiveUpdates = addInput(typeid(bool), "EnableLiveUpdates", "false");
    boundingBox = addInput(typeid(Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>), "BoundingBox", "");
}

QuonTarn::~QuonTarn() = default;

void QuonTarn::initialize(const bbox2d&, const std::string&, int) {}

bool QuonTarn::setCamera(const bbox2d&) const
{
    return false;
}

std::string QuonTarn::greeting(int)
{
    return "QuonTarn control server " + Name() + "\n";
}

} // namespace Wizt
