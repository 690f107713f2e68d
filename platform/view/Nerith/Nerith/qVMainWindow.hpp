#pragma once
// The Qt side of the framework main window: pages, menus, panels and tool bars.
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <QMainWindow>
#include <QPointer>

#include <map>
#include <string>

class QMenu;
class QStackedWidget;
class QTabWidget;
class QToolBar;

namespace Wizt {

class VSlot;

class QTARN_API qVMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit qVMainWindow(QWidget* parent = nullptr);
    ~qVMainWindow() override;

    // The pages; page 0 is the 3D view.
    QStackedWidget* getStack() const { return stack_; }
    QWidget* get3DPage() const { return page3D_; }
    // The importance view beside the 3D view: one page per importance viewer, shown once it has one.
    QTabWidget* getImportancePanel() const { return importance_; }

    // The menu for files and data, and the help menu.
    QMenu* getFileMenu() const { return fileMenu_; }
    QMenu* getHelpMenu() const { return helpMenu_; }

    // The panels around the view, by name ("ObjectTree", "NetworkEditor", "Console"). An entry
    // reads as null once its widget is gone.
    std::map<std::string, QPointer<QWidget>>& getNamedWidgets() { return namedWidgets_; }
    // The slot inspector beside the named panels; hidden until a slot is chosen.
    QWidget* getInspector() const { return inspector_; }
    // The simplified object list.
    QWidget* getObjectSimpler() const { return objectSimpler_; }

    // Hides the simplified object list.
    void hideObjectSimpler();

    // A tool bar by name ("Buttons" holds the actions of the view's objects); null when unknown.
    QPointer<QToolBar> getToolBar(const QString& name) const;

    // Shows the slot in the inspector; a null reference (or a slot that is gone) empties and hides
    // it, as after the view's objects were made anew.
    virtual void inspectSlot(const Kelbo::WeakPtrImpl<VSlot, VSlot>& slot);

private:
    QStackedWidget* stack_ = nullptr;
    QWidget* page3D_ = nullptr;
    QTabWidget* importance_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QPointer<QWidget> inspector_;
    QPointer<QWidget> objectSimpler_;
    std::map<std::string, QPointer<QWidget>> namedWidgets_;
    std::map<QString, QPointer<QToolBar>> toolBars_;
};

} // namespace Wizt
