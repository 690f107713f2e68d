#pragma once
// The parameter of socket-action inputs: its value comes from the best input creator of socket
// actions under the creation preferences, not from an initial value. Include this header before
// any typed slot of socket actions is used.
#include <Driftel/VInputCreator.hpp>
#include <Flovane/VSocketAction.hpp>
#include <objectmodel/VValueParameter.hpp>

#include <string>

namespace Wizt {

template <> class VValueParameter<VSocketAction> : public VAbstractValueParameter<VSocketAction> {
public:
    VValueParameter(const VSocketAction&, const std::string& name, const CreationPreferencesPtr& preferences)
        : VAbstractValueParameter<VSocketAction>(madeByBestCreator(preferences), name, preferences)
    {
    }

private:
    // No value when there is no creator, it is of another kind, or it makes nothing.
    static VValue<VSocketAction>* madeByBestCreator(const CreationPreferencesPtr& preferences)
    {
        const InputCreatorPtr found = findBestVInputCreator(typeid(VSocketAction), preferences);
        const auto* creator = dynamic_cast<const VInputCreator<VSocketAction>*>(found.rawptr());
        if (!creator)
            return nullptr;
        void* action = creator->create();
        return action ? new VValue<VSocketAction>(static_cast<VSocketAction*>(action)) : nullptr;
    }
};

} // namespace Wizt
