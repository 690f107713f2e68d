/*
 * Lays out the Qt main window: a stack of pages in the centre, menus, a tool bar and docks around
 * it. The constructor builds everything once; the other methods look up a tool bar or show, fill
 * and hide docks that already exist. The tool bar and the importance panel start hidden and are
 * brought up from outside when there is something to put in them.
 */
#include <Nerith/qVMainWindow.hpp>

#include <Driftel/VSlot.hpp>

#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QHBoxLayout>

namespace Wizt {

namespace {
// The window is the parent and so owns the dock, which in turn owns its content. The object name
// is what QMainWindow uses to tell docks apart when it saves and restores its layout.
QDockWidget* dock(QMainWindow* window, const QString& title, const QString& name, QWidget* content,
                  Qt::DockWidgetArea area)
{
    auto* d = new QDockWidget(title, window);
    d->setObjectName(name);
    d->setWidget(content);
    window->addDockWidget(area, d);
    return d;
}
} // namespace

qVMainWindow::qVMainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("qTarnMainWindow");
    resize(1200, 800);

    stack_ = new QStackedWidget(this);
    stack_->setObjectName("qTarnPages");
    page3D_ = new QWidget(stack_);
    page3D_->setObjectName("qTarn3DPage");
    auto* layout = new QHBoxLayout(page3D_);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view itself goes in front of the importance view.
    importance_ = new QTabWidget(page3D_);
    importance_->setObjectName("ImportanceView");
    importance_->hide();
    layout->addWidget(importance_);
    // Added first, so the 3D page has index 0, which the page handler for the tool bar relies on.
    stack_->addWidget(page3D_);
    setCentralWidget(stack_);

    fileMenu_ = menuBar()->addMenu(tr("&Datei"));
    fileMenu_->setObjectName("FileMenu");
    helpMenu_ = menuBar()->addMenu(tr("&Hilfe"));
    helpMenu_->setObjectName("HelpMenu");
    statusBar()->setObjectName("qTarnStatusBar");

    auto* buttons = addToolBar("Buttons");
    buttons->setObjectName("Buttons");
    buttons->hide(); // shown with the 3D view, whose objects put their actions there
    // The key is what getToolBar searches for; createMetaViewers asks for this same name.
    toolBars_["Buttons"] = buttons;
    // The bar belongs to the 3D view: another page hides it.
    connect(stack_, &QStackedWidget::currentChanged, buttons, [buttons](int page) {
        // Returning to page 0 does not show the bar again here; this handler only hides.
        if (page != 0)
            buttons->hide();
    });

    auto* tree = new QTreeWidget;
    tree->setHeaderLabels({tr("Objekt"), tr("Typ")});
    namedWidgets_["ObjectTree"] = dock(this, tr("Objekte"), "ObjectTree", tree, Qt::LeftDockWidgetArea);
    namedWidgets_["NetworkEditor"] =
        dock(this, tr("Netzwerk"), "NetworkEditor", new QListWidget, Qt::LeftDockWidgetArea);
    auto* console = new QPlainTextEdit;
    console->setReadOnly(true);
    namedWidgets_["Console"] = dock(this, tr("Konsole"), "Console", console, Qt::BottomDockWidgetArea);
    inspector_ = dock(this, tr("Eigenschaften"), "Inspector", new QListWidget, Qt::RightDockWidgetArea);
    inspector_->hide(); // until a slot is chosen for inspection
    objectSimpler_ = dock(this, tr("Objektliste"), "ObjectSimpler", new QListWidget, Qt::RightDockWidgetArea);
}

qVMainWindow::~qVMainWindow() = default;

void qVMainWindow::hideObjectSimpler()
{
    if (objectSimpler_)
        objectSimpler_->hide();
}

QPointer<QToolBar> qVMainWindow::getToolBar(const QString& name) const
{
    // An unknown name gives an empty pointer, and the lookup adds no entry to the map.
    auto it = toolBars_.find(name);
    return it == toolBars_.end() ? QPointer<QToolBar>() : it->second;
}

void qVMainWindow::inspectSlot(const Kelbo::WeakPtrImpl<VSlot, VSlot>& slot)
{
    auto* dockWidget = qobject_cast<QDockWidget*>(inspector_.data());
    // The list is reached through its dock, so a missing dock or other content ends the call
    // without effect.
    auto* list = dockWidget ? qobject_cast<QListWidget*>(dockWidget->widget()) : nullptr;
    if (!list)
        return;
    // Cleared before the slot is tested, so an empty slot leaves no old name behind in the hidden
    // dock.
    list->clear();
    if (!slot) {
        inspector_->hide();
        return;
    }
    list->addItem(QString::fromStdString(SlotPtr(slot)->getMember()));
    inspector_->show();
}

} // namespace Wizt
