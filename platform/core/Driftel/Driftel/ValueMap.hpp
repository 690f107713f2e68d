#pragma once
// Named values, such as the properties ("min", "max", ...) of a parameter.
#include <Driftel/ValueNotifierList.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Wizt {

class QTARN_API ValueMap {
public:
    ValueMap();
    ~ValueMap();
    ValueMap(const ValueMap&) = delete;
    ValueMap& operator=(const ValueMap&) = delete;

    // The value under `name`, or empty.
    ValueBasePtr getValue(const std::string& name) const;
    void setValue(const std::string& name, const ValueBasePtr& value);
    bool removeValue(const std::string& name);
    std::vector<std::string> names() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, ValueBasePtr> values_;
};

} // namespace Wizt
