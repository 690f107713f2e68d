#pragma once
// Operations on the network as a whole, as view scripts drive it: objects the network keeps until
// they are removed by name, the value pools of the viewers by name, properties of objects,
// parameters made objects of their own, set-up and requests, and slot values set from text.
#include <Driftel/VObject.hpp>
#include <qtarn/Export.hpp>

#include <string>
#include <utility>
#include <vector>

namespace Wizt {

class QTARN_API VNetwork {
public:
    // Keeps the object (made by a script or a loader) until it is removed.
    static void keep(const VObjectPtr& object);
    // Takes the objects of that name out of the network and lets go of those it keeps. False when
    // there is none.
    static bool removeObject(const std::string& name);
    // Lets go of every kept object, taking each out of the network (at shutdown, in tests).
    static void releaseAll();
    static std::vector<VObjectPtr> keptObjects();

    // The value pool of the viewer of that name; made on first use and kept, so the values set for
    // a viewer before it exists are there when it comes.
    static ValuePoolPtr viewerPool(const std::string& viewer);
    // Every viewer's pool made so far, by viewer name.
    static std::vector<std::pair<std::string, ValuePoolPtr>> viewerPools();

    // Properties of an object ("qTarn::Important"); they go with the object.
    static void setObjectProperty(const VObject& object, const std::string& name, const ValueBasePtr& value);
    static ValueBasePtr getObjectProperty(const VObject& object, const std::string& name);
    static std::vector<std::string> getObjectPropertyNames(const VObject& object);

    // A new object `name` whose input and output `slot` is the object's parameter of that name
    // itself: a value set on either is the other's. Kept by the network and announced. Empty when
    // the object has no such slot.
    static VObjectPtr extractParameter(const VObjectPtr& object, const std::string& slot, const std::string& name);

    // Sets an object up: it takes requests from now on and brings itself up to date once.
    static void setup(const VObjectPtr& object);
    // An explicit request in the global context; answers whether the object updated.
    static bool request(const VObjectPtr& object);

    // Sets the slot's value from text: the global value, or with a pool the value local to it (the
    // parameter keeps per-pool values from then on). A text the value cannot read leaves the value
    // as it was and answers false. The listeners of the slot are told of a change.
    static bool setSlotValue(const SlotPtr& slot, const std::string& text, const ValuePoolPtr& pool = ValuePoolPtr());
    // Sets the value of the parameter (an input's or an output's) the same way.
    static bool setParameterValue(const ParameterPtr& parameter, const std::string& text,
                                  const ValuePoolPtr& pool = ValuePoolPtr());
};

} // namespace Wizt
