/*
 * Runs a container's deferred initialization, first telling the diagnostics recorder if there is
 * one; a null container is ignored.
 */
#include <Ackra/Ownable.hpp>

namespace Kelbo {

void DeferredInitializationTrait<Fiber::Ownable<Fiber::Slice>::Container>::call(
    Fiber::Ownable<Fiber::Slice>::Container* container)
{
    if (!container)
        return;
    if (auto* r = diagnosticsRecorder())
        r->deferredInitialization(container);
    container->deferredInitialization();
}

} // namespace Kelbo
