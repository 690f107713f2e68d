#include "MyQuonTarn.hpp"

#include <Kravo/GeometryTraits.hpp>
#include <Flovane/SocketActionParameter.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Kravo/VAction.hpp>
#include <Wumbel/VFrameBuffer.hpp>

namespace {

using ActionRef = Kelbo::StrongPtr<Wizt::VAction, Wizt::VAction>;
using BoxRef = Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>;

// The slot types of the remote-control object's framework bases, which make its inputs through
// these creators, and the values behind them.
const bool creatorsRegistered =
    Wizt::registerSlotCreators<bool, Wizt::VSocketAction, Wizt::VFrameBuffer, ActionRef, BoxRef>() &&
    Wizt::registerValueCreators<double, bool, ActionRef, BoxRef, Wizt::VFrameBuffer>();

} // namespace

MyQuonTarn::MyQuonTarn(const char* name, QPointer<QuonImporter> importer, QPointer<WelQuone> welcome)
    : Wizt::QuonTarn(name, 0, Wizt::CreationPreferencesPtr()), importer_(importer), welcome_(welcome)
{
    if (importer_)
        importer_->setCameraSetter(this);
}

MyQuonTarn::~MyQuonTarn()
{
    if (importer_ && importer_->cameraSetter() == this)
        importer_->setCameraSetter(nullptr);
}

void MyQuonTarn::initialize(const bbox2d& box, const std::string& name, int value)
{
    if (!importer_)
        return;
    importer_->initialize(box[0], box[1], box[2], box[3], name, value);
    // Either page may be gone once the import page's message boxes are answered.
    if (welcome_ && importer_)
        welcome_->setProjectLabel("Projekt: " + importer_->ProjectName());
}

bool MyQuonTarn::setTarnCamera(double a, double b, double c, double d) const
{
    return setCamera(Wizt::QuonTarn::bbox2d{a, b, c, d});
}
