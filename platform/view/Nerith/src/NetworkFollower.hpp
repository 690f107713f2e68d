#pragma once
// Calls back once after the network changed (objects made or taken out), when the event loop next
// delivers posted events: after the statements that made the objects have set them up, and before
// the window paints (Qt posts paint requests at a lower priority). Widgets added in the callback are
// shown and laid out at once: Qt shows a widget added to a layout by a queued call and lays out on
// posted requests, which, posted meanwhile, would come after the paint. So the window is drawn once,
// at its final size, with what the callback added.
#include <Driftel/VActionNotifier.hpp>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <functional>

namespace Wizt {

class NetworkFollower : public QObject, public VActionNotifier {
public:
    explicit NetworkFollower(std::function<void()> changed) : changed_(std::move(changed)) {}

    // Whether a change waits for its call.
    bool pending() const { return pending_; }

    // Asks for one call; calls asked for before it comes are one.
    void schedule()
    {
        if (!pending_.exchange(true))
            QCoreApplication::postEvent(this, new QEvent(changedEvent()));
    }

protected:
    void objectCreated(const VObjectPtr&, const Kelbo::Intercube&, const CreatorRef&) override { schedule(); }
    void objectRemoved(const VObjectPtr&) override { schedule(); }

    bool event(QEvent* event) override
    {
        if (event->type() != changedEvent())
            return QObject::event(event);
        pending_ = false;
        changed_();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return true;
    }

private:
    static QEvent::Type changedEvent()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    std::function<void()> changed_;
    std::atomic<bool> pending_{false};
};

} // namespace Wizt
