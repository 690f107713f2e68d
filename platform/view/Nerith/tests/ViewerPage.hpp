#pragma once
// For tests under a display: a framework window that shows its 3D view as the hand-off shows it,
// the page without the panels around it.
#include <Nerith/MonoViewer.hpp>
#include <Nerith/VMainWindow.hpp>
#include <Nerith/qVMainWindow.hpp>

#include <QApplication>
#include <QStackedWidget>

namespace viewertest {

// Makes the window's viewers, shows the 3D page at the size given and answers the viewer.
inline Wizt::MonoViewer* showViewerPage(Wizt::VMainWindow& window, int width, int height)
{
    window.createMetaViewers();
    Wizt::qVMainWindow* widget = window.getWidget();
    widget->resize(width, height);
    for (auto& named : widget->getNamedWidgets())
        if (named.second)
            named.second->hide();
    if (QWidget* simpler = widget->getObjectSimpler())
        simpler->hide();
    widget->getStack()->setCurrentIndex(0);
    window.show();
    QApplication::processEvents();
    return dynamic_cast<Wizt::MonoViewer*>(Wizt::VObject::find("MonoViewer").rawptr());
}

} // namespace viewertest
