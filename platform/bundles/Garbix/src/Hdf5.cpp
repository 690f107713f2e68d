/*
 * Holds the process-wide HDF5 mutex, turns HDF5's error stack into exceptions and closes
 * identifiers by their type. A Lock empties the error stack when taken, so what fail() later reads
 * through lastMessage() stems from calls made since then.
 */
#include "Hdf5.hpp"

#include <vector>

namespace Fiber::hdf5 {

namespace {
std::recursive_mutex& theMutex()
{
    static std::recursive_mutex* m = new std::recursive_mutex; // used during static teardown too
    return *m;
}
} // namespace

// Locks may nest on one thread: an inner one saves the null handler and puts it back, so printing
// stays off until the outermost goes.
Lock::Lock() : lock_(theMutex())
{
    H5Eget_auto2(H5E_DEFAULT, &savedFunc_, &savedData_);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    H5Eclear2(H5E_DEFAULT);
}

Lock::~Lock()
{
    // Runs before lock_ is destroyed, so the handler is restored while the mutex is still held.
    H5Eset_auto2(H5E_DEFAULT, savedFunc_, savedData_);
}

std::string lastMessage()
{
    std::vector<std::string> messages;
    // Walking downward starts at the API call and ends where the error arose, so the last text
    // collected is the innermost.
    H5Ewalk2(
        H5E_DEFAULT, H5E_WALK_DOWNWARD,
        [](unsigned, const H5E_error2_t* e, void* data) -> herr_t {
            auto* out = static_cast<std::vector<std::string>*>(data);
            if (e && e->desc && *e->desc)
                out->push_back(e->desc);
            return 0;
        },
        &messages);
    H5Eclear2(H5E_DEFAULT);
    return messages.empty() ? std::string() : messages.back();
}

void fail(const std::string& what)
{
    const std::string why = lastMessage();
    throw Error(why.empty() ? what : what + ": " + why);
}

void Id::reset() noexcept
{
    if (id_ < 0)
        return;
    switch (H5Iget_type(id_)) {
    case H5I_FILE:
        H5Fclose(id_);
        break;
    case H5I_GROUP:
        H5Gclose(id_);
        break;
    case H5I_DATASET:
        H5Dclose(id_);
        break;
    case H5I_DATASPACE:
        H5Sclose(id_);
        break;
    case H5I_DATATYPE:
        H5Tclose(id_);
        break;
    case H5I_ATTR:
        H5Aclose(id_);
        break;
    case H5I_GENPROP_LST:
        H5Pclose(id_);
        break;
    default:
        H5Idec_ref(id_);
        break;
    }
    id_ = -1;
}

} // namespace Fiber::hdf5
