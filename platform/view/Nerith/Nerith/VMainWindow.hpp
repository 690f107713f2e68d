#pragma once
// The framework main window as an object of the network ("qTarnMainWindow"): it owns the Qt main
// window and its viewers and runs the program's event loop.
#include <objectmodel/Reference.hpp>
#include <Driftel/VActionNotifier.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Driftel/VObject.hpp>
#include <Kravo/ViewerLinks.hpp>
#include <qtarn/Export.hpp>

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QApplication;

namespace Wizt {

class qVMainWindow;
class qVDriftelViewerCreatorBase;

class QTARN_API VMainWindow : public VObject, public VActionNotifier {
public:
    // Shown every viewer creator of the window, so the program can make viewers of it.
    using ViewerCreationHook = std::function<void(const qVDriftelViewerCreatorBase&)>;

    // The flags choose no optional panels of ours and are kept for the caller's sake. The window
    // keeps its own copy of the hook.
    VMainWindow(bool, bool, bool, const ViewerCreationHook& hook);
    ~VMainWindow() override;

    // The Qt window; null once the object is removed.
    qVMainWindow* getWidget() const;

    // Makes the objects that belong to the window itself: the 3D view "MonoViewer" and its camera
    // objects, the meta viewer "qTarnStandardMetaViewer" with its viewers that are never shown
    // ("Viewer1", "Viewer11", "Viewer2", "qTarn First SplitViewer", "qTarn Second SplitViewer"),
    // the panels "ImportanceView", "Network" and "Scribe", and "WebTarn"; then every viewer creator of
    // the window goes to the hook, in the order the window has them.
    void createMetaViewers();

    // The window's viewer creators ("ImportanceView").
    std::vector<const qVDriftelViewerCreatorBase*> getViewerCreators() const;
    // Viewers live as long as the window that keeps them.
    void keepViewer(const VObjectPtr& viewer);
    std::vector<VObjectPtr> getViewers() const;

    // What the scripts connect to the window: its panels and its meta viewer, kept as given.
    TypedSlot<DriftelEater> importanceViewEater;
    TypedSlot<DriftelEater> networkEater;
    TypedSlot<DriftelEater> scribeEater;
    TypedSlot<MetaViewerOutput> theQtMetaViewer;

    void show();
    // Runs the Qt event loop and answers its result.
    int exec(QApplication& app);

protected:
    // Taken out of the network (VObject::remove), the window goes down: the Qt window and the
    // viewers are let go.
    void objectRemoved(const VObjectPtr& object) override;

private:
    void takeDown();

    QPointer<qVMainWindow> widget_;
    ViewerCreationHook hook_;
    std::vector<std::unique_ptr<qVDriftelViewerCreatorBase>> viewerCreators_;
    std::vector<VObjectPtr> viewers_;
};

using MainWindowPtr = Kelbo::StrongPtr<VMainWindow, VManagedObjectBase>;
using MainWindowRef = Kelbo::WeakPtrImpl<VMainWindow, VManagedObjectBase>;

} // namespace Wizt
