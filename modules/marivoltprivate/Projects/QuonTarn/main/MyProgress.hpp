#pragma once
// The progress of an import on the bar of its box: the file being opened, then "<text> at n of m".
#include <Kelbo/LoaderProgress.hpp>

#include <QPointer>
#include <QProgressBar>

#include <mutex>
#include <string>

class MyProgress : public Kelbo::LoaderProgress {
public:
    // Touches the bar on every step-th count only (a step of 0 or less counts as 1).
    explicit MyProgress(QPointer<QProgressBar> bar, int step = 1);
    ~MyProgress() override;

    // Both answer true: an import is never cancelled from here. A converter may report from
    // another thread (and under the locks of its file library): the bar is then updated later on
    // its own thread, and the report never waits for it.
    bool OpenFile(const std::string& fileName) override;
    bool progress(const std::string& text, int current, int total) override;
    // Keeps the converter's last message (the reason of a failure), for the import to show.
    void message(const std::string& text) override;
    std::string lastMessage() const;

private:
    QPointer<QProgressBar> bar_;
    int step_;
    mutable std::mutex messageLock_;
    std::string lastMessage_;

    template <class Change> void onBar(Change change) const;
};
