#pragma once
// Objects of the network: named, with inputs and outputs, made by a creator, and brought up to
// date on request once their request processing is enabled.
#include <Driftel/VCreationPreferences.hpp>
#include <objectmodel/VManagedDomainObject.hpp>
#include <Driftel/VSlot.hpp>

#include <atomic>
#include <cstddef>
#include <list>
#include <string>
#include <typeinfo>
#include <vector>

namespace Wizt {

class VObject;
class VCreatorBase;
class VAcceptInfo;

using VObjectPtr = Kelbo::StrongPtr<VObject, VManagedObjectBase>;
using VObjectRef = Kelbo::WeakPtrImpl<VObject, VManagedObjectBase>;
using CreatorPtr = Kelbo::StrongPtr<VCreatorBase, VManagedObjectBase>;
using CreatorRef = Kelbo::WeakPtrImpl<VCreatorBase, VManagedObjectBase>;
using AcceptInfoPtr = Kelbo::StrongPtr<VAcceptInfo, VAcceptInfo>;
using AcceptList = std::list<AcceptInfoPtr>;

// One way in which an object can take another as its input: which input, fed by which output.
class QTARN_API VAcceptInfo : public Kelbo::ReferenceBase<VAcceptInfo> {
public:
    VAcceptInfo(const std::string& input, const std::string& output);
    ~VAcceptInfo() override;

    const std::string input;
    const std::string output;
};

// Asks an object to bring itself up to date for one context (a viewer), whose values the pool holds.
class QTARN_API VRequest {
public:
    explicit VRequest(const ValuePoolPtr& pool = ValuePoolPtr());
    const ValuePoolPtr& getValuePool() const { return pool_; }

private:
    ValuePoolPtr pool_;
};

class QTARN_API VObject : public VManagedDomainObject<VObject>, public virtual VSlotContainer {
public:
    // `order` is kept for the kinds of object that sort by it (render objects); the network does not read it.
    VObject(const std::string& name, int order, const CreationPreferencesPtr& preferences);
    ~VObject() override;

    int getOrder() const { return order_; }
    const CreationPreferencesPtr& getCreationPreferences() const { return preferences_; }

    // The creator that made the object; the object does not keep it alive.
    void setCreator(const CreatorRef& creator);
    CreatorRef getCreator() const;

    // Until this is called the object takes no requests.
    virtual void enableRequestProcessing();
    bool isRequestProcessingEnabled() const { return requestProcessing_.load(std::memory_order_acquire); }

    // The framework's way in: when the object takes requests and must_update says so, runs update
    // and, when that succeeds, counts its inputs as seen up to the moment update began (a value
    // written during the update counts as a change at the next request). Answers whether update ran
    // and succeeded.
    bool request(VRequest& request, double precision);
    virtual bool update(VRequest& request, double precision);
    // By default: whether an input changed in the request's pool since the last update there, and
    // always before the first one.
    virtual bool must_update(const VRequest& request, double precision) const;

    // What the object is for and how it is used, as plain text or HTML; by default nothing.
    enum HelpType { PlainText, HTML };
    virtual std::string help(HelpType type) const;

    // Takes the object out of the network: it takes no more requests, is no longer found by name, and
    // the listeners of the announcements are told so they let it go. Its own holders keep it.
    void remove();
    bool isInNetwork() const { return inNetwork_.load(std::memory_order_acquire); }

    // The class's own rule for the name of a child object; empty: none.
    static std::string createChildname(const std::string& name);
    // The default child name: the creator's name and the given name, joined by the unit separator
    // (0x1F) that names of derived objects use.
    static std::string makeChildname(const VCreatorBase& creator, const std::string& name);
    // The ways in which objects of the class take the given object as input; by default none.
    static AcceptList accept(const VObjectPtr& object);

    // Renames the object; find() knows it by the new name from then on.
    void setName(const std::string& name);

    // The object of the network with that name (the latest made when several share it) that
    // someone holds, or empty.
    static VObjectPtr find(const std::string& name);
    // The objects of the network that someone holds, in the order they were made.
    static std::vector<VObjectPtr> getObjects();

    // Destroys every existing object whose class is exactly `type`, whatever holds it; holders see
    // a dead reference afterwards. Answers how many were destroyed.
    static std::size_t destroyAllOfType(const std::type_info& type);

private:
    const int order_;
    const CreationPreferencesPtr preferences_;
    mutable std::mutex creatorMutex_;
    CreatorRef creator_;
    std::atomic<bool> requestProcessing_{false};
    std::atomic<bool> inNetwork_{true};
};

} // namespace Wizt
