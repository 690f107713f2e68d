#pragma once
// The main window's meta viewer ("qTarnStandardMetaViewer") and its panels as objects of the
// network. The meta viewer holds the window's viewers: an input "<viewer>.state" and an input
// "<viewer>" (its frame buffer) for each, and hands the window its pointer devices ("Touch",
// "Mouse", which the camera takes) and itself ("MetaViewerOutput"). A panel ("ImportanceView",
// "Network", "Scribe") offers itself to the window on "DriftelEater". They keep what they are given;
// the window's 3D view draws and takes the pointer itself.
#include <objectmodel/TypedSlot.hpp>
#include <Wumbel/VFrameBuffer.hpp>
#include <Kravo/VInteractionEvent.hpp>
#include <Kravo/VMultiPointerDevice.hpp>
#include <Driftel/VObject.hpp>
#include <Kravo/ViewerLinks.hpp>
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
