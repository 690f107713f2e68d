#pragma once
// What the two measuring tools build alike: their creators, the names of their nine snap grids,
// and the notifiers that carry a changed input to a tool's handler.
#include <objectmodel/MutableInputNotifier.hpp>
#include <objectmodel/VCreator.hpp>
#include <Garbix/BundleValueRules.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <Kravo/VAction.hpp>
#include <Kravo/VCamera.hpp>
#include <Kravo/VInteractionEvent.hpp>
#include <Kravo/VMultiPointerDevice.hpp>
#include <Kravo/VTime.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Gaugework {

using Action = Kelbo::StrongPtr<Wizt::VAction, Wizt::VAction>;

// Both tools' creators: category "Utility", priority -1000, no creation preferences.
constexpr const char* ToolCategory = "Utility";
constexpr int ToolPriority = -1000;

// A tool source's creator, made by its registration and destroyed outright at unload (with every
// tool it made).
template <class Tool> class ToolCreator {
public:
    void make(const char* name, const char* sourceFile) { holder_.emplace(name, sourceFile); }
    void destroy() { holder_.reset(); }

private:
    struct Holder {
        Holder(const char* name, const char* sourceFile)
            : MyCreator(Wizt::VCreatorHolder::make<Tool>(Wizt::VCreatorProperties(Wizt::VCreatorCategory(ToolCategory),
                                                                                  Wizt::VCreatorSourceFile(sourceFile),
                                                                                  Wizt::VCreatorName(name)),
                                                         ToolPriority))
        {
        }
        Wizt::VCreatorHolder MyCreator;
    };
    std::optional<Holder> holder_;
};

// A tool source's creator holder. Made while the library entry registers, it outlives the entry
// and goes only after the detach was reported.
template <class Tool> ToolCreator<Tool>& MyCreator()
{
    static ToolCreator<Tool> holder;
    return holder;
}

// The snap grids are "snapGrid00" to "snapGrid08"; the first comes with the tool's grid input.
constexpr int SnapGrids = 9;
std::string snapGridName(int i);
std::string snapGridVisibilityName(int i);
// "snapGrid01" to "snapGrid08", empty, and the nine visibility flags, true.
std::vector<Wizt::TypedSlot<Fiber::GridSelector>> moreSnapGrids(Wizt::VSlotContainer* tool, int expertLevel);
std::vector<Wizt::TypedSlot<bool>> snapGridVisibilities(Wizt::VSlotContainer* tool, int expertLevel);

// Stamps the input's value as old as anything can be: it counts as unchanged at the first update.
template <class T> void markOld(const Wizt::TypedSlot<T>& input)
{
    if (input && input->getParameter())
        if (const Wizt::ValueBasePtr& value = input->getParameter()->getGlobalValue())
            value->age().setAge(Kelbo::Ageable::Ooooold.getAge());
}

// Puts a notifier on the input that calls the tool's handler with each new value. The input's
// parameter knows the notifier weakly; the input keeps it alive.
template <class T, class Tool, void (Tool::*Handler)(const T&, const Wizt::ValuePoolPtr&)>
void watch(Tool* tool, const Wizt::TypedSlot<T>& input)
{
    using Notifier = Wizt::MutableInputNotifier<T, Tool, Handler>;
    const Kelbo::WeakPtrImpl<Tool, Wizt::VManagedObjectBase> self(
        static_cast<const Kelbo::ReferenceBase<Wizt::VManagedObjectBase>*>(tool));
    const Kelbo::StrongPtr<Wizt::ValueNotifier, Wizt::ValueNotifier> notifier(new Notifier(self, input));
    if (input && input->getParameter())
        input->getParameter()->addNotifier(notifier);
    if (input)
        input->addNotifier(notifier);
}

} // namespace Gaugework
