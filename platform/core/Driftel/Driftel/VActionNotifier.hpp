#pragma once
// Announcements of the network: an object was made, an object was taken out. Listeners derive from
// VActionNotifier and hear every announcement made while they live, in the order they were made.
#include <Kelbo/Interface.hpp>
#include <Driftel/VObject.hpp>
#include <qtarn/Export.hpp>

namespace Wizt {

class QTARN_API VActionNotifier {
public:
    VActionNotifier();
    virtual ~VActionNotifier();
    VActionNotifier(const VActionNotifier&) = delete;
    VActionNotifier& operator=(const VActionNotifier&) = delete;

    // Announces a new object (its creator may be empty); the context goes to the listeners as given.
    // An exception of a listener ends the announcement and reaches the caller.
    static void VObjectCreation(const VObjectPtr& object, const Kelbo::Intercube& context, const CreatorRef& creator);
    // Announces that the object left the network; listeners holding it let it go.
    static void VObjectRemoval(const VObjectPtr& object);

protected:
    virtual void objectCreated(const VObjectPtr& object, const Kelbo::Intercube& context, const CreatorRef& creator);
    virtual void objectRemoved(const VObjectPtr& object);
};

} // namespace Wizt
