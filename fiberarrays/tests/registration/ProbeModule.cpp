// A module with arrays of element types of its own, which register while the module loads.
#include "ProbeElements.hpp"

#include <fiberarrays/MemArrayImpl.hpp>

using registration_probe::FailingElement;
using registration_probe::RefusedElement;

namespace {
template <class T> void readFlags(bool* flags)
{
    flags[0] = Fiber::MemArray<1, T>::TypeIsRegistered;
    flags[1] = Fiber::MemArray<2, T>::TypeIsRegistered;
    flags[2] = Fiber::MemArray<3, T>::TypeIsRegistered;
    flags[3] = Fiber::MemArray<4, T>::TypeIsRegistered;
}
} // namespace

// The four flags of each probe element type, ranks 1 to 4.
extern "C" QTARN_API void probeFlags(bool* refused, bool* failing)
{
    readFlags<RefusedElement>(refused);
    readFlags<FailingElement>(failing);
}

extern "C" QTARN_API bool probeIsRegistered()
{
    return Fiber::MemArrayAllocator<RefusedElement>::isRegistered() &&
           Fiber::MemArrayAllocator<FailingElement>::isRegistered();
}
