#pragma once
// Small tools over the HDF5 C library: owned identifiers, the process-wide lock, errors as
// exceptions with HDF5's own explanation.
#include <hdf5.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace Fiber::hdf5 {

// Every use of HDF5 in the process runs under this lock: the library keeps global state, and our
// operations are sequences of calls that must not interleave. HDF5's own printing of errors is
// switched off while it is held; errors become exceptions.
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> lock_;
    H5E_auto2_t savedFunc_ = nullptr;
    void* savedData_ = nullptr;
};

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
};

// The innermost explanation HDF5 recorded for the last failure, or empty.
std::string lastMessage();

[[noreturn]] void fail(const std::string& what);

// Checks a status or identifier: negative is failure.
inline hid_t check(hid_t id, const char* what)
{
    if (id < 0)
        fail(what);
    return id;
}
inline herr_t checkStatus(herr_t status, const char* what)
{
    if (status < 0)
        fail(what);
    return status;
}

// An identifier that is closed with the matching H5?close when it goes.
class Id {
public:
    Id() = default;
    explicit Id(hid_t id) : id_(id) {}
    Id(hid_t id, const char* what) : id_(check(id, what)) {}
    ~Id() { reset(); }
    Id(Id&& o) noexcept : id_(std::exchange(o.id_, -1)) {}
    Id& operator=(Id&& o) noexcept
    {
        if (this != &o) {
            reset();
            id_ = std::exchange(o.id_, -1);
        }
        return *this;
    }
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;

    hid_t get() const noexcept { return id_; }
    operator hid_t() const noexcept { return id_; }
    bool valid() const noexcept { return id_ >= 0; }
    hid_t release() noexcept { return std::exchange(id_, -1); }
    void reset() noexcept;

private:
    hid_t id_ = -1;
};

} // namespace Fiber::hdf5
