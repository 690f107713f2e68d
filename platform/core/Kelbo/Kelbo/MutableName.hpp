/*
 * Guards a string with a per-object mutex; copying goes through the locked accessors, so the mutex
 * itself is never copied.
 */
#pragma once
// A name that its owner may change while others read it.
#include <mutex>
#include <string>
#include <utility>

namespace Kelbo {

class MutableName {
public:
    MutableName() = default;
    explicit MutableName(std::string name) : name_(std::move(name)) {}
    MutableName(const MutableName& other) : name_(other.Name()) {}
    MutableName& operator=(const MutableName& other)
    {
        // Name() releases the other's lock before setName() takes ours, so opposite assignments on
        // two threads cannot deadlock.
        if (this != &other)
            setName(other.Name());
        return *this;
    }

    std::string Name() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The copy is made before the lock is released.
        return name_;
    }

    void setName(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        name_ = name;
    }

private:
    mutable std::mutex mutex_;
    std::string name_;
};

} // namespace Kelbo
