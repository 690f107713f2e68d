#pragma once
// Test-only: a modal dialog that is still shown a short wait after it appeared (nobody answered it)
// is told to `unanswered` with its title and text and then rejected, so a test never hangs on a box it
// did not expect. Tests answer the dialogs they expect at once (qtarn/DialogAnswers.hpp or a timer of
// their own). QtCore only: dialogs are recognised through their meta-objects, so applications without
// widgets can install it as well.
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <functional>

namespace qtarn {

class UnansweredDialogs : public QObject {
public:
    // Long enough for a test's own answer under the sanitizers on a loaded machine.
    static constexpr int WaitMs = 5000;

    // title, text (a message box's text or an input dialog's label)
    using Report = std::function<void(const QString&, const QString&)>;

    explicit UnansweredDialogs(Report unanswered, int waitMs = WaitMs)
        : unanswered_(std::move(unanswered)), waitMs_(waitMs)
    {
    }

    // Watches every dialog of the application from now on, for as long as the application lives.
    static void install(Report unanswered, int waitMs = WaitMs)
    {
        auto* watch = new UnansweredDialogs(std::move(unanswered), waitMs);
        watch->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watch);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->inherits("QDialog") && watched->property("modal").toBool()) {
            // A dialog shown again is timed from its new showing.
            const quint64 showing = ++showings_;
            shown_[watched] = showing;
            QTimer::singleShot(waitMs_, this, [this, dialog = QPointer<QObject>(watched), showing]() {
                if (!dialog || shown_.value(dialog.data()) != showing)
                    return;
                shown_.remove(dialog.data());
                if (!dialog->property("visible").toBool())
                    return;
                QString text = dialog->property("text").toString();
                if (text.isEmpty())
                    text = dialog->property("labelText").toString();
                unanswered_(dialog->property("windowTitle").toString(), text);
                QMetaObject::invokeMethod(dialog.data(), "reject");
            });
        }
        return false;
    }

private:
    Report unanswered_;
    int waitMs_;
    quint64 showings_ = 0;
    QHash<QObject*, quint64> shown_;
};

} // namespace qtarn
