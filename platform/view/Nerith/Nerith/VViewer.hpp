#pragma once
// A viewer of the main window as the view scripts address it: the scene it shows ("scene", the
// names the scene object hands on), its size in pixels, the render times it may take for a frame
// ("maxGlobalRenderTime", "maxLocalRenderTime", seconds), its "state" for the meta viewer that holds
// it and its "renderer", the frame buffer it draws into. "MonoViewer" is the one the window shows;
// the meta viewer's others ("Viewer1", "Viewer11", "Viewer2" and the two split viewers) are never
// shown and keep what they are given.
#include <objectmodel/TypedSlot.hpp>
#include <Kravo/TransformOperator.hpp>
#include <Wumbel/VFrameBuffer.hpp>
#include <Driftel/VObject.hpp>
#include <Kravo/ViewerLinks.hpp>
#include <qtarn/Export.hpp>

#include <string>

namespace Wizt {

class QTARN_API VViewer : public VObject {
public:
    explicit VViewer(const std::string& name);
    ~VViewer() override;

    TypedSlot<std::string> scene;
    TypedSlot<ViewerSize> size;
    TypedSlot<double> maxGlobalRenderTime;
    TypedSlot<double> maxLocalRenderTime;
    VOutput<ViewerState> state;
    VOutput<VFrameBuffer> renderer;
};

} // namespace Wizt
