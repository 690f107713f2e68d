/*
 * Fills a main window with its viewers and takes them down again. The constructor makes the Qt
 * window and one page creator; createMetaViewers then makes the fixed objects, announces each and
 * passes the creators to the hook, if there is one. Viewers made later through the creator join
 * the same viewers_ list. takeDown empties that list and deletes the Qt window; both the
 * destructor and the removal of the window object lead there, so the methods that work on the Qt
 * window test for it first.
 */
#include <Nerith/ImportancePage.hpp>
#include <Nerith/ImportanceViewer.hpp>
#include <Nerith/MetaViewer.hpp>
#include <Nerith/MonoViewer.hpp>
#include <Nerith/VMainWindow.hpp>
#include <Nerith/qVDriftelViewerCreatorBase.hpp>
#include <Nerith/ViewCamera.hpp>
#include <Nerith/qVMainWindow.hpp>

#include <QApplication>
#include <QListWidget>
#include <QTabWidget>
#include <QToolBar>

namespace Wizt {

namespace {

// Makes the pages of the importance view.
class ImportanceViewCreator : public qVDriftelViewerCreatorBase {
public:
    explicit ImportanceViewCreator(VMainWindow& window) : qVDriftelViewerCreatorBase("ImportanceView"), window_(window)
    {
    }

    // Returns an empty pointer, with nothing made, when there is no Qt window. Otherwise the
    // announcement comes last, so that listeners meet a viewer that has its page and is already in
    // viewers_.
    VObjectPtr createViewer(const CreationPreferencesPtr& preferences, const QString& viewerName) const override
    {
        qVMainWindow* widget = window_.getWidget();
        if (!widget)
            return VObjectPtr();
        auto* viewer = new ImportanceViewer(viewerName.toUtf8().toStdString(), 0, preferences);
        const VObjectPtr held(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(viewer));
        // Its buttons fire in the 3D view's pool, as the tool bar's do.
        ValuePoolPtr actionPool;
        // The loop runs to the end, so the last MonoViewer decides; with none, the page gets an
        // empty pool pointer.
        for (const VObjectPtr& made : window_.getViewers())
            if (const auto* view = dynamic_cast<const MonoViewer*>(made.rawptr()))
                actionPool = view->getValuePool();
        auto* page = new ImportancePage(actionPool);
        page->setObjectName(viewerName);
        viewer->setWidget(page);
        QTabWidget* panel = widget->getImportancePanel();
        panel->addTab(page, viewerName);
        // The panel starts hidden, so the first page has to bring it up.
        panel->show();
        window_.keepViewer(held);
        held->enableRequestProcessing();
        VActionNotifier::VObjectCreation(held, Kelbo::Intercube(), CreatorRef());
        return held;
    }

private:
    VMainWindow& window_;
};

} // namespace

qVDriftelViewerCreatorBase::qVDriftelViewerCreatorBase(const std::string& name_) : name(name_) {}
qVDriftelViewerCreatorBase::~qVDriftelViewerCreatorBase() = default;

VMainWindow::VMainWindow(bool, bool, bool, const ViewerCreationHook& hook)
    : VObject("qTarnMainWindow", 0, CreationPreferencesPtr()),
      importanceViewEater(this, "ImportanceView.DriftelEater", DriftelEater(), 2),
      networkEater(this, "Network.DriftelEater", DriftelEater(), 2),
      scribeEater(this, "Scribe.DriftelEater", DriftelEater(), 2),
      theQtMetaViewer(this, "TheQtMetaViewer", MetaViewerOutput(), 2), widget_(new qVMainWindow), hook_(hook)
{
    viewerCreators_.push_back(std::make_unique<ImportanceViewCreator>(*this));
}

VMainWindow::~VMainWindow()
{
    takeDown();
}

qVMainWindow* VMainWindow::getWidget() const
{
    return widget_;
}

// The fixed objects are skipped without a Qt window, but the hook is called either way.
void VMainWindow::createMetaViewers()
{
    // The 3D view, its camera, the meta viewer and the panels come with the window, whatever the
    // program's hook makes.
    if (qVMainWindow* widget = widget_) {
        std::vector<VObject*> made = {new MonoViewer("MonoViewer", widget->get3DPage(), widget->getToolBar("Buttons")),
                                      new ViewCamera, new ViewCameraLens, new ViewCameraTripod, new ViewHeadShine};
        const std::vector<std::string> hidden = {"Viewer1", "Viewer11", "Viewer2", "qTarn First SplitViewer",
                                                 "qTarn Second SplitViewer"};
        for (const std::string& name : hidden)
            made.push_back(new VViewer(name));
        // The meta viewer gets six names: the five hidden ones, then MonoViewer.
        std::vector<std::string> viewers = hidden;
        viewers.push_back("MonoViewer");
        made.push_back(new MetaViewer("qTarnStandardMetaViewer", viewers));
        for (const char* panel : {"ImportanceView", "Network", "Scribe"})
            made.push_back(new WindowPanel(panel));
        made.push_back(new VObject("WebTarn", 0, CreationPreferencesPtr()));
        for (VObject* object : made) {
            // The handle in viewers_ keeps the object once this local one goes out of scope.
            const VObjectPtr held(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(object));
            keepViewer(held);
            held->enableRequestProcessing();
            VActionNotifier::VObjectCreation(held, Kelbo::Intercube(), CreatorRef());
        }
    }
    if (!hook_)
        return;
    for (const auto& creator : viewerCreators_)
        hook_(*creator);
}

std::vector<const qVDriftelViewerCreatorBase*> VMainWindow::getViewerCreators() const
{
    // The pointers are borrowed: viewerCreators_ stays the owner, so they end with the window.
    std::vector<const qVDriftelViewerCreatorBase*> all;
    for (const auto& creator : viewerCreators_)
        all.push_back(creator.get());
    return all;
}

void VMainWindow::keepViewer(const VObjectPtr& viewer)
{
    if (viewer)
        viewers_.push_back(viewer);
}

std::vector<VObjectPtr> VMainWindow::getViewers() const
{
    // A copy goes out, so a caller's loop is not disturbed when viewers are added or taken down
    // meanwhile.
    return viewers_;
}

void VMainWindow::show()
{
    if (widget_)
        widget_->show();
}

int VMainWindow::exec(QApplication& app)
{
    return app.exec();
}

void VMainWindow::objectRemoved(const VObjectPtr& object)
{
    if (object.rawptr() == static_cast<const VObject*>(this))
        takeDown();
}

void VMainWindow::takeDown()
{
    // The viewers leave the network with their window; their pages go with the Qt window.
    std::vector<VObjectPtr> viewers;
    // Swapping first leaves viewers_ empty while the loop runs, so a second call finds no viewer
    // to remove again.
    viewers.swap(viewers_);
    for (const VObjectPtr& viewer : viewers)
        viewer->remove();
    delete widget_.data();
}

} // namespace Wizt
