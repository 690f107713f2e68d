/*
 * Carries an import's reports to a progress bar that lives on the application's thread. Each bar
 * change is packed with its own copies of text and numbers and passes through onBar, which runs it
 * at once or queues it. The last message takes a separate path, stored and read back as a copy
 * under a mutex.
 */
#include "MyProgress.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

MyProgress::MyProgress(QPointer<QProgressBar> bar, int step) : bar_(bar), step_(step > 0 ? step : 1) {}

MyProgress::~MyProgress() = default;

template <class Change> void MyProgress::onBar(Change change) const
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no thread to queue to, so the change runs directly.
    if (!app || QThread::currentThread() == app->thread()) {
        if (bar_)
            change(bar_.data());
        return;
    }
    // The lambda copies the QPointer and never captures this, so a queued change may outlive this
    // object and is dropped once the bar is gone.
    QMetaObject::invokeMethod(
        app,
        [bar = bar_, change]() {
            if (bar)
                change(bar.data());
        },
        Qt::QueuedConnection);
}

bool MyProgress::OpenFile(const std::string& fileName)
{
    const QString format = "Opening file " + QString::fromUtf8(fileName.c_str(), int(fileName.size()));
    onBar([format](QProgressBar* bar) { bar->setFormat(format); });
    return true;
}

bool MyProgress::progress(const std::string& text, int current, int total)
{
    // With a step of 100, counts 0 and 100 reach the bar while 1 to 99 return here. The
    // constructor keeps step_ at 1 or more, so the division is defined.
    if (current % step_ != 0)
        return true;
    const QString format =
        text.empty() ? QString() : QString::fromUtf8(text.c_str(), int(text.size())) + " at %v of %m";
    onBar([format, current, total](QProgressBar* bar) {
        if (!format.isEmpty())
            bar->setFormat(format);
        // The range goes first because QProgressBar ignores a value outside it: 500 of 1000 would
        // be lost against an old maximum of 100.
        bar->setRange(0, total);
        bar->setValue(current);
    });
    return true;
}

void MyProgress::message(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(messageLock_);
    lastMessage_ = text;
}

std::string MyProgress::lastMessage() const
{
    const std::lock_guard<std::mutex> lock(messageLock_);
    return lastMessage_;
}
