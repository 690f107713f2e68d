#pragma once
// The busy cursor over work on the GUI thread that can take more than about a second: shown while a
// BusyCursor lives, the cursor before it back when the guard goes, also when the work throws. A
// NormalCursor shows the ordinary cursor while it lives, for a dialog that asks the user in the
// middle of such work. Without a GUI application both do nothing.
#include <QGuiApplication>

namespace qtarn {

class CursorGuard {
public:
    explicit CursorGuard(Qt::CursorShape shape) : active_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    {
        if (active_)
            QGuiApplication::setOverrideCursor(shape);
    }
    ~CursorGuard()
    {
        if (active_)
            QGuiApplication::restoreOverrideCursor();
    }
    CursorGuard(const CursorGuard&) = delete;
    CursorGuard& operator=(const CursorGuard&) = delete;

private:
    bool active_;
};

class BusyCursor : public CursorGuard {
public:
    BusyCursor() : CursorGuard(Qt::WaitCursor) {}
};

class NormalCursor : public CursorGuard {
public:
    NormalCursor() : CursorGuard(Qt::ArrowCursor) {}
};

} // namespace qtarn
