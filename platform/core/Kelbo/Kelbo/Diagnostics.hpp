#pragma once
// Memory-core bookkeeping: process-wide counters, construction checks and the diagnostic speaker.
#include <qtarn/Export.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <typeinfo>

namespace Kelbo {

// Live reference blocks and live counted objects in the whole process. Relaxed atomics:
// the point-cloud workers create and release counted objects concurrently.
extern QTARN_API std::atomic<int32_t> RefererObjects;
extern QTARN_API std::atomic<int32_t> CheckRefcountedObjects;

QTARN_API void CheckConstruction(void* object, const std::type_info& referenceBase, const std::type_info& domain);
QTARN_API void CheckRefExcludeObject(void* object);
QTARN_API void CheckRefConstruction(void* object);

// Called when a view without data pointer is indexed; a place for a debugger to stop.
QTARN_API void breakpoint();

class QTARN_API MemoryException : public std::exception {
public:
    MemoryException() noexcept = default;
    const char* what() const noexcept override;
};

// Receives the reports of the holders. Reports return and the caller carries on.
class QTARN_API SpeakPtr {
public:
    static SpeakPtr& theSpeaker();

    void SelfConstruction(const std::type_info& holder, const void* self, const void* block);
    void InconsistentDynPtr(const std::type_info& cachedObjectType, const std::type_info& target,
                            const std::type_info& blockObjectType, const void* freshCast, const void* cached,
                            const void* blockObject, const void* cachedAgain);
    void CriticalWarning(const std::type_info& holder, const std::type_info& objectType, const void* object,
                         const void* block);
    void printRS(const char* detail, const char* text, const std::type_info& objectType, long strong, long weak,
                 const std::type_info& holder, const void* block, const void* object);
    void printRS(const char* detail, const char* text, const std::type_info& holder, bool hasBlock);

    // Reports are written to standard error unless quiet (tests that provoke them switch it off).
    void setQuiet(bool q) { quiet_ = q; }
    bool quiet() const { return quiet_; }

private:
    SpeakPtr() = default;
    bool quiet_ = false;
};

// Observer of every check and report, for tests and tooling. One at a time; nullptr removes it.
class QTARN_API DiagnosticsRecorder {
public:
    virtual ~DiagnosticsRecorder();
    virtual void checkConstruction(void*, const std::type_info&, const std::type_info&) {}
    virtual void checkRefExcludeObject(void*) {}
    virtual void checkRefConstruction(void*) {}
    virtual void selfConstruction(const std::type_info&, const void*, const void*) {}
    virtual void inconsistentDynPtr(const std::type_info&, const std::type_info&, const std::type_info&, const void*,
                                    const void*, const void*, const void*)
    {
    }
    virtual void criticalWarning(const std::type_info&, const std::type_info&, const void*, const void*) {}
    virtual void printRSLong(const char*, const char*, const std::type_info&, long, long, const std::type_info&,
                             const void*, const void*)
    {
    }
    virtual void printRSShort(const char*, const char*, const std::type_info&, bool) {}
    virtual void breakpoint() {}
    virtual void preDestructor(const void*) {}
    virtual void deferredInitialization(const void*) {}
};

QTARN_API DiagnosticsRecorder* setDiagnosticsRecorder(DiagnosticsRecorder* recorder);
QTARN_API DiagnosticsRecorder* diagnosticsRecorder();

} // namespace Kelbo
