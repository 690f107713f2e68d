// Module side of the module-boundary tests: its own serial counter, and an object that its
// unloading destroys whatever the program still holds.
#include "ReferenceModule.hpp"

#include <qtarn/Export.hpp>

namespace {
Kelbo::OmegaRef<ModuleThing>& keptObject()
{
    static Kelbo::OmegaRef<ModuleThing> kept;
    return kept;
}
} // namespace

extern "C" QTARN_API void referenceModuleSerials(int32_t* first, int32_t* second)
{
    ModuleThing a, b;
    *first = a.getObjectCountID();
    *second = b.getObjectCountID();
}

extern "C" QTARN_API void referenceModuleHeldObject(Kelbo::StrongPtr<ModuleThing>* out)
{
    *out = keptObject();
}
