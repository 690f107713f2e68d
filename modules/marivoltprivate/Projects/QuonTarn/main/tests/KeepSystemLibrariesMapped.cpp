// Test pilot, continued: system libraries that the program closes stay mapped until it ends.
//
// LeakSanitizer looks for leaks when the process ends. A library unloaded before then leaves its
// leaks with "<unknown module>" frames, which no entry of cmake/lsan.supp can match: Qt closes the
// display at the end of main, Mesa then unloads its driver and the libraries the driver brought
// (libdrm's, libpciaccess, ...), and a leak of theirs that shows on some hardware fails every run.
// So a library from outside the staging tree is pinned (RTLD_NODELETE) when it is closed; its
// leaks keep their names and meet the suppressions. The program's own modules, inside the tree,
// still unload as they would.
#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

using Dlclose = int (*)(void*);

// The staging tree of the running program, <root> of <root>/bin/<arch>/<program>; empty when
// unknown. Plain storage: libraries are still closed by exit handlers after static destructors.
const char* stagingRoot()
{
    static char root[PATH_MAX] = {};
    static const bool found = [] {
        if (!realpath("/proc/self/exe", root))
            return false;
        for (int up = 0; up < 3; ++up)
            if (char* slash = std::strrchr(root, '/'))
                *slash = '\0';
        return root[0] != '\0';
    }();
    return found ? root : "";
}

bool outsideStagingTree(const char* library)
{
    char resolved[PATH_MAX];
    const char* root = stagingRoot();
    const std::size_t n = std::strlen(root);
    if (n == 0 || !library || !*library || !realpath(library, resolved))
        return false;
    return std::strncmp(resolved, root, n) != 0 || resolved[n] != '/';
}

} // namespace

extern "C" __attribute__((visibility("default"))) int dlclose(void* handle)
{
    static const auto next = reinterpret_cast<Dlclose>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* map = nullptr;
    if (handle && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && outsideStagingTree(map->l_name)) {
        // The extra reference of the pinning open goes again; the mark stays.
        if (void* pinned = dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
            next(pinned);
    }
    return next(handle);
}
