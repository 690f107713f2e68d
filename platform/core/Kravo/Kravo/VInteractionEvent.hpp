#pragma once
// What a viewer reports of the pointer and the keyboard. An event carries a shared grabber: an
// object that grabs the event keeps the pointer for itself, and every copy of the event sees that.
#include <Kelbo/ChunkBase.hpp>
#include <objectmodel/Reference.hpp>
#include <Driftel/VManagedObject.hpp>
#include <Driftel/VValueTrait.hpp>
#include <objectmodel/ValueRules.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>
#include <string>

namespace Wizt {

class QTARN_API VInteractionEvent {
public:
    struct GrabReason {
        enum Type { None = 0, Pointer = 1, Keyboard = 2 };
    };

    // Who holds the events, why, and what the holder attached to its grab.
    class QTARN_API InteractionGrabber : public Kelbo::ReferenceBase<InteractionGrabber> {
    public:
        InteractionGrabber();
        ~InteractionGrabber() override;

        Kelbo::WeakPtrImpl<VManagedObjectBase, VManagedObjectBase> owner;
        GrabReason::Type reason = GrabReason::None;
        int detail = 0;
        Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase> data;
    };
    using GrabberPtr = Kelbo::StrongPtr<InteractionGrabber, InteractionGrabber>;

    VInteractionEvent();
    VInteractionEvent(unsigned long long id, const GrabberPtr& grabber);
    ~VInteractionEvent();

    // Member by member, sharing the grabber; compiled into each deliverable.
    VInteractionEvent(const VInteractionEvent&) = default;
    VInteractionEvent& operator=(const VInteractionEvent&) = default;

    // Same data and the same grabber.
    bool operator==(const VInteractionEvent& other) const;
    bool operator!=(const VInteractionEvent& other) const { return !(*this == other); }

    // Takes the events for an object; an event without a grabber gets a new one.
    void grab(const VManagedObjectBase* who, GrabReason::Type why, int detail,
              const Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>& data);
    // Gives the events back; only their holder can. True when it held them.
    bool ungrab(const VManagedObjectBase* who);
    // Whether the object holds the events.
    bool isMine(const VManagedObjectBase* who) const;
    // Whether the object may act on the event: nobody else (alive) holds it.
    bool mayuse(const VManagedObjectBase* who) const;

    // Button bits of the left (1), right (2) and middle (4) buttons.
    enum Buttons : uint64_t { LeftButton = 1, RightButton = 2, MiddleButton = 4 };

    int32_t x; // pointer position in the viewer, pixels
    int32_t y;
    uint64_t id;        // serial number of the event
    uint64_t buttons;   // button bits held
    uint64_t modifiers; // modifier keys held
    double time;        // seconds
    double wheel;       // wheel turn, in steps
    unsigned char key;  // the key pressed (13: return), 0 for none
    uint16_t keycode;   // the key's code as the window system gives it
    std::string text;   // text the key produced
    std::string device; // name of the device that sent the event
    int32_t clicks;     // 2 for a double click
    GrabberPtr grabber;
};

// "{id,x,y,buttons,modifiers,key}"; reading sets exactly these and leaves the rest.
template <> struct QTARN_API VValueTrait<VInteractionEvent> {
    static std::string Text(const VInteractionEvent& v);
    static bool setValueFromText(VInteractionEvent& v, const std::string& text);
};

template <> struct ValueRules<VInteractionEvent>
    : TraitText<VInteractionEvent>, PlainCopy<VInteractionEvent>, ValueInitial<VInteractionEvent> {
    static bool equal(const VInteractionEvent& a, const VInteractionEvent& b) { return a == b; }
};

} // namespace Wizt
