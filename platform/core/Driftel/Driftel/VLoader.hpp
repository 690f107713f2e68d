#pragma once
// Loading whole files through the loader registered for their type: view scripts (".vis") run
// statement by statement, bundle files (".f5") become objects of the network.
#include <Driftel/VObject.hpp>
#include <qtarn/Export.hpp>

#include <functional>
#include <string>

namespace Wizt {

class QTARN_API VLoader {
public:
    // What a load tells its caller.
    struct LoadSuccess {
        bool success = false;
        // Why the load failed; empty on success and for a file that is not there.
        std::string reason;
    };

    // A loader reads the file and answers the object it made under `name` (empty when it makes
    // none, a script for instance); it reports failure through `success` or by throwing.
    using Loader = std::function<VObjectPtr(LoadSuccess& success, const std::string& file, const std::string& name)>;

    // Loads the file with the loader of its type (the text after its last '.', compared without
    // regard to case). A file that cannot be read fails silently. A file of no known type, and an
    // exception escaping the loader (the rest of the file is then not loaded), are reported
    // through Vprintf and fail; nothing is thrown.
    static VObjectPtr Load(LoadSuccess& success, const std::string& file, const std::string& name);

    // Keeps a loader for the type (".vis") while it lives; the latest registration of a type
    // serves. Libraries hold one in static storage, so it goes when they are unloaded.
    class QTARN_API Registration {
    public:
        Registration(const std::string& extension, Loader loader);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        std::string extension_;
    };

    // Whether a loader for the type is registered.
    static bool hasLoader(const std::string& extension);
};

} // namespace Wizt
