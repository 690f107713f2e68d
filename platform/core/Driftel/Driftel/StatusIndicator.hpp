#pragma once
// A line of status text per context that an object shows about itself ("done").
#include <Driftel/ValuePool.hpp>

#include <map>
#include <mutex>
#include <string>

namespace Wizt {

class QTARN_API StatusIndicator {
public:
    StatusIndicator();
    virtual ~StatusIndicator();

    // Keeps the text for the pool, replacing the earlier one; true when the text was kept.
    bool setStatusInfo(const ValuePoolPtr& pool, const std::string& text);
    // The pool's text, empty when none was set.
    std::string getStatusInfo(const ValuePoolPtr& pool) const;

private:
    struct Entry {
        Kelbo::WeakPtrImpl<ValuePool, ValuePool> pool;
        std::string text;
    };

    mutable std::mutex mutex_;
    std::map<const void*, Entry> status_;
};

} // namespace Wizt
