#pragma once
// The part of a network object through which it is connected: its inputs and outputs, and the
// inputs that take the one object of their kind the framework keeps (a pointer device, say).
#include <Driftel/VSlot.hpp>

#include <set>
#include <string>

namespace Wizt {

class QTARN_API VConnectable : public virtual VSlotContainer {
public:
    VConnectable();
    ~VConnectable() override;

    // Marks the input as fed by the framework's unique object of its value type, made with the
    // preferences; with `unique` false the mark is taken back. False when there is no such input.
    bool attachUniqueObject(const std::string& input, const CreationPreferencesPtr& preferences, bool unique);
    bool isUniqueObjectInput(const std::string& input) const;
    std::set<std::string> uniqueObjectInputs() const;

private:
    mutable std::mutex uniqueMutex_;
    std::set<std::string> unique_;
};

} // namespace Wizt
