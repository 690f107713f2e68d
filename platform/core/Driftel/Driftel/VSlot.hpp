#pragma once
// Slots: the inputs of a network object, held by its slot container, and the container itself.
#include <Driftel/VParameter.hpp>

#include <map>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

namespace Wizt {

class VSlot;
using SlotPtr = Kelbo::StrongPtr<VSlot, VSlot>;

class QTARN_API VSlot : public Kelbo::ReferenceBase<VSlot> {
public:
    // Set on a new slot until a typed slot of its object has claimed it.
    static constexpr uint8_t Unclaimed = 0x08;

    VSlot(const SlotContainerRef& owner, const ParameterPtr& parameter, int expertLevel,
          const std::string& member = std::string());
    ~VSlot() override;

    const SlotContainerRef& getOwner() const { return owner_; }
    const ParameterPtr& getParameter() const { return parameter_; }
    std::string getSlotName() const;
    const std::string& getMember() const { return member_; }
    int getExpertLevel() const { return expertLevel_; }

    uint8_t getFlags() const;
    void clearFlags(uint8_t mask);
    void setFlags(uint8_t mask);

    // The slot's current value in the pool: the connected output's value when the slot is
    // connected, otherwise its parameter's. Always an object the pool or a parameter keeps.
    ValueBasePtr getValueBase(const ValuePoolPtr& pool) const;

    // Sets a typed property of the slot's parameter unconditionally (defined with the typed values).
    template <class V> bool forceSetProperty(const std::string& name, const V& value) const;

    // Connects the input to an output of the same value type; false (and no change) otherwise.
    bool connect(const ParameterPtr& output);
    void disconnect();
    ParameterPtr getConnection() const;
    bool isConnected() const;
    // Age of the last change of the connection; 0 while it never changed.
    uint64_t connectionAge() const;

    // Notifiers that live as long as the slot.
    void addNotifier(const Kelbo::StrongPtr<ValueNotifier, ValueNotifier>& notifier) const;
    std::size_t notifierCount() const;
    void clearNotifiers() const;

private:
    SlotContainerRef owner_;
    ParameterPtr parameter_;
    std::string member_;
    int expertLevel_;

    mutable std::mutex mutex_;
    uint8_t flags_ = Unclaimed;
    ParameterPtr connection_;
    uint64_t connectionAge_ = 0;
    mutable std::vector<Kelbo::StrongPtr<ValueNotifier, ValueNotifier>> notifiers_;
};

// Holds an object's input slots and its named outputs.
class QTARN_API VSlotContainer : public virtual VManagedObjectBase {
public:
    VSlotContainer();
    ~VSlotContainer() override;
    VSlotContainer(const VSlotContainer&) = delete;
    VSlotContainer& operator=(const VSlotContainer&) = delete;

    // Adds an input. A second input of the same name replaces the first when `replace` is set
    // and is refused (empty result) otherwise.
    SlotPtr addSlot(const std::string& name, int expertLevel, const ParameterPtr& parameter, bool replace);
    SlotPtr getSlot(const std::string& name) const;
    // The inputs in the order they were added.
    std::vector<SlotPtr> getSlots() const;
    bool removeSlot(const std::string& name);

    void registerOutput(const ParameterPtr& parameter, const std::string& name);
    // An input that the object also publishes as an output under its own name.
    void registerOutput(const SlotPtr& slot);
    ParameterPtr getOutput(const std::string& name) const;
    std::vector<std::string> getOutputNames() const;

    // Connects the input `input` to the output `output` of `source`.
    bool connect(const std::string& input, const VSlotContainer& source, const std::string& output);

    // Whether the slot's value in the pool changed since the object's last update in that pool;
    // before the first update every value counts as changed, except one of the oldest age
    // (Kelbo::Ageable::Ooooold) on an input never connected.
    bool hasChanged(const SlotPtr& slot, const ValuePoolPtr& pool) const;
    // Marks the end of an update in the pool: values up to `age` (by default, the current age)
    // count as seen.
    void markUpdated(const ValuePoolPtr& pool);
    void markUpdated(const ValuePoolPtr& pool, uint64_t age);
    // Whether an update in the pool was marked.
    bool wasUpdated(const ValuePoolPtr& pool) const;

    SlotContainerRef selfContainer() const;

private:
    struct Updated {
        Kelbo::WeakPtrImpl<ValuePool, ValuePool> pool;
        uint64_t age;
    };

    mutable std::mutex slotsMutex_;
    std::vector<SlotPtr> slots_;
    std::map<std::string, ParameterPtr> outputs_;
    std::map<const void*, Updated> updated_;
};

struct QTARN_API VSlotGlobals {
    // Reports a typed slot made without a container; returns to let the caller go on.
    static void assertionFail(VSlotContainer* container, const std::string& name, const std::type_info& type);

    // Adds the parameter to the container as an input (its owner is the container); empty without
    // a container. `flag` lets a new input replace one of the same name.
    static SlotPtr addParameter(VSlotContainer* container, const std::string& name, int expertLevel,
                                const ParameterPtr& parameter, bool flag);
};

} // namespace Wizt
