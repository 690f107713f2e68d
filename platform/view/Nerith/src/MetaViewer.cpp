/*
 * Sets up two view objects that serve as connection points: one takes a state and a frame buffer
 * from each viewer it is given, the other offers a single slot.
 */
#include <Nerith/MetaViewer.hpp>

namespace Wizt {

MetaViewer::MetaViewer(const std::string& name, const std::vector<std::string>& viewers)
    : VObject(name, 0, CreationPreferencesPtr()), touch(this, "Touch", VMultiPointerDevice(), CreationPreferencesPtr()),
      mouse(this, "Mouse", VInteractionEvent(), CreationPreferencesPtr()),
      output(this, "MetaViewerOutput", MetaViewerOutput{name}, CreationPreferencesPtr())
{
    // For "Viewer1" this makes the slot "Viewer1.state"; the loop below adds "Viewer1" for the
    // picture.
    for (const std::string& viewer : viewers)
        states_.emplace_back(this, viewer + ".state", ViewerState(), 2);
    for (const std::string& viewer : viewers)
        frameBuffers_.emplace_back(this, viewer, VFrameBuffer(), 2);
}

MetaViewer::~MetaViewer() = default;

WindowPanel::WindowPanel(const std::string& name)
    : VObject(name, 0, CreationPreferencesPtr()),
      eater(this, "DriftelEater", DriftelEater{name}, CreationPreferencesPtr())
{
}

WindowPanel::~WindowPanel() = default;

} // namespace Wizt
