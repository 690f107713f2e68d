/*
 * Passes events of the reference counting to an optional recorder and prints the serious ones to
 * stderr. The free functions do nothing unless a recorder is set. The SpeakPtr methods tell the
 * recorder first and then print, unless quiet_ is set, so silencing the text does not silence the
 * recorder. The recorder is one process-wide atomic pointer, which can be exchanged while other
 * threads report.
 */
#include <Kelbo/Diagnostics.hpp>

#include <cstdio>
#include <cxxabi.h>
#include <memory>
#include <string>

namespace Kelbo {

std::atomic<int32_t> RefererObjects{0};
std::atomic<int32_t> CheckRefcountedObjects{0};

namespace {
// Not owned: nothing here deletes the recorder, so whoever sets it must keep it alive while it can
// still be called.
std::atomic<DiagnosticsRecorder*> theRecorder{nullptr};

std::string demangled(const std::type_info& t)
{
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter. If demangling
    // fails, the mangled name is used, so a report always has some type name.
    std::unique_ptr<char, void (*)(void*)> p(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && p ? std::string(p.get()) : std::string(t.name());
}
} // namespace

DiagnosticsRecorder::~DiagnosticsRecorder() = default;

DiagnosticsRecorder* setDiagnosticsRecorder(DiagnosticsRecorder* recorder)
{
    // Returns the recorder that was set before, so a caller can put it back later. A thread that
    // loaded the old pointer just before the exchange may still be calling it, so it must not be
    // destroyed at once.
    return theRecorder.exchange(recorder);
}

DiagnosticsRecorder* diagnosticsRecorder()
{
    return theRecorder.load(std::memory_order_acquire);
}

void CheckConstruction(void* object, const std::type_info& referenceBase, const std::type_info& domain)
{
    // The pointer is loaded once into r, so the null test and the call see the same recorder even
    // if another thread exchanges it in between. The other hooks follow the same pattern.
    if (auto* r = diagnosticsRecorder())
        r->checkConstruction(object, referenceBase, domain);
}

void CheckRefExcludeObject(void* object)
{
    if (auto* r = diagnosticsRecorder())
        r->checkRefExcludeObject(object);
}

void CheckRefConstruction(void* object)
{
    if (auto* r = diagnosticsRecorder())
        r->checkRefConstruction(object);
}

void breakpoint()
{
    if (auto* r = diagnosticsRecorder())
        r->breakpoint();
}

const char* MemoryException::what() const noexcept
{
    return "Kelbo::MemoryException: null object";
}

SpeakPtr& SpeakPtr::theSpeaker()
{
    // Never destroyed: holders may report while other statics are being torn down.
    static SpeakPtr* speaker = new SpeakPtr;
    return *speaker;
}

void SpeakPtr::SelfConstruction(const std::type_info& holder, const void* self, const void* block)
{
    if (auto* r = diagnosticsRecorder())
        r->selfConstruction(holder, self, block);
    if (!quiet_)
        std::fprintf(stderr, "Kelbo: reference %s at %p constructed from itself (block %p)\n",
                     demangled(holder).c_str(), self, block);
}

void SpeakPtr::InconsistentDynPtr(const std::type_info& cachedObjectType, const std::type_info& target,
                                  const std::type_info& blockObjectType, const void* freshCast, const void* cached,
                                  const void* blockObject, const void* cachedAgain)
{
    // cachedAgain goes to the recorder alone; the printed line leaves it out. The text also has
    // its own order: target, cached pointer and its type, block object and its type, then the
    // fresh cast.
    if (auto* r = diagnosticsRecorder())
        r->inconsistentDynPtr(cachedObjectType, target, blockObjectType, freshCast, cached, blockObject, cachedAgain);
    if (!quiet_)
        std::fprintf(stderr, "Kelbo: inconsistent reference to %s: cached %p (%s), object %p (%s) casts to %p\n",
                     demangled(target).c_str(), cached, demangled(cachedObjectType).c_str(), blockObject,
                     demangled(blockObjectType).c_str(), freshCast);
}

void SpeakPtr::CriticalWarning(const std::type_info& holder, const std::type_info& objectType, const void* object,
                               const void* block)
{
    // The recorder hears of this before the text is printed, so it still gets the event when
    // quiet_ is set.
    if (auto* r = diagnosticsRecorder())
        r->criticalWarning(holder, objectType, object, block);
    if (!quiet_)
        std::fprintf(stderr, "Kelbo: CRITICAL: %s destroyed on block %p without counts (object %p, %s)\n",
                     demangled(holder).c_str(), block, object, demangled(objectType).c_str());
}

void SpeakPtr::printRS(const char* detail, const char* text, const std::type_info& objectType, long strong, long weak,
                       const std::type_info& holder, const void* block, const void* object)
{
    if (auto* r = diagnosticsRecorder())
        r->printRSLong(detail, text, objectType, strong, weak, holder, block, object);
    // Either text may be null and then prints as nothing, because passing null to %s is undefined.
    // They are joined without a separator: "a" and "b" give "ab: " before the holder's type.
    if (!quiet_)
        std::fprintf(stderr, "%s%s: %s object %p (%s) strong %ld weak %ld block %p\n", detail ? detail : "",
                     text ? text : "", demangled(holder).c_str(), object, demangled(objectType).c_str(), strong, weak,
                     block);
}

// The form for a holder with no object to describe. hasBlock separates a holder whose block
// remains, printed as "dead block", from one that has none.
void SpeakPtr::printRS(const char* detail, const char* text, const std::type_info& holder, bool hasBlock)
{
    if (auto* r = diagnosticsRecorder())
        r->printRSShort(detail, text, holder, hasBlock);
    if (!quiet_)
        std::fprintf(stderr, "%s%s: %s without object (%s)\n", detail ? detail : "", text ? text : "",
                     demangled(holder).c_str(), hasBlock ? "dead block" : "no block");
}

} // namespace Kelbo
