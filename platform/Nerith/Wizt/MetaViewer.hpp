#pragma once
// The main window's meta viewer ("qTarnStandardMetaViewer") and its panels as objects of the
// network. The meta viewer holds the window's viewers: an input "<viewer>.state" and an input
// "<viewer>" (its frame buffer) for each, and hands the window its pointer devices ("Touch",
// "Mouse", which the camera takes) and itself ("MetaViewerOutput"). A panel ("ImportanceView",
// "Network", "Scribe") offers itself to the window on "DriftelEater". They keep what they are given;
// the window's 3D view draws and takes the pointer itself.
#include <Wizt/TypedSlot.hpp>
#include <Wizt/VFrameBuffer.hpp>
#include <Wizt/VInteractionEvent.hpp>
#include <Wizt/VMultiPointerDevice.hpp>
#include <Wizt/VObject.hpp>
#include <Wizt/ViewerLinks.hpp>
#include <qtarn/Export.hpp>

#include <list>
#include <string>
#include <vector>

namespace Wizt {

class QTARN_API MetaViewer : public VObject {
public:
    MetaViewer(const std::string& name, const std::vector<std::string>& viewers);
    ~MetaViewer() override;

    VOutput<VMultiPointerDevice> touch;
    VOutput<VInteractionEvent> mouse;
    VOutput<MetaViewerOutput> output;

private:
    std::list<TypedSlot<ViewerState>> states_;
    std::list<TypedSlot<VFrameBuffer>> frameBuffers_;
};

class QTARN_API WindowPanel : public VObject {
public:
    explicit WindowPanel(const std::string& name);
    ~WindowPanel() override;

    VOutput<DriftelEater> eater;
};

} // namespace Wizt
