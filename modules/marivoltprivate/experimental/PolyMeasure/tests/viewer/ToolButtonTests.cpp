// The measuring tools' actions in the 3D view: their shortcuts fire them, through connections too.
#include "../GaugeworkModule.hpp"

#include <qtarn/TestApplication.hpp>
#include <Nerith/MonoViewer.hpp>
#include <Scrivel/Scrivel.hpp>
#include <Kravo/VAction.hpp>
#include <Nerith/VMainWindow.hpp>
#include <objectmodel/VTypedValueBase.hpp>
#include <Nerith/qVMainWindow.hpp>

#include <QAction>
#include <QApplication>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Action = Kelbo::StrongPtr<Wizt::VAction, Wizt::VAction>;

// The action in the slot as the viewer's pool sees it.
const void* actionIn(const char* object, const char* slot, const Wizt::ValuePoolPtr& pool)
{
    // Reads the slot through the given pool. The object must already exist under this name,
    // because the result of find is used at once, so call this only after the script has run.
    const Wizt::ValueBasePtr value = Wizt::VObject::find(object)->getSlot(slot)->getValueBase(pool);
    const auto* typed = dynamic_cast<const Wizt::VTypedValueBase<Action>*>(value.rawptr());
    // Stays null when the slot has no value in this pool or holds one of another type; the caller
    // then gets null instead of an error.
    Action action;
    if (typed)
        typed->getValue(action);
    // Good only for comparing identity: the local strong reference ends here, so the address must
    // not be dereferenced.
    return action.getReferer();
}

// One press of 3 must put a new action in both slots. The script connects clear to remove, and
// remove's own key, r, is never pressed, so a change there shows that the action travelled along
// the connection.
TEST(ToolButtons, ShortcutThreeClearsTheLineToolAndRemovesThePolygon)
{
    qtarn::testApplication<QApplication>("GaugeworkViewerTests");
    gaugework::OpenPlugin plugin;
    ASSERT_EQ(plugin.opened, 1);
    {
        Wizt::MainWindowPtr window(new Wizt::VMainWindow(false, false, false, Wizt::VMainWindow::ViewerCreationHook()));
        window->createMetaViewers();
        // Runs before the first frame, so the shortcut is already set when the update pass makes
        // the buttons.
        Wizt::ScrivelInterface::execScript(
            "Utility/MeasureLine Linienmessung\r\n"
            "Utility/MeasurePolygon Flächenmessung\r\n"
            "Linienmessung.clear.DisplayName(\"std::string\")=\"Linienmessung zurücksetzen\"\r\n"
            "Linienmessung.clear.shortcut(\"std::string\")=\"3\"\r\n"
            "Flächenmessung.remove.shortcut(\"std::string\")=\"r\"\r\n"
            "Flächenmessung.remove.icon(\"std::string\")=\"icons:/ResetMeasure.png\"\r\n"
            "Linienmessung.clear=>Flächenmessung.remove\r\n",
            "Tools.vis");
        window->getWidget()->getStack()->setCurrentIndex(0);
        window->show();
        QApplication::processEvents();
        auto* viewer = dynamic_cast<Wizt::MonoViewer*>(Wizt::VObject::find("MonoViewer").rawptr());
        // The cast gives null if the object is absent or of another type, and the viewer is
        // dereferenced from here on.
        ASSERT_NE(viewer, nullptr);
        viewer->grabFrame(); // the update pass makes the buttons
        ASSERT_EQ(viewer->getActions().count("Linienmessung.clear"), 1u);
        EXPECT_EQ(viewer->getActions().at("Linienmessung.clear")->shortcut(), QKeySequence("3"));

        // The baseline may be null; only a difference after the key press counts.
        const void* clearBefore = actionIn("Linienmessung", "clear", viewer->getValuePool());
        const void* removeBefore = actionIn("Flächenmessung", "remove", viewer->getValuePool());
        window->getWidget()->activateWindow();
        // Qt matches a window's shortcuts only while that window is active, so this must precede
        // the key click.
        QApplication::setActiveWindow(window->getWidget());
        // The key goes to the top-level window, not to a button. Its handle exists only once the
        // window has been shown.
        QTest::keyClick(window->getWidget()->windowHandle(), Qt::Key_3);
        QApplication::processEvents();
        const void* clearAfter = actionIn("Linienmessung", "clear", viewer->getValuePool());
        const void* removeAfter = actionIn("Flächenmessung", "remove", viewer->getValuePool());
        EXPECT_NE(clearAfter, nullptr);
        EXPECT_NE(clearAfter, clearBefore);
        // If the slot was null before, staying null fails here too.
        EXPECT_NE(removeAfter, removeBefore);
        window->remove();
        Wizt::VObject::find("Linienmessung")->remove();
        Wizt::VObject::find("Flächenmessung")->remove();
    }
}

} // namespace
