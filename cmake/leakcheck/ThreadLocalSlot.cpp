// A module with one thread-local slot. Loaded with dlopen, it gets no room in the static TLS block:
// glibc allocates each thread's copy of the slot with malloc on the thread's first use.
#include <qtarn/Export.hpp>

#include <cstddef>

namespace {

struct Slot {
    void* held;
    char rest[16];
};

thread_local Slot slot;

} // namespace

// The size of the module's TLS block, which is the slot alone.
extern "C" QTARN_API std::size_t leakcheckSlotSize()
{
    return sizeof(Slot);
}

// Makes an object of `bytes` bytes that only this thread's slot holds; answers where the slot (the
// start of the block) lies.
extern "C" QTARN_API void* leakcheckHoldNew(std::size_t bytes)
{
    slot.held = new char[bytes];
    return &slot;
}

// Frees the object this thread's slot holds.
extern "C" QTARN_API void leakcheckRelease()
{
    delete[] static_cast<char*>(slot.held);
    slot.held = nullptr;
}
