#pragma once
// Actions: counted objects that stand for "do it now"; a new action in a slot triggers it.
#include <objectmodel/Reference.hpp>
#include <Driftel/VValueTrait.hpp>
#include <objectmodel/ValueRules.hpp>
#include <qtarn/Export.hpp>

#include <string>

namespace Wizt {

class QTARN_API VAction : public Kelbo::ReferenceBase<VAction> {
public:
    VAction();
    explicit VAction(double number);
    ~VAction() override;

    double number() const noexcept { return number_; }
    void setNumber(double n) noexcept { number_ = n; }

private:
    double number_;
};

// "(null)" for no action, else the action's number. Reading "" or "(null)" gives no action, a
// number a new action with that number; any other text is rejected.
template <> struct QTARN_API VValueTrait<Kelbo::StrongPtr<VAction, VAction>> {
    static std::string Text(const Kelbo::StrongPtr<VAction, VAction>& v);
    static bool setValueFromText(Kelbo::StrongPtr<VAction, VAction>& v, const std::string& text);
};

template <> struct ValueRules<Kelbo::StrongPtr<VAction, VAction>> : SharedReferenceRules<VAction, VAction> {
};

} // namespace Wizt
