// Bundle files: writing slices to a new file (and new external field stores), put in place at the end.
#include "BundleFileLayout.hpp"

#include <fiberarrays/MultiArray.hpp>
#include <Ackra/UniformCartesianArray.hpp>
#include <qtarn/Reasons.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace Fiber::bundlefile {

namespace {

// Creation properties under which objects record no times: the same bundle always writes the same
// bytes, whenever and wherever it is written.
Id untimed(hid_t propertyClass, const char* what)
{
    Id properties(H5Pcreate(propertyClass), what);
    checkStatus(H5Pset_obj_track_times(properties, 0), what);
    return properties;
}

// Copies a dataset as it is stored (into a new dataset of the given committed type).
void copyDataset(hid_t fromFile, const std::string& path, const Format& format, hid_t parent, const std::string& name,
                 hid_t fileType)
{
    Id source(H5Dopen2(fromFile, path.c_str(), H5P_DEFAULT), path.c_str());
    Id space(H5Dget_space(source), path.c_str());
    // Reusing the source's creation properties carries its chunking and compression over to the
    // copy. Time tracking is switched off again because it is part of those properties.
    Id dcpl(H5Dget_create_plist(source), path.c_str());
    checkStatus(H5Pset_obj_track_times(dcpl, 0), "object times");
    Id stored(H5Dget_type(source), path.c_str());
    // Reading and writing both use the stored type as the memory type, so the elements pass
    // through the buffer without conversion.
    Id mem(H5Tcopy(stored), "element type");
    // Declared outside the branch because fileType becomes its raw handle, which must stay open
    // until the dataset is created.
    Id text;
    if (format.kind == Kind::FragmentRef) { // text keeps its own length, uncommitted
        text = Id(H5Tcopy(stored), "text type");
        fileType = text;
    }
    Id target(H5Dcreate2(parent, name.c_str(), fileType, space, H5P_DEFAULT, dcpl, H5P_DEFAULT), name.c_str());
    const hssize_t n = H5Sget_simple_extent_npoints(space);
    if (n < 0)
        hdf5::fail(path);
    // An empty dataset is finished once it is created with its type and shape; there are no
    // elements to transfer.
    if (n == 0)
        return;
    std::vector<unsigned char> buf(std::size_t(n) * H5Tget_size(mem));
    checkStatus(H5Dread(source, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf.data()), path.c_str());
    checkStatus(H5Dwrite(target, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf.data()), name.c_str());
}

// The umask() call can report the mask only by replacing it for the whole process, which would
// affect files other threads create meanwhile. The status file shows it without a change: the text
// 0022 is parsed as octal. Without such a line, 022 is assumed.
int currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return int(std::strtol(line.c_str() + 6, nullptr, 8));
    return 022;
}

// One file being written: a new file beside the target, renamed over it at the end.
struct Target {
    std::string path;
    // Set once the temporary file exists and cleared after its rename, so a filled value means
    // there is still a file to remove.
    std::string temp;
    std::string linked; // the name the bundle's file links to (an external store's)
    Id file;
    // A field store that exists already keeps the fields this write does not replace.
    std::shared_ptr<FileHandle> previous;
    // Object paths with a leading slash, in the form keepPrevious() builds them to tell replaced
    // fields from those to be carried over.
    std::set<std::string> writtenFields;
    std::map<std::string, hid_t> types; // committed types, owned by typeIds
    std::vector<Id> typeIds;

    ~Target()
    {
        // Type handles are closed before the file they belong to. The temporary is removed last,
        // so a save that ends in an exception leaves no partial file behind.
        typeIds.clear();
        file.reset();
        if (!temp.empty())
            ::unlink(temp.c_str());
    }
};

std::string errnoText()
{
    return std::strerror(errno);
}

// The file a path leads to: a symbolic link in the target's place stays, and the file it leads to
// (through every link of a chain; a dangling link's file is made) is the one replaced.
std::string followLinks(const std::string& path)
{
    std::string p = path;
    // The bound ends a cycle of links, which would otherwise be followed forever.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        // A path that does not exist ends the walk like an ordinary file does, so a dangling link
        // leads to the name where its file will be made.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        // Some file systems report a size of zero for links, hence the fallback length.
        std::vector<char> buf(std::size_t(st.st_size > 0 ? st.st_size : 4095) + 1);
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n <= 0)
            throw Error(
                qtarn::reason::fill(qtarn::reason::CannotWrite, path, n < 0 ? errnoText() : qtarn::reason::EmptyLink));
        // A relative link counts from the directory that holds it: /data/current leading to runs/a
        // is followed to /data/runs/a.
        p = joinPath(parentDirectory(p), std::string(buf.data(), std::size_t(n)));
    }
    throw Error(qtarn::reason::fill(qtarn::reason::CannotWrite, path, qtarn::reason::TooManyLinks));
}

// Temporary files of a save are named ".<name>.tmp-<pid>-XXXXXX", so that a later save of the same
// target can tell a writer that is gone (killed mid-save) from one still writing.
std::string temporaryPrefix(const std::string& base)
{
    return "." + base + ".tmp-";
}

// Removes the temporaries of earlier saves of this target whose writers are gone; a live writer's
// (or one of a process id in use again) stays, as does anything not named like ours.
void removeLeftTemporaries(const std::string& dir, const std::string& base)
{
    DIR* folder = ::opendir(dir.c_str());
    if (!folder)
        return;
    const std::string prefix = temporaryPrefix(base);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const char* digits = name.c_str() + prefix.size();
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(digits, &end, 10);
        // For ".out.tmp-4711-a1B2c3" the number ends at "-a1B2c3", whose 7 characters are the dash
        // and the six that mkstemp filled in. errno catches a number too large for long, and this
        // process's own files are passed over.
        if (end == digits || *end != '-' || std::strlen(end) != 7 || errno != 0 || pid <= 0 || pid == ::getpid())
            continue;
        // Signal 0 delivers nothing and just tests whether the process exists. ESRCH alone means
        // it is gone; a refusal for lack of permission means that it is there.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        const std::string path = joinPath(dir, name);
        struct stat st;
        // lstat does not follow links, so a symbolic link with a matching name is left in place.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.c_str());
    }
    ::closedir(folder);
}

// Prepares a new HDF5 file under a temporary name; the target itself stays untouched until
// finish(). The caller's Target owns the temporary from the moment its name is recorded, so a
// failure in any later step removes it.
void createTarget(Target& t, const std::string& link, bool fieldStore = false)
{
    const std::string path = followLinks(link);
    t.path = path;
    const std::string dir = parentDirectory(path);
    const auto slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty())
        throw Error(qtarn::reason::fill(qtarn::reason::CannotWrite, path, qtarn::reason::NotAFileName));
    removeLeftTemporaries(dir, base);
    // The temporary lies in the target's own directory, as rename replaces a file atomically only
    // within one file system.
    std::string temp = joinPath(dir, temporaryPrefix(base) + std::to_string(::getpid()) + "-XXXXXX");
    std::vector<char> buf(temp.begin(), temp.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0)
        throw Error("cannot write " + path + ": " + errnoText());
    t.temp = buf.data();
    // The new file gets the mode the target has, or that of a newly made file.
    struct stat st;
    // mkstemp makes the file readable by its owner alone, so the mode is set here. A target of
    // mode 0640 keeps it, and a new file under the mask 022 gets 0666 & ~022 = 0644.
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(0666 & ~currentUmask());
    ::fchmod(fd, mode);
    ::close(fd);

    Id fcpl = untimed(H5P_FILE_CREATE, "file creation properties");
    checkStatus(H5Pset_link_creation_order(fcpl, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED), "link order");
    Id fapl(H5Pcreate(H5P_FILE_ACCESS), "file access properties");
    // With the strong degree, closing the file also closes objects still open in it, so H5Fclose
    // in finish() really finishes the file instead of waiting for a stray handle.
    checkStatus(H5Pset_fclose_degree(fapl, H5F_CLOSE_STRONG), "file close degree");
    // The 1.8 file format checksums its metadata, so a damaged file is refused when it is read
    // instead of being taken apart.
    checkStatus(H5Pset_libver_bounds(fapl, H5F_LIBVER_V18, H5F_LIBVER_LATEST), "file format");
    // Truncating opens the file mkstemp made instead of replacing it, so the mode set above
    // remains.
    t.file = Id(H5Fcreate(t.temp.c_str(), H5F_ACC_TRUNC, fcpl, fapl));
    if (!t.file.valid())
        hdf5::fail("cannot write " + path);
    writeStringAttribute(t.file, "Format", fieldStore ? FieldStoreName : FormatName);
    writeNumberAttribute<uint32_t>(t.file, "Version", H5T_STD_U32LE, H5T_NATIVE_UINT32, FormatVersion);
}

// Tracking and indexing creation order allows a group's links to be listed in the order they were
// written, not just by name.
Id orderedGroupProperties()
{
    Id gcpl = untimed(H5P_GROUP_CREATE, "group creation properties");
    checkStatus(H5Pset_link_creation_order(gcpl, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED), "link order");
    return gcpl;
}

Id createGroup(hid_t parent, const std::string& name, bool intermediate = false)
{
    Id gcpl = orderedGroupProperties();
    Id lcpl(H5Pcreate(H5P_LINK_CREATE), "link creation properties");
    // Makes missing parents along the path, which a field at a nested place in an external store
    // needs.
    if (intermediate)
        checkStatus(H5Pset_create_intermediate_group(lcpl, 1), "intermediate groups");
    checkStatus(H5Pset_char_encoding(lcpl, H5T_CSET_UTF8), "link encoding");
    hid_t g = H5Gcreate2(parent, name.c_str(), lcpl, gcpl, H5P_DEFAULT);
    if (g < 0)
        hdf5::fail("cannot make group " + name);
    return Id(g);
}

// Each target has its own committed types, made on first use and reused for later datasets. The
// handle returned is borrowed: typeIds owns it, and it stays valid until finish() or the
// destructor clears that list.
hid_t committedType(Target& t, const Format& f)
{
    auto it = t.types.find(f.name);
    if (it != t.types.end())
        return it->second;
    Id group;
    if (H5Lexists(t.file, TypesGroup, H5P_DEFAULT) > 0)
        group = Id(H5Gopen2(t.file, TypesGroup, H5P_DEFAULT), TypesGroup);
    else
        group = createGroup(t.file, TypesGroup);
    Id type(f.make(), f.name);
    Id tcpl = untimed(H5P_DATATYPE_CREATE, "type creation properties");
    checkStatus(H5Tcommit2(group, f.name, type, H5P_DEFAULT, tcpl, H5P_DEFAULT), f.name);
    // The raw handle is taken before the move empties the local owner; moving ownership does not
    // change its value.
    const hid_t id = type.get();
    t.typeIds.push_back(std::move(type));
    t.types.emplace(f.name, id);
    return id;
}

std::string relativeTo(const std::string& dir, const std::string& path)
{
    if (dir.empty() || path.empty() || path[0] != '/')
        return path;
    // The trailing slash keeps a sibling with a longer name from matching. For the directory
    // /data, /data/stores/p becomes stores/p, while /data2/p stays absolute. Relative links remain
    // valid when the bundle and its stores are moved together.
    const std::string prefix = dir == "/" ? "/" : dir + "/";
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

std::string absolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    // If the working directory cannot be determined, the path is returned as given.
    if (!::getcwd(cwd, sizeof cwd))
        return path;
    return joinPath(cwd, path);
}

// The external field stores a bundle file links to: each store's absolute path with the object
// paths of its fields there. Empty when the file is missing or cannot be read.
std::map<std::string, std::set<std::string>> externalReferences(const std::string& bundleFile)
{
    std::map<std::string, std::set<std::string>> refs;
    struct stat st;
    if (::stat(bundleFile.c_str(), &st) != 0)
        return refs;
    try {
        const std::shared_ptr<FileHandle> old = openFile(bundleFile);
        // HDF5 takes a plain function pointer, so the callback below cannot capture anything and
        // gets its state through this struct.
        struct Visit {
            std::string dir;
            std::map<std::string, std::set<std::string>>* refs;
        } visit{parentDirectory(bundleFile), &refs};
        H5Lvisit(
            old->id, H5_INDEX_NAME, H5_ITER_INC,
            [](hid_t file, const char* name, const H5L_info_t* info, void* data) -> herr_t {
                if (info->type != H5L_TYPE_EXTERNAL)
                    return 0;
                auto* v = static_cast<Visit*>(data);
                std::vector<char> value(info->u.val_size + 1, '\0');
                unsigned flags = 0;
                const char* store = nullptr;
                const char* object = nullptr;
                if (H5Lget_val(file, name, value.data(), info->u.val_size, H5P_DEFAULT) >= 0 &&
                    H5Lunpack_elink_val(value.data(), info->u.val_size, &flags, &store, &object) >= 0)
                    (*v->refs)[joinPath(v->dir, store)].insert(object);
                // Zero tells H5Lvisit to go on. A link whose value cannot be read is passed over
                // without ending the walk.
                return 0;
            },
            &visit);
    } catch (const std::exception&) {
        // A walk broken off halfway gives no references at all instead of a partial set.
        refs.clear();
    }
    // Failures inside the try block can leave entries on HDF5's error stack, and they must not
    // show up in a later, unrelated message.
    H5Eclear2(H5E_DEFAULT);
    return refs;
}

// Whether a field store holds nothing but the given fields (no other bundle's).
bool holdsOnly(const std::string& store, const std::set<std::string>& fields)
{
    try {
        const std::shared_ptr<FileHandle> file = openFile(store, true);
        struct Visit {
            const std::set<std::string>* fields;
            bool others = false;
        } visit{&fields};
        H5Ovisit(
            file->id, H5_INDEX_NAME, H5_ITER_INC,
            [](hid_t, const char* name, const H5O_info_t* info, void* data) -> herr_t {
                auto* v = static_cast<Visit*>(data);
                // H5Ovisit gives paths without a leading slash, while the field paths start with
                // one. For the fragment "/run/p/f0" the field looked up is "/run/p".
                const std::string path = std::string("/") + name;
                // Datasets alone decide: groups and committed types without data do not make a
                // store worth keeping.
                if (info->type == H5O_TYPE_DATASET &&
                    !v->fields->count(path.substr(0, path.find_last_of('/')))) // a fragment's field
                    v->others = true;
                return 0;
            },
            &visit);
        return !visit.others;
    } catch (const std::exception&) {
        H5Eclear2(H5E_DEFAULT);
        // The answer decides whether the store is deleted, so a store that cannot be examined
        // counts as holding something else and stays.
        return false;
    }
}

std::string fileName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name beside a field store that no file has and the old bundle does not link to:
// "<stem>-<n><extension>".
std::string freshStoreName(const std::string& store, const std::map<std::string, std::set<std::string>>& taken)
{
    const auto slash = store.find_last_of('/');
    const auto dot = store.find_last_of('.');
    // A dot counts as the start of an extension only within the file name and not as its first
    // character. "/d/p.x" gives "/d/p-1.x", "/d/.p" gives "/d/.p-1", and a dot in a directory name
    // is ignored.
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = extension ? store.substr(0, dot) : store;
    const std::string ext = extension ? store.substr(dot) : std::string();
    for (int n = 1;; ++n) {
        const std::string name = stem + "-" + std::to_string(n) + ext;
        struct stat st;
        // lstat sees dangling symbolic links too, so such a name counts as taken. The errno test
        // makes sure that the name is really absent and not merely out of reach.
        if (!taken.count(name) && ::lstat(name.c_str(), &st) != 0 && errno == ENOENT)
            return name;
    }
}

// Writes one save. The constructor opens the main temporary file, write() fills it, and external
// stores are added as fields ask for them. finish() then closes, syncs and renames everything.
// Until the renames the files of the previous save are unchanged, and an exception before that
// point makes the Target destructors remove the temporaries.
class Writer {
public:
    Writer(const std::string& file, const StorageTransformations* storage, const ProgressRef& progress)
        : storage_(storage), progress_(progress)
    {
        createTarget(main_, absolutePath(file));
        // Uses main_.path, which createTarget() has resolved through symbolic links, so the
        // references are read from the file that will be replaced. This has to happen before
        // finish() renames the new one over it.
        oldReferences_ = externalReferences(main_.path);
    }

    void write(const std::map<double, SliceRef>& slices)
    {
        // Counted beforehand because progress reports name a total; writeFragment() counts up
        // towards it.
        total_ = countFragments(slices);
        for (const auto& s : slices) {
            if (!s.second)
                continue;
            Id group = createGroup(main_.file, sliceName(s.first));
            writeNumberAttribute<double>(group, "Time", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, s.first);
            for (const auto& g : s.second->getGrids())
                if (g.first && g.second)
                    writeGrid(group, s.first, *g.second);
        }
        finish();
    }

private:
    static uint64_t countFragments(const std::map<double, SliceRef>& slices)
    {
        uint64_t n = 0;
        forEachCreator(slices, [&n](const CreatorRef&) { ++n; });
        return n;
    }

    void writeGrid(hid_t slice, double time, const Grid& grid)
    {
        Id group = createGroup(slice, encodeName(grid.name()));
        const auto ids = grid.getFragmentIDCollection()->getFragmentIDs();
        if (!ids.empty()) {
            // These pointers borrow the text of the identifiers, so the collection copy in ids
            // must live until the dataset is written.
            std::vector<const char*> names;
            names.reserve(ids.size());
            for (const auto& id : ids)
                names.push_back(id->name().c_str());
            // The reserved name matters: by it writeDataset() knows that the elements are C
            // strings and not fragment references.
            writeDataset(group, FragmentIDsName, main_, *formatNamed("FragmentRef"), {uint64_t(names.size())},
                         names.data());
        }
        const auto charts = grid.getCharts();
        if (!charts.empty()) {
            Id chartsGroup = createGroup(group, ChartsGroup);
            for (const auto& c : charts) {
                // The reader accepts no other chart type, so a different one stops the save
                // instead of producing a file that cannot be read back.
                if (c->type() != typeid(CartesianChart3D))
                    throw Error("grid " + grid.name() + ": chart " + c->getName() + " of a type that cannot be stored");
                Id chart = createGroup(chartsGroup, encodeName(c->getName()));
                writeStringAttribute(chart, "Type", "Cartesian3D");
                writeNumberAttribute<int>(chart, "Dimension", H5T_STD_I32LE, H5T_NATIVE_INT, c->dimension());
            }
        }
        for (const auto& s : grid.getSkeletons()) {
            const Skeleton& skeleton = *s.second;
            Id sg = createGroup(group, s.first.Name());
            writeNumberAttribute<int>(sg, "Dimension", H5T_STD_I32LE, H5T_NATIVE_INT, s.first.dimension);
            writeNumberAttribute<int>(sg, "Depth", H5T_STD_I32LE, H5T_NATIVE_INT, s.first.depth);
            // A missing attribute reads back as 0, so a skeleton without a layout needs none.
            if (skeleton.regularLayoutRank())
                writeNumberAttribute<int>(sg, "FragmentLayout", H5T_STD_I32LE, H5T_NATIVE_INT,
                                          skeleton.regularLayoutRank());
            for (const auto& r : skeleton.getRepresentations()) {
                // The key is split at the first colon, which leaves later colons to the name; the
                // reader joins both parts again.
                const auto colon = r.first.find(':');
                const std::string kind = r.first.substr(0, colon);
                const std::string baseName = r.first.substr(colon + 1);
                Id rg = createGroup(sg, encodeName(baseName));
                writeStringAttribute(rg, "Base", kind);
                for (const auto& f : r.second->getFields())
                    if (f.second)
                        writeField(rg, time, grid.name(), s.first, baseName, *f.second);
            }
        }
    }

    void writeField(hid_t rep, double time, const std::string& grid, const SkeletonID& skeleton,
                    const std::string& baseName, const Field& field)
    {
        const std::string linkName = encodeName(field.name());
        std::pair<std::string, std::string> external;
        if (storage_)
            external = storage_->getExternalLocation(time, grid, skeleton, baseName, field.name());
        Target* target = &main_;
        Id group;
        if (!external.first.empty()) {
            const std::string extPath = absolutePath(external.first);
            // Otherwise two targets would be renamed onto the same path, and the later one would
            // replace the other's content.
            if (extPath == main_.path)
                throw Error("field " + field.name() + " sent to the bundle's own file");
            auto it = externals_.find(extPath);
            // The first field sent to a store prepares its target; later fields of the same save
            // add to it.
            if (it == externals_.end()) {
                it = externals_.emplace(extPath, std::make_unique<Target>()).first;
                struct stat st;
                if (::stat(extPath.c_str(), &st) == 0) {
                    try {
                        // An existing file has to open as a field store. This keeps a mistaken
                        // location from replacing a file of another kind, and the handle lets
                        // keepPrevious() carry over the fields not written now.
                        it->second->previous = openFile(extPath, true);
                    } catch (const std::exception& e) {
                        throw Error(
                            qtarn::reason::fill(qtarn::reason::CannotWrite, extPath,
                                                qtarn::reason::fill(qtarn::reason::HoldsSomethingElse, {}, e.what())));
                    }
                }
                // A store the old bundle links to stays as it is until the new bundle is in place: the
                // new store gets a fresh name, and the old one goes after the commit.
                const bool fresh = oldReferences_.count(extPath) > 0;
                if (fresh)
                    removeUnusedStoresOf(extPath);
                it->second->linked = fresh ? freshStoreName(extPath, oldReferences_) : extPath;
                createTarget(*it->second, it->second->linked, true);
                if (fresh) // tells a store a killed save left unused from one another bundle may use
                    writeStringAttribute(it->second->file, "Bundle", fileName(main_.path));
            }
            target = it->second.get();
            std::string location = external.second;
            // Leading slashes are dropped so that exactly one is put in front. The location
            // "/run/t0" and the link name "p" give "/run/t0/p", and an empty location gives "/p".
            while (!location.empty() && location.front() == '/')
                location.erase(0, 1);
            const std::string objectPath = "/" + (location.empty() ? linkName : location + "/" + linkName);
            group = createGroup(target->file, objectPath.substr(1), true);
            target->writtenFields.insert(objectPath);
            // The link carries the store's final name, which does not exist yet; HDF5 does not
            // look for the target when it creates an external link.
            checkStatus(H5Lcreate_external(relativeTo(parentDirectory(main_.path), target->linked).c_str(),
                                           objectPath.c_str(), rep, linkName.c_str(), H5P_DEFAULT, H5P_DEFAULT),
                        "external field link");
        } else {
            group = createGroup(rep, linkName);
        }
        for (const auto& id : field.getFragmentIDs())
            writeFragment(group, *target, encodeName(id->name()), field.getCreator(id), field.name());
        if (const CreatorRef c = field.getUnfragmentedCreator())
            writeFragment(group, *target, UnfragmentedName, c, field.name());
    }

    // Writes one fragment from memory if its data is there, and otherwise copies the dataset it
    // was read from, so an unchanged lazy bundle can be saved without creating its arrays.
    // Attributes come from the creator in both cases.
    void writeFragment(hid_t group, Target& target, const std::string& name, const CreatorRef& creator,
                       const std::string& fieldName)
    {
        if (progress_)
            progress_->progress("Writing " + fieldName, int(done_), int(total_));
        // Empty creators are counted too, before the early return, to stay in step with the total.
        ++done_;
        if (!creator)
            return;
        MemBase::ArrayRef data = creator->get();
        Id dataset;
        if (!data) {
            // A creator without data is acceptable only if its source is an unchanged dataset of a
            // bundle file; anything else leaves nothing to store.
            const auto* own = dynamic_cast<const ArrayCreator*>(creator.getPtrValue());
            auto source = own ? std::dynamic_pointer_cast<const DatasetSource>(own->unchangedSource()) : nullptr;
            if (!source)
                throw Error("field " + fieldName + ": fragment " + decodeName(name) + " has no data to write");
            copyDataset(source->file->id, source->path, *source->format, group, name,
                        committedType(target, *source->format));
            // copyDataset() closes its target, so the dataset is opened again for the attributes,
            // which the copy does not include.
            dataset = Id(H5Dopen2(group, name.c_str(), H5P_DEFAULT), name.c_str());
        }
        if (data)
            dataset = writeArray(group, target, name, *data);
        for (const auto& a : creator->getAttributes())
            writeAttribute(dataset, target, a.first, a.second);
    }

    void writeAttribute(hid_t object, Target& target, const std::string& name,
                        const Kelbo::Attributes::chunk_ref_t& chunk)
    {
        if (!chunk)
            return;
        const Format* f = formatOf(chunk->getType());
        // Plain elements can be written straight from the chunk's memory, whereas references and
        // index lists would need the conversion that writeDataset() does.
        if (!f || f->kind != Kind::Plain)
            throw Error("attribute " + name + " of element type " + typeName(chunk->getType()) + " cannot be stored");
        putAttribute(object, target, name, *f, chunk->elements(), chunk->const_data_ptr());
    }

    // A list of n elements: numbers with HDF5's own types, anything else with the file's types.
    void putAttribute(hid_t object, Target& target, const std::string& name, const Format& f, hsize_t n,
                      const void* data)
    {
        // Keeps the uncommitted type open, since fileType is just its raw handle.
        Id plain;
        hid_t fileType;
        if (isNumber(f)) {
            plain = Id(f.make(), "attribute type");
            fileType = plain;
        } else {
            fileType = committedType(target, f);
        }
        Id space(H5Screate_simple(1, &n, nullptr), "attribute space");
        Id attribute(H5Acreate2(object, name.c_str(), fileType, space, H5P_DEFAULT, H5P_DEFAULT), name.c_str());
        Id mem(f.make(), "attribute type");
        // An empty attribute is still created, so that its name and type survive the round trip.
        if (n)
            checkStatus(H5Awrite(attribute, mem, data), name.c_str());
    }

    Id writeArray(hid_t group, Target& target, const std::string& name, MemBase& array)
    {
        // Tested first, because a raster is stored as a single record of origin, spacing and
        // extents. A grid of 100 * 100 * 100 points then takes one record instead of a million
        // points.
        if (auto* raster = dynamic_cast<UniformCartesianArray*>(&array)) {
            UniformRecord r{};
            for (int k = 0; k < 3; ++k) {
                r.origin[k] = raster->getOrigin()[k];
                r.delta[k] = raster->getDelta()[k];
                r.extents[k] = raster->extent(k);
            }
            const Format& f = uniformFormat();
            Id space(H5Screate(H5S_SCALAR), "scalar space");
            Id dcpl = untimed(H5P_DATASET_CREATE, "dataset creation properties");
            Id ds(H5Dcreate2(group, name.c_str(), committedType(target, f), space, H5P_DEFAULT, dcpl, H5P_DEFAULT),
                  name.c_str());
            Id mem(f.make(), "raster type");
            checkStatus(H5Dwrite(ds, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, &r), name.c_str());
            return ds;
        }
        const Format* f = formatOf(array.getType());
        if (!f)
            throw Error("fragment " + decodeName(name) + ": arrays of " + typeName(array.getType()) +
                        " cannot be stored");
        const DynamicSize size = array.getSize();
        // These are the ranks the reader accepts, and writeDataset() relies on the limit for its
        // dimension buffer.
        if (size.rank() < 1 || size.rank() > 4 || !size.extents())
            throw Error("fragment " + decodeName(name) + ": an array of rank " + std::to_string(size.rank()));
        std::vector<uint64_t> extents(size.extents(), size.extents() + size.rank());
        uint64_t n;
        // The extents must multiply to the array's own count without overflow, since the elements
        // are later taken from memory by that count.
        if (!productFits(extents, f->size, n) || n != array.nElements())
            throw Error("fragment " + decodeName(name) + ": inconsistent array size");

        // The elements, one after the other: in place when the view is contiguous, gathered otherwise.
        const char* base = static_cast<const char*>(array.getPtr());
        if (n && !base)
            throw Error("fragment " + decodeName(name) + ": an array without storage");
        const HyperslabParameters* run = array.getHyperslabParameters();
        const uint64_t stride = run ? run->stride : 1;
        const uint64_t offset = run ? run->offset : 0;
        std::vector<char> gathered;
        const char* elements = base;
        if (n && (stride != 1 || offset != 0)) {
            // Gathering copies raw bytes, which is right for plain elements but not for references
            // or vectors, as these are objects that own or share something.
            if (f->kind != Kind::Plain || stride == 0)
                throw Error("fragment " + decodeName(name) + ": a strided view of this element type");
            gathered.resize(std::size_t(n * f->size));
            for (uint64_t i = 0; i < n; ++i)
                std::memcpy(&gathered[std::size_t(i * f->size)], base + (offset + i) * stride * f->size, f->size);
            elements = gathered.data();
        }
        return writeDataset(group, name, target, *f, extents, elements);
    }

    Id writeDataset(hid_t group, const std::string& name, Target& target, const Format& f,
                    const std::vector<uint64_t>& extents, const void* elements)
    {
        uint64_t n = 1;
        for (uint64_t e : extents)
            n *= e;
        // What goes to the file: the elements as they are, or text and rows made of them.
        hid_t fileType = -1;
        // Holds the text type until the end of the function, as fileType borrows its handle and is
        // used again for the memory type.
        Id own;
        std::size_t elementBytes = f.size;
        uint64_t width = 0; // index lists: the extra, fastest dimension
        std::vector<char> text;
        std::vector<unsigned int> rows;
        const void* data = elements;
        if (f.kind == Kind::FragmentRef) {
            // Null references keep the empty default and so become empty text, which the reader
            // turns back into null references.
            std::vector<const char*> names(std::size_t(n), "");
            std::vector<std::size_t> lengths(std::size_t(n), 0);
            // Starts at 1 because an HDF5 string type cannot have size zero, even when all names
            // are empty.
            std::size_t longest = 1;
            for (uint64_t i = 0; i < n; ++i) {
                if (name == FragmentIDsName) {
                    names[i] = static_cast<const char* const*>(elements)[i];
                    lengths[i] = std::strlen(names[i]);
                } else if (const FragmentID* id = static_cast<const FragmentIDRef*>(elements)[i].getPtrValue()) {
                    names[i] = id->name().data();
                    lengths[i] = id->name().size();
                }
                longest = std::max(longest, lengths[i]);
            }
            // Names are padded with zeros to the longest one: "a", "bcd" and a null reference give
            // a width of 3 and 9 bytes, with the names at offsets 0, 3 and 6.
            text.assign(std::size_t(n) * longest, '\0');
            for (uint64_t i = 0; i < n; ++i)
                std::memcpy(&text[std::size_t(i) * longest], names[i], lengths[i]);
            own = Id(textType(longest), "text type");
            fileType = own;
            elementBytes = longest;
            data = text.data();
        } else if (f.kind == Kind::IndexList) {
            const auto* lists = static_cast<const std::vector<unsigned int>*>(elements);
            uint64_t longest = 0;
            for (uint64_t i = 0; i < n; ++i)
                longest = std::max<uint64_t>(longest, lists[i].size());
            // The length must fit the unsigned first word of a row and stay below the row's width,
            // which is one more.
            if (longest >= 0xffffffffull)
                throw Error(name + ": an index list too long to store");
            width = longest + 1;
            // Each list becomes a row of its length and entries, filled up with zeros. The lists
            // {7, 9}, {} and {4} have a longest length of 2, so the width is 3 and the rows are 2
            // 7 9, 0 0 0 and 1 4 0.
            rows.assign(std::size_t(n * width), 0u);
            for (uint64_t i = 0; i < n; ++i) {
                rows[std::size_t(i * width)] = unsigned(lists[i].size());
                std::copy(lists[i].begin(), lists[i].end(), rows.begin() + std::ptrdiff_t(i * width + 1));
            }
            fileType = committedType(target, f);
            elementBytes = 4;
            data = rows.data();
        } else {
            fileType = committedType(target, f);
        }

        int rank = int(extents.size());
        // Room for the four dimensions an array may have and the extra one for the rows of index
        // lists.
        hsize_t dims[5];
        // The reverse of what the reader does: extents 2, 3, 4 with the fastest first become
        // dimensions 4, 3, 2.
        for (int k = 0; k < rank; ++k)
            dims[rank - 1 - k] = extents[std::size_t(k)];
        if (width)
            dims[rank++] = width;
        Id space(H5Screate_simple(rank, dims, nullptr), "data space");
        Id dcpl = untimed(H5P_DATASET_CREATE, "dataset creation properties");
        const int level = storage_ ? storage_->compression : 0;
        // Empty datasets stay unchunked, since HDF5 does not accept a chunk dimension of zero.
        if (level > 0 && n > 0) {
            // Chunks of about a megabyte, cut along the slowest dimension.
            hsize_t chunk[5];
            uint64_t inner = 1;
            for (int k = 1; k < rank; ++k) {
                chunk[k] = dims[k];
                inner *= dims[k];
            }
            const uint64_t rowBytes = std::max<uint64_t>(1, inner * elementBytes);
            // For dimensions 1000, 256, 256 of 4-byte elements, one step along the slowest
            // dimension takes 262144 bytes, so a chunk covers 4 of them. A step larger than a
            // megabyte gets a chunk of its own, because the lower bound is 1.
            chunk[0] = std::max<hsize_t>(1, std::min<hsize_t>(dims[0], (1u << 20) / rowBytes));
            checkStatus(H5Pset_chunk(dcpl, rank, chunk), "chunks");
            // Deflate knows no level above 9, so higher settings are brought down to it.
            checkStatus(H5Pset_deflate(dcpl, unsigned(std::min(level, 9))), "compression");
        }
        Id ds(H5Dcreate2(group, name.c_str(), fileType, space, H5P_DEFAULT, dcpl, H5P_DEFAULT), name.c_str());
        if (n == 0)
            return ds;
        // The data already has the layout of the file type, so a copy of that type describes the
        // memory and nothing is converted.
        Id mem(H5Tcopy(fileType), "element type");
        checkStatus(H5Dwrite(ds, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), name.c_str());
        return ds;
    }

    // Closes every file, makes its content durable and puts it in place: the external files
    // first, so the bundle's file never links to what is not there yet, and the bundle's file last,
    // the one step that makes the save.
    void finish()
    {
        std::vector<Target*> all;
        for (auto& e : externals_) {
            // Fields to be carried over are copied while the old and the new store are both open,
            // before the loop below closes the new one.
            if (e.second->previous)
                keepPrevious(*e.second->previous, e.second->previous->id, e.second->file, "/", *e.second);
            all.push_back(e.second.get());
        }
        all.push_back(&main_);
        // All files are closed and synced before the first rename, so an error such as a full disk
        // shows up while the old files are still in place.
        for (Target* t : all) {
            t->typeIds.clear();
            t->types.clear();
            // Ownership is taken out of the Id so that the handle is closed once, here, where the
            // result can be checked. Buffered data may not reach the file until the close, so this
            // is where a write error can first appear.
            const hid_t id = t->file.release();
            if (H5Fclose(id) < 0)
                hdf5::fail("cannot write " + t->path);
            const int fd = ::open(t->temp.c_str(), O_RDONLY);
            // fsync needs a descriptor of its own, since HDF5 has closed the file. The error text
            // is fetched before close() can change errno.
            if (fd < 0 || ::fsync(fd) != 0) {
                const std::string why = errnoText();
                if (fd >= 0)
                    ::close(fd);
                throw Error("cannot write " + t->path + ": " + why);
            }
            ::close(fd);
        }
        for (Target* t : all) {
            if (::rename(t->temp.c_str(), t->path.c_str()) != 0)
                throw Error("cannot write " + t->path + ": " + errnoText());
            // The temporary name no longer exists after the rename; clearing it keeps the
            // destructor from trying to remove it.
            t->temp.clear();
            // Syncing the directory makes the rename itself durable. This is an extra effort: the
            // file is already in place, so a failure here does not fail the save.
            const int dir = ::open(parentDirectory(t->path).c_str(), O_RDONLY | O_DIRECTORY);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
        }
        // The bundle's file, renamed last, was the commit. Stores only the old bundle used go now;
        // one that holds other bundles' fields too stays for them.
        for (const auto& old : oldReferences_) {
            bool kept = false;
            // A store this save has just written, under its linked name or its resolved path, must
            // not be taken for one left over from the old bundle.
            for (const Target* t : all)
                kept = kept || t->linked == old.first || t->path == old.first;
            if (!kept && holdsOnly(old.first, old.second))
                ::unlink(old.first.c_str());
        }
    }

    // Copies what a field store held and this write leaves alone: fields at other places.
    void keepPrevious(const FileHandle& old, hid_t from, hid_t to, const std::string& path, Target& t)
    {
        for (const auto& link : links(from)) {
            // Types are not copied as objects: committedType() makes the ones the copied datasets
            // need in the new file.
            if (path == "/" && link.name == TypesGroup)
                continue;
            const std::string p = path == "/" ? "/" + link.name : path + "/" + link.name;
            // A field written in this save replaces the old one as a whole, so its old fragments
            // are not mixed in.
            if (link.type != H5L_TYPE_HARD || t.writtenFields.count(p))
                continue;
            const bool exists = H5Lexists(to, link.name.c_str(), H5P_DEFAULT) > 0;
            const H5O_type_t type = objectType(from, link.name);
            if (type == H5O_TYPE_GROUP) {
                // If the new store has something other than a group at this place, the new content
                // wins and the old group is dropped.
                if (exists && objectType(to, link.name) != H5O_TYPE_GROUP)
                    continue;
                Id src(H5Gopen2(from, link.name.c_str(), H5P_DEFAULT), p.c_str());
                // A group already made for a new field is reused, so old and new fields can stand
                // side by side below the same path.
                Id dst =
                    exists ? Id(H5Gopen2(to, link.name.c_str(), H5P_DEFAULT), p.c_str()) : createGroup(to, link.name);
                keepPrevious(old, src, dst, p, t);
            } else if (type == H5O_TYPE_DATASET && !exists) {
                Id ds(H5Dopen2(from, link.name.c_str(), H5P_DEFAULT), p.c_str());
                Id dtype(H5Dget_type(ds), p.c_str());
                const Format* f = committedFormat(old, dtype);
                // Data of an unknown type cannot be carried over, and leaving it out would lose it
                // with the replaced file. The save stops instead, and the old store remains.
                if (!f)
                    throw Error(qtarn::reason::fill(qtarn::reason::CannotWrite, t.path,
                                                    qtarn::reason::fill(qtarn::reason::UnknownElementType, p)));
                copyDataset(old.id, p, *f, to, link.name, committedType(t, *f));
                Id copy(H5Dopen2(to, link.name.c_str(), H5P_DEFAULT), p.c_str());
                copyAttributes(old, ds, copy, t);
            }
        }
    }

    // Needed beside copyDataset(), which transfers elements and creation properties but no
    // attributes. Attributes are recreated through putAttribute(), so that non-number types refer
    // to the new file's committed types.
    void copyAttributes(const FileHandle& old, hid_t from, hid_t to, Target& t)
    {
        H5O_info_t info;
        checkStatus(H5Oget_info2(from, &info, H5O_INFO_NUM_ATTRS), "attributes");
        for (hsize_t i = 0; i < info.num_attrs; ++i) {
            Id a(H5Aopen_by_idx(from, ".", H5_INDEX_NAME, H5_ITER_INC, i, H5P_DEFAULT, H5P_DEFAULT), "attribute");
            const std::string name = attributeName(a);
            const Format* f = attributeFormat(old, a);
            if (!f)
                continue;
            Id space(H5Aget_space(a), name.c_str());
            const hssize_t n = H5Sget_simple_extent_npoints(space);
            Id mem(f->make(), "attribute type");
            std::vector<unsigned char> buf(std::size_t(n > 0 ? n : 0) * f->size);
            if (n > 0)
                checkStatus(H5Aread(a, mem, buf.data()), name.c_str());
            putAttribute(to, t, name, *f, hsize_t(n > 0 ? n : 0), buf.data());
        }
    }

    // A save killed after renaming a store under a fresh name, but before the bundle's file, left
    // that store unused: a fresh-named store of this bundle that the old bundle does not link to.
    void removeUnusedStoresOf(const std::string& store) const
    {
        const std::string dir = parentDirectory(store);
        const std::string name = fileName(store);
        const auto dot = name.find_last_of('.');
        // Splits the name in the way freshStoreName() does, so that "p.x" is matched against
        // "p-1.x", "p-2.x" and so on.
        const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
        const std::string ext = stem.size() < name.size() ? name.substr(stem.size()) : std::string();
        DIR* folder = ::opendir(dir.c_str());
        if (!folder)
            return;
        std::vector<std::string> unused;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string candidate = entry->d_name;
            // The length test requires at least one character between the dash and the extension,
            // and it keeps the comparisons below within the candidate's length.
            if (candidate.size() <= stem.size() + 1 + ext.size() ||
                candidate.compare(0, stem.size() + 1, stem + "-") != 0 ||
                candidate.compare(candidate.size() - ext.size(), ext.size(), ext) != 0)
                continue;
            const std::string number =
                candidate.substr(stem.size() + 1, candidate.size() - stem.size() - 1 - ext.size());
            if (number.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::string path = joinPath(dir, candidate);
            // A store the old bundle links to is still in use until this save is committed.
            if (oldReferences_.count(path))
                continue;
            try {
                const std::shared_ptr<FileHandle> file = openFile(path, true);
                // The name alone proves nothing, as another bundle may have a store called alike.
                // The file is removed only if its attribute names this bundle's file.
                if (hasAttribute(file->id, "Bundle") && readStringAttribute(file->id, "Bundle") == fileName(main_.path))
                    unused.push_back(path);
            } catch (const std::exception&) {
                H5Eclear2(H5E_DEFAULT);
            }
        }
        ::closedir(folder);
        // Removal waits until the directory scan is over and the stores opened for checking are
        // closed again.
        for (const std::string& path : unused)
            ::unlink(path.c_str());
    }

    // May be null; then every field goes to the main file and nothing is compressed.
    const StorageTransformations* storage_;
    ProgressRef progress_;
    Target main_;
    std::map<std::string, std::set<std::string>> oldReferences_; // the stores the old bundle links to
    // Keyed by the absolute path the field was sent to, which differs from the target's own path
    // when the store was given a fresh name.
    std::map<std::string, std::unique_ptr<Target>> externals_;
    uint64_t total_ = 0;
    uint64_t done_ = 0;
};

// Data that must be written from memory are produced before the file lock is taken: producing
// takes the creator's own lock, and a creator producing on another thread may wait for the file lock.
// Data that must be written from memory are produced before the file lock is taken: producing
// takes the creator's own lock, and a creator producing on another thread may wait for the file lock.
void produceWhatIsWritten(const std::map<double, SliceRef>& slices)
{
    forEachCreator(slices, [](const CreatorRef& c) {
        // Data already in memory needs no work. An unchanged dataset of a bundle file needs none
        // either, as writeFragment() copies it from file to file.
        if (c->get())
            return;
        const auto* own = dynamic_cast<const ArrayCreator*>(c.getPtrValue());
        if (own && std::dynamic_pointer_cast<const DatasetSource>(own->unchangedSource()))
            return;
        c->create(false);
    });
}

// A failed write as its reader needs it: the file it was for and the cause. HDF5 tells why its file
// driver failed as "errno = N" among the names of our temporary file; the system's text says it.
std::string failedWrite(const std::string& file, const std::string& what)
{
    // A message that begins this way already names its file and is passed on as it is, which
    // avoids a doubled prefix; 13 is the length of that text.
    if (what.compare(0, 13, "cannot write ") == 0)
        return what;
    const std::string cannot = "cannot write " + file + ": ";
    const std::size_t at = what.find("errno = ");
    int number = 0;
    if (at != std::string::npos) {
        // Skips the 8 characters of "errno = ". A message containing "errno = 28" ends on Linux as
        // "No space left on device" behind the file's name.
        const char* digits = what.c_str() + at + 8;
        const auto [end, error] = std::from_chars(digits, what.c_str() + what.size(), number);
        if (error == std::errc() && end != digits && number > 0)
            return cannot + std::strerror(number);
    }
    // Without a usable number, the original message is kept as the cause.
    return cannot + what;
}

} // namespace

void write(const std::map<double, SliceRef>& slices, const std::string& file, const StorageTransformations* storage,
           const ProgressRef& progress)
{
    produceWhatIsWritten(slices);
    hdf5::Lock lock;
    // The element bytes go out as they lie in memory, so the machine's byte order has to be the
    // file's.
    if (H5Tget_order(H5T_NATIVE_DOUBLE) != H5T_ORDER_LE)
        throw Error("bundle files are written on little-endian machines only");
    try {
        // The writer lives inside the try block, so on an error its temporaries are closed and
        // removed before the reworded exception leaves, still under the lock.
        Writer writer(file, storage, progress);
        writer.write(slices);
    } catch (const Error& e) {
        throw Error(failedWrite(file, e.what()));
    }
}

} // namespace Fiber::bundlefile
