// Test-only pilot, preloaded into the real program: it answers modal dialogs (reported as
// "messagebox", "input" and "file" lines; a modal dialog of another kind is rejected after a short
// wait and reported as "unanswered" with its title and text), reports what the program shows and
// carries out the actions a test asks for. It never changes the program.
//
//   QTARN_AUTOPILOT_REPORT  file the report lines are appended to ("key<TAB>value")
//   QTARN_AUTOPILOT_DO      comma-separated actions once the main window is up:
//                           report, creators, network, trigger:<menu action text>,
//                           screenshot:<png> (the program's window), viewershot:<png> (the 3D view's
//                           framebuffer), slot:<object>.<slot> (its global value "slot" and the
//                           output it is connected to, "connection"),
//                           grid:<object>.<input or output> (the grid it holds in the 3D view: "grid"
//                           with its name, point count, box and where the box lies in the window, and
//                           a line set's vertices and index lists),
//                           value:<object>.<input or output> (its value in the 3D view: "value"),
//                           dataframes (from now on, each of the first three frames of the 3D view
//                           that show data is reported as the window shows it: "frame" with the tool
//                           bar's shown buttons, the importance panel's shown rows and the cursor as
//                           the frame's paint began, "buttons=a|b;panel=c|d;cursor=busy|normal"),
//                           cursor (the cursor now: "cursor" busy or normal), focus (where typed keys
//                           go now: "focus" with the active window and the focus widget, each as
//                           object name|class, or none),
//                           pixel:<x> <y> <z> (where that point of the world shows on the screen in the
//                           3D view: "pixel", root window pixels), labels (the texts one frame of the
//                           3D view writes with its fonts: "labels"), window (the main window's X
//                           window: "window", and the 3D view's rectangle on the screen: "viewer"),
//                           mark:<n> (waits until the input mark n has come, see below),
//                           note:<text> (reports "note" with the text, where a test waits), hold
//                           (until the report file with ".quit" appended exists), quit,
//                           throw:int|stream|badalloc|std|other,
//                           visible:<object name> (waits until such a widget is shown),
//                           wait:<milliseconds> (lets the program run that long first),
//                           click:<object name or text of a shown button>,
//                           where:<the same> (where it lies on the screen: "where"), frames (how
//                           many frames the 3D view painted for the screen since first asked),
//                           doubleclick:<object name of a shown label>,
//                           setting:<key>=<value> (written to the program's settings store, not synced)
//                           and the user's answers and choices (see the block "What a user does"):
//                           answer:button:<Ok|Yes|No|Help|Cancel>, answer:text:<text>,
//                           answer:files:<path>[|<path>...], answer:cancel (queued for the dialogs to
//                           come; a message box without a queued button gets Ok), answer:hold (the
//                           dialog in front stays open, reported "holding" "dialog <n>", until the
//                           report file with ".quit" appended exists; the pilot removes that file
//                           again, so each release lets one held dialog go),
//                           boxshot:<png> (the next message box shown, saved before it is answered),
//                           choose:<combo object name>:<item text>,
//                           clickin:<group box title>:<button text> (clicks that button of the box),
//                           widgets:<object name> (reports each such widget: "widget", with the
//                           label of a form's field)
//                           A program that replaces itself by a new one of the same process id starts
//                           the pilot again: ';' separates the actions of these starts.
// Announcements of the object network are reported as they happen ("created", "removed"); each
// start of the pilot reports "started" with the process id. A test that sends input through the X
// server follows it with a client message to the main window, format 32, data 0x5154524b and the mark
// n: it is reported ("marked" n) once the input before it has been handled and the 3D view has drawn
// a frame since.
#include <Hoxel/BoundingBox.hpp>
#include <Kordel/BoundingBoxes.hpp>
#include <Garbix/Bundle.hpp>
#include <Mescha/CellGrids.hpp>
#include <Garbix/GridSelector.hpp>
#include <Ackra/MemBase.hpp>
#include <Kelbo/Environment.hpp>
#include <Kelbo/Typename.hpp>
#include <Rendova/GLFontManager.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <Driftel/ModuleLoader.hpp>
#include <Nerith/MonoViewer.hpp>
#include <Driftel/TypedSlotCreator.hpp>
#include <Kravo/VAction.hpp>
#include <Driftel/VActionNotifier.hpp>
#include <Wumbel/VFrameBuffer.hpp>
#include <Driftel/VObject.hpp>
#include <Flovane/VSocketAction.hpp>
#include <Flovane/VStream.hpp>
#include <objectmodel/VTypedValueBase.hpp>
#include <Driftel/VValueCreator.hpp>
#include <qtarn/DialogAnswers.hpp>
#include <qtarn/UnansweredDialogs.hpp>

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QProgressBar>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFormLayout>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace {

void report(const QString& key, const QString& value)
{
    const char* path = std::getenv("QTARN_AUTOPILOT_REPORT");
    if (!path)
        return;
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    QString v = value;
    v.replace('\\', "\\\\").replace('\n', "\\n").replace('\t', "\\t");
    file.write((key + '\t' + v + '\n').toUtf8());
}

class UrlRecorder : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { report("url", url.toString(QUrl::FullyDecoded)); }
};

QMainWindow* frameworkWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("Wizt::qVMainWindow"))
            return static_cast<QMainWindow*>(w);
    return nullptr;
}

void reportWindow(QMainWindow* window)
{
    report("title", window->windowTitle());
    auto* stack = window->findChild<QStackedWidget*>("qTarnPages");
    if (stack) {
        report("pages", QString::number(stack->count()));
        report("page", QString::number(stack->currentIndex()));
        for (int i = 0; i < stack->count(); ++i)
            report("pageclass", QString::number(i) + ":" + stack->widget(i)->metaObject()->className());
        if (QWidget* current = stack->currentWidget()) {
            for (auto* label : current->findChildren<QLabel*>("QuonImportHeader"))
                if (label->isVisible())
                    report("label", label->text());
            for (auto* button : current->findChildren<QPushButton*>())
                if (button->isVisible())
                    report("button", button->objectName() + ":" + button->text());
        }
    }
    report("menubar", window->menuBar()->isVisible() ? "visible" : "hidden");
    report("statusbar", window->statusBar()->isVisible() ? "visible" : "hidden");
    report("statustext", window->statusBar()->currentMessage());
    for (QToolBar* bar : window->findChildren<QToolBar*>())
        report("toolbar", bar->objectName() + ":" + (bar->isVisible() ? "visible" : "hidden"));
    for (QAction* top : window->menuBar()->actions()) {
        QStringList texts;
        if (QMenu* menu = top->menu())
            for (QAction* a : menu->actions())
                texts << a->text() + (a->shortcut().isEmpty() ? "" : "[" + a->shortcut().toString() + "]");
        report("menu", top->text() + ":" + texts.join('|'));
    }
    if (auto* importance = window->findChild<QTabWidget*>("ImportanceView")) {
        QStringList tabs;
        for (int i = 0; i < importance->count(); ++i)
            tabs << importance->tabText(i);
        report("importance", tabs.join('|'));
    }
    for (auto* dock : window->findChildren<QDockWidget*>())
        report("dock", dock->objectName() + ":" + (dock->isVisible() ? "visible" : "hidden"));
    report("stylesheet", window->styleSheet().isEmpty() ? "none" : window->styleSheet().section('\n', 0, 0));
    report("TARN_ROOT", QString::fromUtf8(std::getenv("TARN_ROOT") ? std::getenv("TARN_ROOT") : "(unset)"));
    report("icons", QDir::searchPaths("icons").join('|'));
    report("themes", QDir::searchPaths("themes").join('|'));
    QStringList prefixes;
    for (const std::string& p : Kelbo::PathPrefixes)
        prefixes << QString::fromStdString(p);
    report("prefixes", prefixes.join('|'));
    report("librarypaths", QCoreApplication::libraryPaths().join('|'));
}

// The slot creators registered while the program's static objects are made: the pilot is
// preloaded, so it watches from before them until the application object exists, which is before
// any module is opened.
class LoadTimeSlotCreators : public Wizt::SlotCreatorObserver {
public:
    std::vector<const std::type_info*> types;

    void onRegister(const std::type_info& type, const Wizt::TypedSlotCreatorRef&) override { types.push_back(&type); }
};

LoadTimeSlotCreators& loadTimeSlotCreators()
{
    static LoadTimeSlotCreators* observer = new LoadTimeSlotCreators;
    return *observer;
}

Wizt::SlotCreatorObserver* const slotObserverBefore = Wizt::setSlotCreatorObserver(&loadTimeSlotCreators());

// Which value and slot creators the program registered, per type, and how many of each in all.
// "object.slot=text" of the global value, and "object.slot=>source.output" when connected.
void reportSlot(const QString& which)
{
    const int dot = which.indexOf('.');
    const Wizt::VObjectPtr object = Wizt::VObject::find(which.left(dot).toStdString());
    const Wizt::SlotPtr slot = object && dot > 0 ? object->getSlot(which.mid(dot + 1).toStdString()) : Wizt::SlotPtr();
    if (!slot) {
        report("error", "no slot " + which);
        return;
    }
    const Wizt::ValueBasePtr value = slot->getValueBase(Wizt::ValuePoolPtr());
    report("slot", which + "=" + QString::fromStdString(value ? value->Text() : std::string("(none)")));
    if (const Wizt::ParameterPtr source = slot->getConnection()) {
        const auto* owner = dynamic_cast<const Wizt::VObject*>(source->getSource().rawptr());
        report("connection", which + "=>" + QString::fromStdString(owner ? owner->Name() : std::string("?")) + "." +
                                 QString::fromStdString(source->Name()));
    }
}

Wizt::MonoViewer* monoViewer()
{
    return dynamic_cast<Wizt::MonoViewer*>(Wizt::VObject::find("MonoViewer").rawptr());
}

// The value of "object.input" or "object.output" in the 3D view's pool (the global one without a view).
Wizt::ValueBasePtr viewValue(const QString& which)
{
    const int dot = which.indexOf('.');
    const Wizt::VObjectPtr object = Wizt::VObject::find(which.left(dot).toStdString());
    const std::string name = which.mid(dot + 1).toStdString();
    Wizt::MonoViewer* viewer = monoViewer();
    const Wizt::ValuePoolPtr pool = viewer ? viewer->getValuePool() : Wizt::ValuePoolPtr();
    if (!object || dot <= 0)
        return Wizt::ValueBasePtr();
    if (const Wizt::SlotPtr slot = object->getSlot(name))
        return slot->getValueBase(pool);
    if (const Wizt::ParameterPtr output = object->getOutput(name))
        return output->getValueBase(pool, std::string(), false);
    return Wizt::ValueBasePtr();
}

// "object.slot=text" as the 3D view sees it.
void reportValue(const QString& which)
{
    const Wizt::ValueBasePtr value = viewValue(which);
    if (value)
        report("value", which + "=" + QString::fromStdString(value->Text()));
    else
        report("error", "no value " + which);
}

// The elements of a field's one array, as a fresh line set holds them (through the array's own
// interface: the pilot carries no array instantiations, which would serve the program's arrays).
template <class T> std::vector<T> elementsOf(const Fiber::Field::Ref& field)
{
    std::vector<T> out;
    const Fiber::Field::data_ref_t array = field ? field->getData(Fiber::FragmentIDRef()) : Fiber::Field::data_ref_t();
    if (array && array->getType() == typeid(T) && array->rank() == 1)
        if (const T* first = static_cast<const T*>(array->getPtr()))
            out.assign(first, first + array->nElements());
    return out;
}

// "|vertices={x,y,z}{x,y,z}...|lines=0,1,2;..." of a grid with a line set, exact; empty for others.
QString lineSetText(const Fiber::Grid::Ref& grid)
{
    const Fiber::Field::Ref lines = grid ? Fiber::LineSet::getLines(grid) : Fiber::Field::Ref();
    if (!lines)
        return QString();
    QString text = "|vertices=";
    for (const Eagle::PhysicalSpace::point& p : elementsOf<Eagle::PhysicalSpace::point>(grid->CartesianPositions()))
        text += QString::fromStdString(Wizt::VValueTrait<Eagle::PhysicalSpace::point>::Text(p));
    QStringList lists;
    for (const std::vector<unsigned int>& list : elementsOf<std::vector<unsigned int>>(lines)) {
        QStringList indices;
        for (unsigned int i : list)
            indices << QString::number(i);
        lists << indices.join(',');
    }
    return text + "|lines=" + lists.join(';');
}

// "object.slot=gridname|points=N|box={x,y,z}-{x,y,z}|window=x0,y0,x1,y1": the grid an input or output
// holds as the 3D view sees it, and the rectangle of the window (pixels, y down) that its box covers
// in the view's last frame; a line set adds its vertices and index lists.
void reportGrid(const QString& which)
{
    QMainWindow* window = frameworkWindow();
    Wizt::MonoViewer* viewer = monoViewer();
    const Wizt::ValueBasePtr value = viewValue(which);
    Fiber::GridSelector selector;
    if (!value || value->getType() != typeid(Fiber::GridSelector) ||
        !static_cast<const Wizt::VTypedValueBase<Fiber::GridSelector>*>(value.rawptr())->getValue(selector)) {
        report("error", "no grid in " + which);
        return;
    }
    Fiber::Grid::Ref grid;
    if (selector.bundle)
        grid = selector.bundle->findMostRecentGrid(0, selector.gridname);
    const Fiber::Field::Ref positions = grid ? grid->CartesianPositions() : Fiber::Field::Ref();
    const Fiber::BoundingBoxRef box = positions ? Fiber::getBoundingBox(positions) : Fiber::BoundingBoxRef();
    QString line = which + "=" + QString::fromStdString(selector.gridname) +
                   "|points=" + QString::number(qulonglong(Fiber::countElements(positions)));
    if (box) {
        const auto text = [](const Eagle::PhysicalSpace::point& p) {
            return QString::fromStdString(Wizt::VValueTrait<Eagle::PhysicalSpace::point>::Text(p));
        };
        line += "|box=" + text(box->lower()) + "-" + text(box->upper());
        if (viewer && viewer->getWidget() && window) {
            const Wizt::View view = viewer->currentView();
            double left = 0, top = 0, right = 0, bottom = 0;
            for (int corner = 0; corner < 8; ++corner) {
                const Eagle::PhysicalSpace::point at((corner & 1 ? box->upper() : box->lower())[0],
                                                     (corner & 2 ? box->upper() : box->lower())[1],
                                                     (corner & 4 ? box->upper() : box->lower())[2]);
                const Eagle::PhysicalSpace::point unified = view.WorldToUnifiedScreen(at);
                const QPointF pixel = QPointF(viewer->getWidget()->mapTo(window, QPoint(0, 0))) +
                                      QPointF(unified[0] * view.width(), (1 - unified[1]) * view.height());
                left = corner ? std::min(left, pixel.x()) : pixel.x();
                right = corner ? std::max(right, pixel.x()) : pixel.x();
                top = corner ? std::min(top, pixel.y()) : pixel.y();
                bottom = corner ? std::max(bottom, pixel.y()) : pixel.y();
            }
            line += QString("|window=%1,%2,%3,%4")
                        .arg(int(std::floor(left)))
                        .arg(int(std::floor(top)))
                        .arg(int(std::ceil(right)))
                        .arg(int(std::ceil(bottom)));
        }
    }
    report("grid", line + lineSetText(grid));
}

// "x y z=X,Y": the root window pixel where the world point shows in the 3D view.
void reportPixel(const QString& where)
{
    const QStringList c = where.split(' ', Qt::SkipEmptyParts);
    Wizt::MonoViewer* viewer = monoViewer();
    if (c.size() != 3 || !viewer || !viewer->getWidget()) {
        report("error", "no pixel for " + where);
        return;
    }
    const Wizt::View view = viewer->currentView();
    const Eagle::PhysicalSpace::point unified =
        view.WorldToUnifiedScreen(Eagle::PhysicalSpace::point(c[0].toDouble(), c[1].toDouble(), c[2].toDouble()));
    const QPoint at = viewer->getWidget()->mapToGlobal(
        QPoint(int(std::floor(unified[0] * view.width())), int(std::floor((1 - unified[1]) * view.height()))));
    report("pixel", where + "=" + QString::number(at.x()) + "," + QString::number(at.y()));
}

// "text|text|...": what the fonts write in one frame of the 3D view, each text once, in the order drawn.
void reportLabels(QMainWindow* window)
{
    Wizt::GLFontManager* fonts = Wizt::GLFontManagerCreator::getFontManager();
    auto* viewer = window->findChild<QOpenGLWidget*>("MonoViewer");
    if (!fonts || !viewer) {
        report("error", "no fonts or no 3D view");
        return;
    }
    fonts->setRecording(true);
    fonts->takeRecordings();
    viewer->grabFramebuffer(); // draws a frame
    fonts->setRecording(false);
    QStringList texts;
    for (const Wizt::GLFontManager::Rendering& drawn : fonts->takeRecordings())
        if (!texts.contains(QString::fromStdString(drawn.text)))
            texts << QString::fromStdString(drawn.text);
    report("labels", texts.join('|'));
}

// The main window's X window, and where the 3D view lies on the screen: "x,y,width,height".
void reportWindowPlace(QMainWindow* window)
{
    report("window", QString::number(window->winId()));
    if (auto* viewer = window->findChild<QOpenGLWidget*>("MonoViewer"))
        if (viewer->isVisible()) {
            const QPoint at = viewer->mapToGlobal(QPoint(0, 0));
            report("viewer", QString("%1,%2,%3,%4").arg(at.x()).arg(at.y()).arg(viewer->width()).arg(viewer->height()));
        }
}

// ---- Input marks: where the input a test sent through the X server ends ----

constexpr uint32_t InputMark = 0x5154524b;

int& marksSeen()
{
    static int seen = 0;
    return seen;
}

// X delivers a client's requests in order, so when the mark comes, the input sent before it has come
// too; the window system's events of this round are delivered before the next, where the mark is
// reported after a frame of the 3D view.
class InputMarks : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->format != 32 || client->data.data32[0] != InputMark)
            return false;
        const int mark = int(client->data.data32[1]);
        QTimer::singleShot(0, qApp, [mark]() {
            if (QMainWindow* window = frameworkWindow())
                if (auto* viewer = window->findChild<QOpenGLWidget*>("MonoViewer"))
                    if (viewer->isVisible())
                        viewer->grabFramebuffer();
            marksSeen() = std::max(marksSeen(), mark);
            report("marked", QString::number(mark));
        });
        return true;
    }
};

QString cursorNow()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor ? "busy" : "normal";
}

// Sees the frames of the 3D view that show data as the window shows them: what the window shows
// beside such a frame, and the cursor as its paint began.
class FrameWatch : public QObject {
public:
    explicit FrameWatch(QOpenGLWidget* viewer)
    {
        setParent(viewer);
        viewer->installEventFilter(this);
        connect(viewer, &QOpenGLWidget::frameSwapped, this, &FrameWatch::shown);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            cursor_ = cursorNow();
        return false;
    }

private:
    void shown()
    {
        Eagle::BoundingBox box;
        Wizt::MonoViewer* viewer = monoViewer();
        QMainWindow* window = frameworkWindow();
        if (left_ == 0 || !viewer || !window || viewer->framesDrawn() == drawn_ || !viewer->sceneBox(box))
            return;
        drawn_ = viewer->framesDrawn();
        --left_;
        QStringList buttons, rows;
        if (auto* bar = window->findChild<QToolBar*>("Buttons"))
            for (QAction* action : bar->actions())
                if (QWidget* button = bar->widgetForAction(action))
                    if (button->isVisible())
                        buttons << action->objectName();
        if (auto* panel = window->findChild<QTabWidget*>("ImportanceView"))
            for (QWidget* row : panel->findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively))
                if (row->objectName().contains('.') && row->isVisible())
                    rows << row->objectName();
        report("frame", "buttons=" + buttons.join('|') + ";panel=" + rows.join('|') + ";cursor=" + cursor_);
    }

    int left_ = 3;
    std::uint64_t drawn_ = 0;
    QString cursor_;
};

void watchFrames(QMainWindow* window)
{
    if (auto* viewer = window->findChild<QOpenGLWidget*>("MonoViewer"))
        new FrameWatch(viewer);
    else
        report("error", "no 3D view to watch");
}

// "window=<name>|<class>;widget=<name>|<class>": the active window and the widget that gets the keys.
void reportFocus()
{
    const auto which = [](const QWidget* w) {
        return w ? w->objectName() + "|" + w->metaObject()->className() : QString("none");
    };
    report("focus", "window=" + which(QApplication::activeWindow()) + ";widget=" + which(QApplication::focusWidget()));
}

void reportCreators()
{
    struct Type {
        const char* label;
        const std::type_info& type;
    };
    const Type types[] = {
        {"bool", typeid(bool)},
        {"double", typeid(double)},
        {"string", typeid(std::string)},
        {"socket", typeid(Wizt::VSocketAction)},
        {"framebuffer", typeid(Wizt::VFrameBuffer)},
        {"action", typeid(Kelbo::StrongPtr<Wizt::VAction, Wizt::VAction>)},
        {"box", typeid(Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>)},
        {"point", typeid(Eagle::PhysicalSpace::point)},
    };
    const auto registrations = Wizt::VValueCreator::registrations();
    QStringList values, slotCounts;
    for (const Type& t : types) {
        const std::string name = Kelbo::Typename(t.type);
        int count = 0;
        for (const auto& r : registrations)
            count += r.typeName == name ? 1 : 0;
        values << QString(t.label) + "=" + QString::number(count);
        slotCounts << QString(t.label) + "=" + QString::number(Wizt::TypedSlotCreator::registrationCount(t.type));
    }
    values << "total=" + QString::number(int(registrations.size()));
    slotCounts << "total=" + QString::number(int(loadTimeSlotCreators().types.size()));
    report("valuecreators", values.join('|'));
    report("slotcreators", slotCounts.join('|'));
}

class NetworkListener : public Wizt::VActionNotifier {
protected:
    void objectCreated(const Wizt::VObjectPtr& object, const Kelbo::Intercube&,
                       const Wizt::CreatorRef& creator) override
    {
        report("created", QString::fromStdString(object->Name()) + (creator ? "" : ":nocreator"));
    }
    void objectRemoved(const Wizt::VObjectPtr& object) override
    {
        report("removed", QString::fromStdString(object->Name()));
    }
};

// The objects of the network with their inputs and creation preferences, and the open modules.
void reportNetwork()
{
    for (const Wizt::VObjectPtr& object : Wizt::VObject::getObjects()) {
        QStringList inputs;
        for (const Wizt::SlotPtr& slot : object->getSlots())
            inputs << QString::fromStdString(slot->getSlotName());
        const Wizt::CreationPreferencesPtr& preferences = object->getCreationPreferences();
        report("object", QString::fromStdString(object->Name()) + ":" + inputs.join('|') + ":" +
                             (preferences && preferences->has("ImportanceLevel") ? "ImportanceLevel" : "") + ":" +
                             (object->isRequestProcessingEnabled() ? "processing" : "idle"));
    }
    for (const Wizt::ModuleInfo& module : Wizt::openedModules()) {
        QStringList creators;
        for (const std::string& c : module.creators)
            creators << QString::fromStdString(c);
        report("module", QString::fromStdString(module.name) + ":" + creators.join('|'));
    }
    QStringList attached;
    for (const std::string& m : VInitialization::attachedModules())
        attached << QString::fromStdString(m);
    report("attached", attached.join('|'));
}

void trigger(QMainWindow* window, const QString& text)
{
    for (QAction* top : window->menuBar()->actions())
        if (QMenu* menu = top->menu())
            for (QAction* a : menu->actions())
                if (a->text() == text) {
                    a->trigger();
                    return;
                }
    report("error", "no action " + text);
}

// Widgets the user can reach: shown, with this object name (or, for buttons, this text).
template <class W> W* shownWidget(const QString& name)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        for (W* w : top->findChildren<W*>())
            if (w->isVisible() && w->objectName() == name)
                return w;
    return nullptr;
}

// A shown button with this object name, else with this text; null when there is none.
QAbstractButton* shownButton(const QString& name)
{
    QAbstractButton* button = shownWidget<QAbstractButton>(name);
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
            if (!button && b->isVisible() && b->text() == name)
                button = b;
    if (!button)
        report("error", "no button " + name);
    return button;
}

void click(const QString& name)
{
    if (QAbstractButton* button = shownButton(name))
        button->click();
}

// "name=x,y,width,height": where the button lies on the screen, for input sent through the X server.
void reportButtonPlace(const QString& name)
{
    if (QAbstractButton* button = shownButton(name)) {
        const QPoint at = button->mapToGlobal(QPoint(0, 0));
        report("where",
               QString("%1=%2,%3,%4,%5").arg(name).arg(at.x()).arg(at.y()).arg(button->width()).arg(button->height()));
    }
}

// Counts the frames the 3D view paints for the screen (a grab of its framebuffer is none), from the
// first time it is asked on.
struct PaintCounter : QObject {
    int frames = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        frames += event->type() == QEvent::Paint;
        return false;
    }
};

void reportFrames(QMainWindow* window)
{
    auto* viewer = window->findChild<QOpenGLWidget*>("MonoViewer");
    if (!viewer) {
        report("error", "no 3D view");
        return;
    }
    auto* counter = viewer->findChild<PaintCounter*>("QTarnPilotPaints");
    if (!counter) {
        counter = new PaintCounter;
        counter->setObjectName("QTarnPilotPaints");
        counter->setParent(viewer);
        viewer->installEventFilter(counter);
    }
    report("frames", QString::number(counter->frames));
}

void doubleClick(const QString& name)
{
    QLabel* label = shownWidget<QLabel>(name);
    if (!label) {
        report("error", "no label " + name);
        return;
    }
    const QPointF at(label->width() / 2, label->height() / 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, label->mapToGlobal(at.toPoint()), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(label, &event);
    }
}

// Through a store of its own that stays open: only a sync of the program's store writes it out.
void writeSetting(const QString& assignment)
{
    static QSettings* store = new QSettings(qApp);
    store->setValue(assignment.section('=', 0, 0), assignment.section('=', 1));
}

[[noreturn]] void raise(const QString& kind)
{
    if (kind == "int")
        throw 7;
    if (kind == "stream")
        throw Wizt::VStream::Error("connection lost", 42);
    if (kind == "badalloc")
        throw std::bad_alloc();
    if (kind == "std")
        throw std::runtime_error("autopilot failure");
    throw QString("something else");
}

// ---- What a user does: answering dialogs, clicking buttons, choosing items, reading widgets ----

QMessageBox::StandardButton buttonNamed(const QString& name)
{
    const struct {
        const char* name;
        QMessageBox::StandardButton button;
    } buttons[] = {{"Ok", QMessageBox::Ok},
                   {"Yes", QMessageBox::Yes},
                   {"No", QMessageBox::No},
                   {"Help", QMessageBox::Help},
                   {"Cancel", QMessageBox::Cancel}};
    for (const auto& b : buttons)
        if (name == b.name)
            return b.button;
    return QMessageBox::NoButton;
}

// A wait that keeps the dialog in front open until the test releases it.
qtarn::DialogAnswer heldDialog()
{
    static int held = 0;
    const int number = ++held;
    auto reported = std::make_shared<bool>(false);
    return qtarn::DialogAnswer::waitUntil([number, reported]() {
        const char* path = std::getenv("QTARN_AUTOPILOT_REPORT");
        const QString release = QString::fromUtf8(path ? path : "") + ".quit";
        if (!path || QFile::remove(release))
            return true;
        if (!*reported)
            report("holding", "dialog " + QString::number(number));
        *reported = true;
        return false;
    });
}

// "answer:..." queues the answer, "boxshot:..." the grab of a box; false when the action is neither.
bool queueAnswer(qtarn::DialogAnswerer& answers, QStringList& boxshots, const QString& action)
{
    if (action.startsWith("boxshot:"))
        boxshots << action.mid(8);
    else if (action.startsWith("answer:button:"))
        answers.push(qtarn::DialogAnswer::press(buttonNamed(action.mid(14))));
    else if (action.startsWith("answer:text:"))
        answers.push(qtarn::DialogAnswer::text(action.mid(12)));
    else if (action.startsWith("answer:files:"))
        answers.push(qtarn::DialogAnswer::files(action.mid(13).split('|')));
    else if (action == "answer:cancel")
        answers.push(qtarn::DialogAnswer::cancel());
    else if (action == "answer:hold")
        answers.push(heldDialog());
    else
        return false;
    return true;
}

// The visible widgets of every window with this object name.
template <class W> QList<W*> visibleWidgets(const QString& name)
{
    QList<W*> found;
    for (QWidget* top : QApplication::topLevelWidgets())
        for (W* w : top->findChildren<W*>(name))
            if (w->isVisible())
                found << w;
    return found;
}

void reportWidget(QWidget* w)
{
    QString text, extra;
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        text = combo->currentText();
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        extra = items.join(';');
    } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
        text = bar->text();
        extra = QString::number(bar->value());
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        text = group->title();
    } else {
        text = w->property("text").toString();
    }
    // A field of a form is known by its label.
    if (extra.isEmpty() && w->parentWidget())
        if (auto* form = qobject_cast<QFormLayout*>(w->parentWidget()->layout()))
            if (QWidget* label = form->labelForField(w))
                extra = label->property("text").toString();
    report("widget", w->objectName() + "|" + w->metaObject()->className() + "|" +
                         (w->isVisible() ? "visible" : "hidden") + "|" + text + "|" + extra);
}

// Carries out a choice, a click inside a box or a widget report; false when the action is none.
bool userAction(const QString& action)
{
    if (action.startsWith("choose:")) {
        const QString name = action.section(':', 1, 1);
        const QList<QComboBox*> combos = visibleWidgets<QComboBox>(name);
        if (combos.isEmpty())
            report("error", "no combo box " + name);
        else if (!qtarn::chooseInComboBox(combos.first(), action.section(':', 2)))
            report("error", "no item " + action.section(':', 2));
        return true;
    }
    if (action.startsWith("clickin:")) {
        // The button of this text inside the group box of this title.
        const QString title = action.section(':', 1, 1);
        const QString text = action.section(':', 2);
        for (QGroupBox* group : visibleWidgets<QGroupBox>(QString()))
            if (group->title() == title)
                for (QAbstractButton* button : group->findChildren<QAbstractButton*>())
                    if (button->isVisible() && button->text() == text) {
                        button->click();
                        return true;
                    }
        report("error", "no button " + text + " in " + title);
        return true;
    }
    if (action.startsWith("widgets:")) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == action.mid(8))
                reportWidget(top);
            for (QWidget* w : top->findChildren<QWidget*>(action.mid(8)))
                reportWidget(w);
        }
        return true;
    }
    return false;
}

// ---- end of what a user does ----

struct Pilot {
    QStringList actions;
    int settledTicks = 0;
    bool done = false;

    qtarn::DialogAnswerer answers;
    QStringList boxshots; // where the next message boxes are saved
    bool acting = false;  // inside the actions (their dialogs are answered meanwhile)
    QElapsedTimer waiting;

    void tick()
    {
        if (acting)
            return;
        acting = true;
        act();
        acting = false;
    }

    void act()
    {
        QMainWindow* window = frameworkWindow();
        if (!window || !window->isVisible() || done)
            return;
        if (++settledTicks < 4) // let the window be laid out and painted
            return;
        while (!actions.isEmpty()) {
            const QString action = actions.first();
            if (action == "hold") {
                const char* path = std::getenv("QTARN_AUTOPILOT_REPORT");
                if (path && !QFileInfo::exists(QString::fromUtf8(path) + ".quit")) {
                    report("holding", "yes");
                    return;
                }
                actions.removeFirst();
                continue;
            }
            if (action.startsWith("visible:") && !shownWidget<QWidget>(action.mid(8)))
                return;
            if (action.startsWith("mark:") && marksSeen() < action.mid(5).toInt())
                return;
            if (action.startsWith("wait:")) {
                if (!waiting.isValid())
                    waiting.start();
                if (waiting.elapsed() < action.mid(5).toLongLong())
                    return;
                waiting.invalidate();
                actions.removeFirst();
                continue;
            }
            actions.removeFirst();
            if (queueAnswer(answers, boxshots, action) || userAction(action))
                continue;
            if (action == "report")
                reportWindow(window);
            else if (action == "creators")
                reportCreators();
            else if (action == "network")
                reportNetwork();
            else if (action.startsWith("trigger:"))
                trigger(window, action.mid(8));
            else if (action.startsWith("screenshot:"))
                window->grab().save(action.mid(11)); // other tests' windows share the display
            else if (action.startsWith("viewershot:")) {
                auto* viewer = window->findChild<QOpenGLWidget*>("MonoViewer");
                if (!viewer || !viewer->grabFramebuffer().save(action.mid(11)))
                    report("error", "no 3D view to grab");
            } else if (action.startsWith("slot:"))
                reportSlot(action.mid(5));
            else if (action.startsWith("grid:"))
                reportGrid(action.mid(5));
            else if (action.startsWith("value:"))
                reportValue(action.mid(6));
            else if (action.startsWith("pixel:"))
                reportPixel(action.mid(6));
            else if (action == "labels")
                reportLabels(window);
            else if (action == "window")
                reportWindowPlace(window);
            else if (action == "dataframes")
                watchFrames(window);
            else if (action == "cursor")
                report("cursor", cursorNow());
            else if (action == "focus")
                reportFocus();
            else if (action.startsWith("note:"))
                report("note", action.mid(5));
            else if (action == "quit")
                window->close();
            else if (action.startsWith("throw:"))
                raise(action.mid(6));
            else if (action.startsWith("visible:") || action.startsWith("mark:"))
                continue;
            else if (action.startsWith("click:"))
                click(action.mid(6));
            else if (action.startsWith("where:"))
                reportButtonPlace(action.mid(6));
            else if (action == "frames")
                reportFrames(window);
            else if (action.startsWith("doubleclick:"))
                doubleClick(action.mid(12));
            else if (action.startsWith("setting:"))
                writeSetting(action.mid(8));
            else
                report("error", "unknown action " + action);
        }
        done = true;
    }
};

// How often the pilot started before in this run (the report file holds one line per start).
int earlierStarts()
{
    const char* path = std::getenv("QTARN_AUTOPILOT_REPORT");
    QFile file(QString::fromUtf8(path ? path : ""));
    if (!path || !file.open(QIODevice::ReadOnly))
        return 0;
    return int(("\n" + file.readAll()).count("\nstarted\t"));
}

void startPilot()
{
    Wizt::setSlotCreatorObserver(slotObserverBefore);
    // Lives to the end of the process, so it also hears the window's removal after the event loop.
    static NetworkListener* listener = new NetworkListener;
    (void)listener;
    auto* recorder = new UrlRecorder;
    recorder->setParent(qApp);
    for (const char* scheme : {"mailto", "http", "https"})
        QDesktopServices::setUrlHandler(scheme, recorder, "open");
    auto* pilot = new Pilot;
    const char* todo = std::getenv("QTARN_AUTOPILOT_DO");
    const QStringList starts = QString::fromUtf8(todo ? todo : "report,quit").split(';');
    const int start = earlierStarts();
    report("started", QString::number(QCoreApplication::applicationPid()));
    if (start < starts.size())
        pilot->actions = starts[start].split(',', Qt::SkipEmptyParts);
    // Dialogs are answered on a timer of their own: it also fires while an action waits for one.
    pilot->answers.showing = [pilot](QWidget* dialog) {
        if (qobject_cast<QMessageBox*>(dialog) && !pilot->boxshots.isEmpty())
            dialog->grab().save(pilot->boxshots.takeFirst());
    };
    pilot->answers.startAnswering(50, [](const qtarn::SeenDialog& d) { report(d.kind, d.line()); });
    qtarn::UnansweredDialogs::install(
        [](const QString& title, const QString& text) { report("unanswered", title + "|" + text); });
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [pilot]() { pilot->tick(); });
    QObject::connect(qApp, &QObject::destroyed, [pilot]() { delete pilot; });
    auto* marks = new InputMarks;
    qApp->installNativeEventFilter(marks);
    QObject::connect(qApp, &QObject::destroyed, [marks]() { delete marks; });
    timer->start(50);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startPilot)

#include "Autopilot.moc"
