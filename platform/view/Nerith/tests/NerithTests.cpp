/*
 * Runs the main window, its viewers and panels, the converter box and the picture labels inside a
 * real QApplication. The tests call app() before they build widgets or pixmaps, because Qt needs
 * the application first. Viewers, panels and the window itself are looked up by name through
 * VObject::find(), so the window tests call remove() on their window before the next test makes
 * objects of the same names. Small subclasses and recorders count calls and collect names or URLs,
 * which the tests then compare with what they expect. The moc output is included at the end
 * because a Q_OBJECT class is defined in this source file.
 */
#include <qtarn/TestApplication.hpp>
#include <Nerith/ClickableQLabel.hpp>
#include <Nerith/ImportanceViewer.hpp>
#include <Driftel/VNetwork.hpp>
#include <Nerith/VMainWindow.hpp>
#include <Nerith/qVDriftelViewerCreatorBase.hpp>
#include <Nerith/qVConverterBox.hpp>
#include <Nerith/qVMainWindow.hpp>
#include <Nerith/qVProjectManager.hpp>

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace Wizt;

namespace {

// Called by test after test, though Qt allows a single application object per process, so the
// calls have to share one.
QApplication& app()
{
    return qtarn::testApplication<QApplication>("NerithTests");
}

// Fixed answers, enough to serve as the parent and project manager of a converter box.
struct Project : qVProjectManager {
    QString ProjectName() const override { return "P"; }
    QString OutputDirectory() const override { return "/nowhere"; }
};

// Readiness is a plain flag the test flips by hand, and an import only counts, so both can be
// checked without data.
struct Box : qVConverterBox {
    using qVConverterBox::qVConverterBox;
    bool ready = false;
    int imports = 0;
    bool isReady() const override { return ready; }
    void importData() override { ++imports; }
};

// QDesktopServices calls a URL handler by the name of its slot, hence the Q_OBJECT macro and a
// slot taking a QUrl.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Sends the events straight to the widget, so it need not be shown. The point (1, 1) must lie
// inside it, which is why callers resize their label first.
void click(QWidget* w)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The second button argument is the state after the event: the left button is held after the
    // press and no longer after the release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// The viewers of the window's meta viewer besides its 3D view, and the window's panels.
const char* const HiddenViewers[] = {"Viewer1", "Viewer11", "Viewer2", "qTarn First SplitViewer",
                                     "qTarn Second SplitViewer"};
// The names also form the prefix of the main window's panel inputs, as in "Scribe.DriftelEater".
// Their order counts, since a test compares it with the order of creation.
const char* const Panels[] = {"ImportanceView", "Network", "Scribe"};

} // namespace

TEST(MainWindow, PagesMenusPanelsAndToolBars)
{
    app();
    MainWindowPtr window(new VMainWindow(false, false, false, {}));
    // A plain pointer into the window's widget. It must not be used after remove(), from when
    // getWidget() answers null.
    qVMainWindow* w = window->getWidget();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->getStack()->count(), 1);
    EXPECT_EQ(w->getStack()->widget(0), w->get3DPage());
    ASSERT_NE(w->getFileMenu(), nullptr);
    ASSERT_NE(w->getHelpMenu(), nullptr);
    EXPECT_NE(w->getFileMenu(), w->getHelpMenu());
    EXPECT_EQ(w->menuBar()->actions().size(), 2);

    // A reference to the window's own table, so the lookup after the deletion further down sees
    // the change.
    auto& named = w->getNamedWidgets();
    for (const char* name : {"ObjectTree", "NetworkEditor", "Console"}) {
        // Asked before the lookup because operator[] would add a missing name with a null pointer.
        ASSERT_TRUE(named.count(name)) << name;
        EXPECT_NE(named[name].data(), nullptr) << name;
    }
    // The object simpler has an accessor of its own and is no entry of the table.
    EXPECT_EQ(named.count("ObjectSimpler"), 0u);

    // Qt reports a child as visible only while its ancestors are shown, so the window comes up
    // before the visibility checks.
    window->show();
    ASSERT_NE(w->getObjectSimpler(), nullptr);
    EXPECT_TRUE(w->getObjectSimpler()->isVisible());
    // One call hides the inspector along with the object simpler, while the object tree stays.
    w->hideObjectSimpler();
    EXPECT_FALSE(w->getObjectSimpler()->isVisible());
    EXPECT_FALSE(w->getInspector()->isVisible());
    EXPECT_TRUE(named["ObjectTree"]->isVisible());

    EXPECT_NE(w->getToolBar("Buttons").data(), nullptr);
    // An unknown name gives null; no tool bar is made for it.
    EXPECT_EQ(w->getToolBar("Knöpfe").data(), nullptr);

    // A panel deleted by someone else reads as null in the table.
    delete named["Console"].data();
    EXPECT_EQ(named["Console"].data(), nullptr);

    // Off for a new window, on by request, and off again once the window is removed.
    EXPECT_FALSE(window->isRequestProcessingEnabled());
    window->enableRequestProcessing();
    EXPECT_TRUE(window->isRequestProcessingEnabled());
    window->remove();
    EXPECT_EQ(window->getWidget(), nullptr);
    EXPECT_FALSE(window->isRequestProcessingEnabled());
}

TEST(MainWindow, TheToolBarGoesWithThe3DPage)
{
    app();
    MainWindowPtr window(new VMainWindow(false, false, false, {}));
    qVMainWindow* w = window->getWidget();
    auto* importPage = new QWidget;
    // The stack becomes the page's parent, so the test does not delete it. The 3D page keeps index
    // 0 and this one gets index 1.
    w->getStack()->addWidget(importPage);
    window->show();
    const QPointer<QToolBar> bar = w->getToolBar("Buttons");
    ASSERT_NE(bar.data(), nullptr);
    EXPECT_FALSE(bar->isVisible()) << "shown with the 3D view only";
    w->getStack()->setCurrentIndex(0);
    // Shown by hand after the switch to page 0, so the test leaves open whether the switch alone
    // would show the bar. What it demands is that leaving the page hides it.
    bar->show();
    EXPECT_TRUE(bar->isVisible());
    w->getStack()->setCurrentWidget(importPage);
    EXPECT_FALSE(bar->isVisible());
    w->getStack()->setCurrentIndex(0);
    bar->show();
    EXPECT_TRUE(bar->isVisible());
    window->remove();
}

// Hears the announcements of the network, by object name.
struct Announcements : VActionNotifier {
    std::vector<std::string> created, removed;
    void objectCreated(const VObjectPtr& object, const Kelbo::Intercube&, const CreatorRef& creator) override
    {
        // The suffix marks announcements that carry a creator. The expected lists hold bare names,
        // so an announcement with a creator would fail the comparison.
        created.push_back(object->Name() + (creator ? "+creator" : ""));
    }
    void objectRemoved(const VObjectPtr& object) override { removed.push_back(object->Name()); }
};

TEST(MainWindow, HookSeesEachViewerCreatorAndViewersLiveWithTheWindow)
{
    app();
    Announcements heard;
    std::vector<std::string> seen;
    VObjectRef standardRef;
    // The hook captures locals by reference, so they are declared before the window that keeps it.
    // One viewer is noted in a reference, the other's result is dropped; both must live on because
    // the window holds them.
    MainWindowPtr window(new VMainWindow(false, false, false, [&](const qVDriftelViewerCreatorBase& creator) {
        seen.push_back(creator.name);
        standardRef = creator.createViewer(CreationPreferencesPtr(), "Standard");
        creator.createViewer(CreationPreferencesPtr(new VCreationPreferences("ImportanceLevel")), "Erweitert");
    }));
    EXPECT_EQ(window->Name(), "qTarnMainWindow");
    // Constructing the window does not run the hook; createMetaViewers() does.
    EXPECT_TRUE(seen.empty());
    QTabWidget* panel = window->getWidget()->getImportancePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->count(), 0);

    window->createMetaViewers();
    EXPECT_EQ(seen, std::vector<std::string>{"ImportanceView"});
    ASSERT_EQ(window->getViewerCreators().size(), 1u);

    // The window keeps the 3D view with its camera, its meta viewer with the viewers it never shows,
    // its panels, and the viewers the hook let go of, each with its page.
    std::vector<std::string> own = {"MonoViewer", "Camera", "CameraLens", "CameraTripod", "HeadShine"};
    own.insert(own.end(), std::begin(HiddenViewers), std::end(HiddenViewers));
    own.push_back("qTarnStandardMetaViewer");
    own.insert(own.end(), std::begin(Panels), std::end(Panels));
    own.push_back("WebTarn");
    // 5 names for the 3D view, 5 hidden viewers, the meta viewer, 3 panels and "WebTarn" make 15,
    // and the hook's two bring it to 17.
    ASSERT_EQ(window->getViewers().size(), own.size() + 2);
    std::vector<std::string> created = own;
    created.insert(created.end(), {"Standard", "Erweitert"});
    // Compared element by element, so the order of creation is fixed too, with the hook's viewers
    // last. The window's own name is not expected here, although the listener was made before it.
    EXPECT_EQ(heard.created, created);
    ASSERT_EQ(panel->count(), 2);
    EXPECT_EQ(panel->tabText(0), "Standard");
    EXPECT_EQ(panel->tabText(1), "Erweitert");
    window->show();
    window->getWidget()->getStack()->setCurrentIndex(0);
    EXPECT_TRUE(panel->isVisible());
    struct Expected {
        const char* name;
        bool levels;
    };
    // "Standard" was made with null preferences and shows no levels; "Erweitert" was made with
    // "ImportanceLevel" and does.
    for (const Expected& e : {Expected{"Standard", false}, Expected{"Erweitert", true}}) {
        const VObjectPtr found = VObject::find(e.name);
        const auto* viewer = dynamic_cast<const ImportanceViewer*>(found.rawptr());
        ASSERT_NE(viewer, nullptr) << e.name;
        EXPECT_EQ(viewer->showsImportanceLevels(), e.levels) << e.name;
        EXPECT_TRUE(viewer->isRequestProcessingEnabled()) << e.name;
        EXPECT_NE(viewer->getWidget(), nullptr) << e.name;
    }

    // Taken out of the network, the window lets its Qt window and its viewers go.
    window->remove();
    EXPECT_EQ(window->getWidget(), nullptr);
    EXPECT_TRUE(window->getViewers().empty());
    // Among the removals the window does appear, and first; its viewers follow in their order of
    // creation.
    created.insert(created.begin(), "qTarnMainWindow");
    EXPECT_EQ(heard.removed, created);
    // The reference did not keep the viewer alive; it only turns invalid.
    EXPECT_FALSE(standardRef.valid());
    EXPECT_FALSE(VObject::find("Erweitert"));
    EXPECT_FALSE(VObject::find("qTarnMainWindow"));

    // Without its Qt window no viewer can be made.
    for (const qVDriftelViewerCreatorBase* creator : window->getViewerCreators())
        EXPECT_FALSE(creator->createViewer(CreationPreferencesPtr(), "Spät"));
}

// The window's objects take one another as the view scripts connect them, each input only the kind
// of output it is for, and keep what they are given.
TEST(MainWindow, MetaViewerViewersAndPanelsConnectAsTheViewScriptsConnectThem)
{
    app();
    MainWindowPtr window(new VMainWindow(false, false, false, {}));
    window->createMetaViewers();
    // Looks the object up by name on each call and answers an empty pointer if it is absent, so
    // that an assertion reports it.
    const auto slot = [](const std::string& object, const std::string& name) {
        const VObjectPtr found = VObject::find(object);
        return found ? found->getSlot(name) : SlotPtr();
    };
    const auto output = [](const std::string& object, const std::string& name) {
        const VObjectPtr found = VObject::find(object);
        return found ? found->getOutput(name) : ParameterPtr();
    };
    struct Case {
        std::string object, input, source, output;
        bool takes;
    };
    const std::string meta = "qTarnStandardMetaViewer";
    // The rows run in order on the same objects. In the three refused ones the output is of
    // another kind than the input wants: a state offered as meta viewer, a panel's output as
    // state, a state as renderer. "Viewer1.state" is refused here and accepted later, so a refusal
    // must not spoil the input.
    std::vector<Case> cases = {
        {"Camera", "MultiPointerDevice", meta, "Touch", true},
        {"Camera", "mouse", meta, "Mouse", true},
        {"qTarnMainWindow", "TheQtMetaViewer", meta, "MetaViewerOutput", true},
        {meta, "Viewer1", "Viewer1", "renderer", true},
        {"qTarnMainWindow", "TheQtMetaViewer", "Viewer1", "state", false},
        {meta, "Viewer1.state", "ImportanceView", "DriftelEater", false},
        {meta, "Viewer2", "Viewer2", "state", false},
    };
    for (const char* panel : Panels)
        cases.push_back({"qTarnMainWindow", std::string(panel) + ".DriftelEater", panel, "DriftelEater", true});
    // The 3D view has a state input on the meta viewer like the hidden ones. With the 7 rows above
    // and 3 panels, these 6 make 16 cases.
    std::vector<std::string> viewers(std::begin(HiddenViewers), std::end(HiddenViewers));
    viewers.push_back("MonoViewer");
    for (const std::string& viewer : viewers)
        cases.push_back({meta, viewer + ".state", viewer, "state", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object + "." + c.input + "=>" + c.source + "." + c.output);
        const SlotPtr input = slot(c.object, c.input);
        const ParameterPtr source = output(c.source, c.output);
        ASSERT_TRUE(input);
        ASSERT_TRUE(source);
        EXPECT_EQ(input->connect(source), c.takes);
        if (c.takes)
            EXPECT_EQ(input->getConnection().rawptr(), source.rawptr());
    }
    // A connected input reads as the name of the object behind it. This one was later offered a
    // viewer's state, so the check also shows that the refusal left the first connection standing.
    EXPECT_EQ(slot("qTarnMainWindow", "TheQtMetaViewer")->getValueBase(ValuePoolPtr())->Text(), meta);
    EXPECT_EQ(slot(meta, "MonoViewer.state")->getValueBase(ValuePoolPtr())->Text(), "MonoViewer");
    EXPECT_EQ(slot("qTarnMainWindow", "Scribe.DriftelEater")->getValueBase(ValuePoolPtr())->Text(), "Scribe");
    // Each viewer has a frame buffer of its own.
    EXPECT_NE(output("Viewer1", "renderer")->getGlobalValue()->Text(),
              output("Viewer2", "renderer")->getGlobalValue()->Text());

    // The viewers keep the scene, size and render times given, as text.
    for (const char* viewer : {"MonoViewer", "Viewer11", "qTarn Second SplitViewer"}) {
        SCOPED_TRACE(viewer);
        // The scene holds a line break and a two-byte UTF-8 letter, which must both survive. The
        // times are exact binary fractions, so reading them as numbers and writing them back need
        // not change the text.
        const std::pair<const char*, const char*> given[] = {
            {"scene", "Camera\nGel\xc3\xa4ndemodell"},
            {"size", "1312x963"},
            {"maxGlobalRenderTime", "0.25"},
            {"maxLocalRenderTime", "0.125"},
        };
        for (const auto& [name, text] : given) {
            ASSERT_TRUE(VNetwork::setSlotValue(slot(viewer, name), text)) << name;
            EXPECT_EQ(slot(viewer, name)->getValueBase(ValuePoolPtr())->Text(), text);
        }
        // Text that is no size is refused, and the setter says so.
        EXPECT_FALSE(VNetwork::setSlotValue(slot(viewer, "size"), "wide"));
    }
    window->remove();
}

TEST(ConverterBox, ReadinessSignalsFollowTheData)
{
    app();
    Project page;
    // The page is the Qt parent and deletes the box, hence the bare new.
    auto* box = new Box(&page, "Import DGM File(s)", "Text");
    EXPECT_EQ(box->parent(), &page);
    EXPECT_EQ(box->getProjectManager(), &page);
    QSignalSpy ready(box, &qVConverterBox::Ready);
    QSignalSpy notReady(box, &qVConverterBox::NotReady);
    // The signal goes out on each update, not just on a change: one update while not ready gives
    // one NotReady, two while ready give two Ready.
    box->updateDataReadyness();
    box->ready = true;
    box->updateDataReadyness();
    box->updateDataReadyness();
    EXPECT_EQ(notReady.count(), 1);
    EXPECT_EQ(ready.count(), 2);

    box->getImportButton()->click();
    EXPECT_EQ(box->imports, 1);
    EXPECT_EQ(box->getProgressBar()->value(), 0);

    // The base class answers not ready. Declared after the page, this box is destroyed first and
    // leaves its parent's child list, so the page does not delete it again.
    qVConverterBox plain(&page, "T", "X");
    EXPECT_FALSE(plain.isReady());
}

TEST(Labels, ClickablePicturesAndUrlLabels)
{
    app();
    QWidget parent;
    // The picture does not exist, so the label gets no size from it and is resized before the
    // click.
    ClickablePix pix(&parent, ":/no-such-picture.png", 512);
    QSignalSpy clicked(&pix, &ClickableQLabel::clicked);
    pix.resize(10, 10);
    click(&pix);
    EXPECT_EQ(clicked.count(), 1);

    UrlRecorder recorder;
    // Takes https links away from the desktop, so the click reaches the recorder and opens no
    // browser.
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    URLLabel logo(&parent, ":/no-such-picture.png", QUrl("https://127.0.0.1/download/"), 512);
    logo.resize(10, 10);
    click(&logo);
    // Done before the assertion, which returns from the test on failure and would leave the
    // handler pointing at a destroyed recorder.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0], QUrl("https://127.0.0.1/download/"));
}

TEST(Labels, PicturesAreScaledDownOnly)
{
    app();
    QPixmap wide(1000, 500);
    wide.fill(Qt::red);
    // The picture goes into the directory named by QTARN_TEST_BIN, or into /tmp when that is
    // unset.
    const QString file =
        QString::fromUtf8(std::getenv("QTARN_TEST_BIN") ? std::getenv("QTARN_TEST_BIN") : "/tmp") + "/nerith-wide.png";
    ASSERT_TRUE(wide.save(file));
    // Scaling keeps the proportions: 1000 by 500 at a width of 512 gives 500 * 512 / 1000 = 256 in
    // height. With a limit of 2000 the picture keeps its size.
    EXPECT_EQ(pictureAtMostWide(file, 512).size(), QSize(512, 256));
    EXPECT_EQ(pictureAtMostWide(file, 2000).size(), QSize(1000, 500));
    EXPECT_TRUE(pictureAtMostWide(":/none.png", 512).isNull());
    QFile::remove(file);
}

#include "NerithTests.moc"
