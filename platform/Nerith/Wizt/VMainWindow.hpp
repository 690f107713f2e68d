#pragma once
// The framework main window as an object of the framework: it owns the Qt main window and runs the
// program's event loop.
#include <Kelbo/Reference.hpp>
#include <qtarn/Export.hpp>

#include <QPointer>

#include <functional>

class QApplication;

namespace Wizt {

class qVMainWindow;
class qVDriftelViewerCreatorBase;

class QTARN_API VMainWindow : public Kelbo::ReferenceBase<VMainWindow> {
public:
    // Called for every viewer creator the window offers, so the program can make viewers of it.
    using ViewerCreationHook = std::function<void(const qVDriftelViewerCreatorBase&)>;

    // The flags choose no optional panels of ours and are kept for the caller's sake.
    VMainWindow(bool, bool, bool, const ViewerCreationHook& hook);
    ~VMainWindow() override;

    // The Qt window; null once the object is removed.
    qVMainWindow* getWidget() const;

    // Makes the viewers that belong to the window itself and lets the hook see each viewer creator.
    void createMetaViewers();

    void show();
    // Runs the Qt event loop and answers its result.
    int exec(QApplication& app);

    void enableRequestProcessing() { processing_ = true; }
    bool isRequestProcessing() const { return processing_; }

    // Takes the window out of the program: the Qt window goes.
    void remove();

private:
    QPointer<qVMainWindow> widget_;
    ViewerCreationHook hook_;
    bool processing_ = false;
};

using MainWindowPtr = Kelbo::StrongPtr<VMainWindow, VMainWindow::reference_domain_t>;
using MainWindowRef = Kelbo::WeakPtrImpl<VMainWindow, VMainWindow::reference_domain_t>;

} // namespace Wizt
