/*
 * Gives action pointers a text: the action's number, or "(null)" when empty. Reading replaces the
 * pointer instead of changing the action it held, so other pointers to that action see no
 * difference.
 */
#include <Driftel/TypeNames.hpp>
#include <Kravo/VAction.hpp>
#include <Driftel/ValueText.hpp>

#include "TextForms.hpp"

namespace Wizt {

namespace {
// Scripts name action slots "[Action]".
const TypeAlias actionName("[Action]", typeid(Kelbo::StrongPtr<VAction, VAction>));
} // namespace

VAction::VAction() : VAction(1.0) {}
VAction::VAction(double number) : Kelbo::ReferenceBase<VAction>(this), number_(number) {}
VAction::~VAction() = default;

std::string VValueTrait<Kelbo::StrongPtr<VAction, VAction>>::Text(const Kelbo::StrongPtr<VAction, VAction>& v)
{
    const VAction* a = v.rawptr();
    return a ? ValueText::number(a->number()) : std::string("(null)");
}

bool VValueTrait<Kelbo::StrongPtr<VAction, VAction>>::setValueFromText(Kelbo::StrongPtr<VAction, VAction>& v,
                                                                       const std::string& text)
{
    if (TextForms::isNullText(text)) {
        v.reset();
        return true;
    }
    double number = 0;
    // A text that is no number returns before v is assigned, so the old action stays; "2" goes on
    // to make an action numbered 2.
    if (!ValueText::readNumber(text, number))
        return false;
    v = Kelbo::StrongPtr<VAction, VAction>(new VAction(number));
    return true;
}

} // namespace Wizt
