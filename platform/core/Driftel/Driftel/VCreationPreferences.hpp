#pragma once
// Named preferences handed to the creation of objects, slots and inputs.
#include <Kelbo/Interface.hpp>
#include <qtarn/Export.hpp>

#include <map>
#include <mutex>
#include <string>

namespace Wizt {

class QTARN_API VCreationPreferences : public Kelbo::Interface<VCreationPreferences> {
public:
    VCreationPreferences();
    // The preferences a text names, separated by blanks: "ImportanceLevel" sets that preference
    // (to the empty text), "name=value" sets it to the value.
    explicit VCreationPreferences(const std::string& text);
    ~VCreationPreferences() override;

    void set(const std::string& name, const std::string& value);
    bool has(const std::string& name) const;
    // The preference's text, or the empty text when it is not set.
    std::string get(const std::string& name) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> entries_;
};

using CreationPreferencesPtr = Kelbo::StrongPtr<VCreationPreferences, Kelbo::InterfaceBase>;

} // namespace Wizt
