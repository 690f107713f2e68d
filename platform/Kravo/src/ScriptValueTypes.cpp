// The value and slot creators of the value types that view scripts name, registered while the
// library loads, and the names scripts give the types that are not their C++ names.
#include <Wizt/ChoiceValues.hpp>
#include <Wizt/TransformOperator.hpp>
#include <Wizt/TypeNames.hpp>
#include <Wizt/TypedSlot.hpp>
#include <Wizt/VTime.hpp>

namespace Wizt {

namespace {
const TypeAlias rangeName("Floating Point Range", typeid(Range));

const bool registered =
    registerSlotCreators<Enum, FlagList, Range, TransformOperator, StringSelectionPtr, ViewerSize>() &&
    registerValueCreators<Enum, FlagList, Range, TransformOperator, StringSelectionPtr, ViewerSize>();
} // namespace

} // namespace Wizt
