#pragma once
// A reference domain known to the test program and to a module it loads.
#include <objectmodel/Reference.hpp>

#include <cstdint>

struct ModuleThing : Kelbo::ReferenceBase<ModuleThing> {
    ModuleThing() : Kelbo::ReferenceBase<ModuleThing>(this) {}
};

extern "C" {
// Serial numbers of two objects the module makes (and destroys) on the call.
using ModuleSerialsFn = void (*)(int32_t* first, int32_t* second);
// Hands out the object that the module keeps in a destroy-at-unload holder.
using ModuleHeldObjectFn = void (*)(Kelbo::StrongPtr<ModuleThing>* out);
}
