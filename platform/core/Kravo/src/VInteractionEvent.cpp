/*
 * Carries one input event together with a shared record of who has grabbed it. Copies of an event
 * point to the same grabber, so a grab or ungrab through one copy shows in the others. The owner
 * is held weakly, so a grab does not keep its holder alive. The text covers six fields; reading
 * leaves the rest, grabber included, untouched.
 */
#include <Kravo/VInteractionEvent.hpp>
#include <Driftel/ValueText.hpp>

#include "TextForms.hpp"

namespace Wizt {

VInteractionEvent::InteractionGrabber::InteractionGrabber() : Kelbo::ReferenceBase<InteractionGrabber>(this) {}
VInteractionEvent::InteractionGrabber::~InteractionGrabber() = default;

VInteractionEvent::VInteractionEvent() : VInteractionEvent(1, GrabberPtr()) {}

VInteractionEvent::VInteractionEvent(unsigned long long id_, const GrabberPtr& grabber_)
    : x(0), y(0), id(id_), buttons(0), modifiers(0), time(0), wheel(0), key(0), keycode(0), clicks(0), grabber(grabber_)
{
}

VInteractionEvent::~VInteractionEvent() = default;

bool VInteractionEvent::operator==(const VInteractionEvent& o) const
{
    // Grabbers compare by the object pointed to, not by owner or reason.
    return x == o.x && y == o.y && id == o.id && buttons == o.buttons && modifiers == o.modifiers && time == o.time &&
           wheel == o.wheel && key == o.key && keycode == o.keycode && text == o.text && device == o.device &&
           clicks == o.clicks && grabber.getReferer() == o.grabber.getReferer();
}

namespace {
const VManagedObjectBase* holder(const VInteractionEvent::GrabberPtr& g)
{
    const VInteractionEvent::InteractionGrabber* grabber = g.rawptr();
    return grabber ? grabber->owner.rawptr() : nullptr;
}
} // namespace

// Takes over without asking whether another holder exists, so call mayuse first where that
// matters. A grabber made here is shared only with copies taken afterwards. A null who leaves the
// event free, with reason None.
void VInteractionEvent::grab(const VManagedObjectBase* who, GrabReason::Type why, int detail,
                             const Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>& data)
{
    if (!grabber)
        grabber = GrabberPtr(new InteractionGrabber());
    InteractionGrabber* g = grabber.rawptr();
    g->owner = Kelbo::WeakPtrImpl<VManagedObjectBase, VManagedObjectBase>(who);
    g->reason = who ? why : GrabReason::None;
    g->detail = detail;
    g->data = data;
}

bool VInteractionEvent::ungrab(const VManagedObjectBase* who)
{
    // A free event has a null holder, so a null who would match it and reach the grabber, which
    // may be absent; the first test prevents that.
    if (!who || holder(grabber) != who)
        return false;
    InteractionGrabber* g = grabber.rawptr();
    g->owner = Kelbo::WeakPtrImpl<VManagedObjectBase, VManagedObjectBase>();
    g->reason = GrabReason::None;
    g->detail = 0;
    g->data.reset();
    return true;
}

bool VInteractionEvent::isMine(const VManagedObjectBase* who) const
{
    return who && holder(grabber) == who;
}

bool VInteractionEvent::mayuse(const VManagedObjectBase* who) const
{
    const VManagedObjectBase* h = holder(grabber);
    return !h || h == who;
}

std::string VValueTrait<VInteractionEvent>::Text(const VInteractionEvent& v)
{
    const long long n[6] = {(long long)v.id, v.x, v.y, (long long)v.buttons, (long long)v.modifiers, v.key};
    std::string out;
    TextForms::appendList(out, n, 6, '{', '}');
    return out;
}

bool VValueTrait<VInteractionEvent>::setValueFromText(VInteractionEvent& v, const std::string& text)
{
    ValueText::Scanner s(text);
    long long n[6];
    if (!TextForms::readList(s, n, 6, '{', '}') || !s.atEnd())
        return false;
    const long long int32Min = INT32_MIN, int32Max = INT32_MAX;
    // Checked before the narrowing casts: a key of 256 would otherwise become 0.
    if (n[0] < 0 || n[1] < int32Min || n[1] > int32Max || n[2] < int32Min || n[2] > int32Max || n[3] < 0 || n[4] < 0 ||
        n[5] < 0 || n[5] > 255)
        return false;
    v.id = uint64_t(n[0]);
    v.x = int32_t(n[1]);
    v.y = int32_t(n[2]);
    v.buttons = uint64_t(n[3]);
    v.modifiers = uint64_t(n[4]);
    v.key = (unsigned char)n[5];
    return true;
}

} // namespace Wizt
