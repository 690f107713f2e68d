/*
 * Owns the Qt window through a QPointer, which becomes null when the window is deleted. After
 * remove(), show() therefore does nothing, getWidget() answers null and the destructor has nothing
 * left to delete.
 */
#include <Wizt/VMainWindow.hpp>
#include <Wizt/qVMainWindow.hpp>

#include <QApplication>

namespace Wizt {

VMainWindow::VMainWindow(bool, bool, bool, const ViewerCreationHook& hook)
    : Kelbo::ReferenceBase<VMainWindow>(this), widget_(new qVMainWindow), hook_(hook)
{
}

VMainWindow::~VMainWindow()
{
    delete widget_.data();
}

qVMainWindow* VMainWindow::getWidget() const
{
    return widget_;
}

void VMainWindow::createMetaViewers() {}

void VMainWindow::show()
{
    if (widget_)
        widget_->show();
}

int VMainWindow::exec(QApplication& app)
{
    return app.exec();
}

void VMainWindow::remove()
{
    processing_ = false;
    delete widget_.data();
}

} // namespace Wizt
