// The value and slot creators of the value types that view scripts name, registered while the
// library loads, and the names scripts give the types that are not their C++ names.
#include <Kravo/ChoiceValues.hpp>
#include <Kravo/TransformOperator.hpp>
#include <Driftel/TypeNames.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Kravo/VTime.hpp>

namespace Wizt {

namespace {
const TypeAlias rangeName("Floating Point Range", typeid(Range));

const bool registered =
    registerSlotCreators<Enum, FlagList, Range, TransformOperator, StringSelectionPtr, ViewerSize>() &&
    registerValueCreators<Enum, FlagList, Range, TransformOperator, StringSelectionPtr, ViewerSize>();
} // namespace

} // namespace Wizt
