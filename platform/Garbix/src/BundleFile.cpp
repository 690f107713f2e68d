/*
 * Stores bundles as HDF5 files and reads them back. read() turns a file into Contents,
 * descriptions that touch no bundle, so a file refused halfway changes nothing; apply() then
 * enters finished Contents into a bundle. write() has missing data produced, then lets a Writer
 * fill temporary files and rename them over their targets. One table of element formats serves
 * both directions. A fragment read lazily keeps a DatasetSource, which holds the file open and
 * lets unchanged data be copied from file to file without making an array.
 */
#include "BundleFile.hpp"
#include "Hdf5.hpp"

#include <Eagle/PhysicalSpace.hpp>
#include <Fiber/FiberTypeBase.hpp>
#include <Fiber/MemBaseAllocator.hpp>
#include <Fiber/MultiArray.hpp>
#include <Fiber/MultiIndex.hpp>
#include <Fiber/SimplexCell.hpp>
#include <Fiber/UniformCartesianArray.hpp>
#include <Kelbo/Chunk.hpp>
#include <Kelbo/Console.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Fiber::bundlefile {

using hdf5::check;
using hdf5::checkStatus;
using hdf5::Error;
using hdf5::Id;

namespace {

// Part of the file format: openFile() compares the Format attribute of the root with this name or
// the one below, so another spelling would make existing files unreadable.
constexpr const char* FormatName = "QuonTarn bundle";
// Files that hold fields of bundles stored outside the bundles' own files.
constexpr const char* FieldStoreName = "QuonTarn field store";
// openFile() accepts versions from 1 up to this one and refuses newer files.
constexpr uint32_t FormatVersion = 1;
constexpr const char* TypesGroup = "Types";
// Data of a field without fragments lie under this name beside its fragments. encodeName() writes
// '#' as %23, so no fragment's name can collide with it.
constexpr const char* UnfragmentedName = "#data";
constexpr const char* FragmentIDsName = "FragmentIDs";
constexpr const char* ChartsGroup = "Charts";

// ------------------------------------------------------------------------------------------------
// Element formats: how each element type of the array layer is stored. Memory and file layout
// agree (little-endian, packed), so plain arrays are written and read without conversion.

enum class Kind { Plain, FragmentRef, IndexList, Uniform };

// Holds a uniform raster as one record of 72 bytes instead of its points. makeUniform() derives
// the file type from the offsets of these fields, so moving or resizing one changes the file
// layout, and openFile() then refuses older files.
struct UniformRecord {
    double origin[3];
    double delta[3];
    uint64_t extents[3];
};

// Ties a C++ element type to its stored form. The size is that of the element in memory, which for
// index lists and fragment references is the C++ object and not what the file holds. make()
// returns a new HDF5 type that the caller has to close.
struct Format {
    const char* name;
    const std::type_info* type;
    std::size_t size;
    Kind kind;
    hid_t (*make)();
};

// Places the members `step` bytes apart: makeXYZ() gets x, y and z at offsets 0, 8 and 16 of 24
// bytes. The members must all be of that width. The caller closes the type returned.
hid_t compound(std::size_t size, std::initializer_list<std::pair<const char*, hid_t>> members, std::size_t step)
{
    hid_t t = H5Tcreate(H5T_COMPOUND, size);
    std::size_t offset = 0;
    for (const auto& m : members) {
        H5Tinsert(t, m.first, offset, m.second);
        offset += step;
    }
    return t;
}

// Text of a fixed length, padded with zero bytes. Bundle files hold no variable-length data: such
// data live in HDF5's global heap, which is not checksummed, and a damaged heap is not survivable.
hid_t textType(std::size_t length)
{
    hid_t t = H5Tcopy(H5T_C_S1);
    // HDF5 has no text type of length zero, so empty text still takes one byte.
    H5Tset_size(t, length ? length : 1);
    H5Tset_strpad(t, H5T_STR_NULLPAD);
    H5Tset_cset(t, H5T_CSET_UTF8);
    return t;
}

hid_t makeXYZ() { return compound(24, {{"x", H5T_IEEE_F64LE}, {"y", H5T_IEEE_F64LE}, {"z", H5T_IEEE_F64LE}}, 8); }

hid_t makeIJK64() { return compound(24, {{"i", H5T_STD_U64LE}, {"j", H5T_STD_U64LE}, {"k", H5T_STD_U64LE}}, 8); }

hid_t makeUniform()
{
    hid_t xyz = makeXYZ();
    hid_t ijk = makeIJK64();
    hid_t t = H5Tcreate(H5T_COMPOUND, sizeof(UniformRecord));
    H5Tinsert(t, "origin", offsetof(UniformRecord, origin), xyz);
    H5Tinsert(t, "delta", offsetof(UniformRecord, delta), xyz);
    H5Tinsert(t, "extents", offsetof(UniformRecord, extents), ijk);
    // H5Tinsert copies the member types, so they can be closed while the compound lives on.
    H5Tclose(xyz);
    H5Tclose(ijk);
    return t;
}

// The names are written to files and looked up again when reading, so they are part of the format.
// The order matters too: isNumber() takes the first eight entries as the numbers, and a new number
// type has to go among them with that count raised.
const std::vector<Format>& formats()
{
    static const std::vector<Format> all = {
        {"double", &typeid(double), sizeof(double), Kind::Plain, [] { return H5Tcopy(H5T_IEEE_F64LE); }},
        {"float", &typeid(float), sizeof(float), Kind::Plain, [] { return H5Tcopy(H5T_IEEE_F32LE); }},
        {"long double", &typeid(long double), sizeof(long double), Kind::Plain,
         [] { return H5Tcopy(H5T_NATIVE_LDOUBLE); }},
        {"int", &typeid(int), sizeof(int), Kind::Plain, [] { return H5Tcopy(H5T_STD_I32LE); }},
        {"uint8", &typeid(unsigned char), 1, Kind::Plain, [] { return H5Tcopy(H5T_STD_U8LE); }},
        {"uint16", &typeid(unsigned short), 2, Kind::Plain, [] { return H5Tcopy(H5T_STD_U16LE); }},
        {"uint32", &typeid(unsigned int), 4, Kind::Plain, [] { return H5Tcopy(H5T_STD_U32LE); }},
        {"uint64", &typeid(unsigned long long), 8, Kind::Plain, [] { return H5Tcopy(H5T_STD_U64LE); }},
        {"point", &typeid(Eagle::PhysicalSpace::point), 24, Kind::Plain, makeXYZ},
        {"vector", &typeid(Eagle::PhysicalSpace::vector), 24, Kind::Plain, makeXYZ},
        {"rgb", &typeid(Eagle::rgb8_t), 3, Kind::Plain,
         [] { return compound(3, {{"r", H5T_STD_U8LE}, {"g", H5T_STD_U8LE}, {"b", H5T_STD_U8LE}}, 1); }},
        {"MultiIndex3", &typeid(Fiber::MultiIndex<3>), 24, Kind::Plain, makeIJK64},
        {"edge", &typeid(Fiber::EdgeCell), 8, Kind::Plain,
         [] { return compound(8, {{"i", H5T_STD_U32LE}, {"j", H5T_STD_U32LE}}, 4); }},
        {"triangle", &typeid(Fiber::TriangleCell), 12, Kind::Plain,
         [] { return compound(12, {{"i", H5T_STD_U32LE}, {"j", H5T_STD_U32LE}, {"k", H5T_STD_U32LE}}, 4); }},
        // Rows of [count, index, index, ...], one row per list, padded to the longest.
        {"IndexList", &typeid(std::vector<unsigned int>), sizeof(std::vector<unsigned int>), Kind::IndexList,
         [] { return H5Tcopy(H5T_STD_U32LE); }},
        // Fragment names as text of the longest name's length; not a committed type.
        {"FragmentRef", &typeid(FragmentIDRef), sizeof(FragmentIDRef), Kind::FragmentRef, [] { return textType(1); }},
        {"UniformCartesian", &typeid(void), sizeof(UniformRecord), Kind::Uniform, makeUniform},
    };
    return all;
}

// Plain arrays go to and from HDF5 as raw memory, so padding or another size in these types would
// shift each element after the first. A platform where a size differs stops at compile time.
static_assert(sizeof(Eagle::PhysicalSpace::point) == 24 && sizeof(Eagle::PhysicalSpace::vector) == 24, "xyz");
static_assert(sizeof(Eagle::rgb8_t) == 3, "rgb");
static_assert(sizeof(Fiber::MultiIndex<3>) == 24, "three indices");
static_assert(sizeof(long double) == 16, "long double of 16 bytes");

const Format* formatOf(const std::type_info& type)
{
    // The raster entry is passed over: it has no element type of its own, only the placeholder
    // void, and is reached by name through uniformFormat().
    for (const auto& f : formats())
        if (*f.type == type && f.kind != Kind::Uniform)
            return &f;
    return nullptr;
}

const Format* formatNamed(const std::string& name)
{
    for (const auto& f : formats())
        if (name == f.name)
            return &f;
    return nullptr;
}

const Format& uniformFormat() { return *formatNamed("UniformCartesian"); }

// Numbers are stored with HDF5's predefined types; everything else with the file's committed types.
bool isNumber(const Format& f)
{
    // Works by position in the table, so `f` has to be a reference to an entry of formats() and
    // not to a copy.
    return f.kind == Kind::Plain && &f - formats().data() < 8;
}

std::string typeName(const std::type_info& t)
{
    // The demangled text is allocated with malloc and freed here. If demangling fails, the raw
    // type name serves in the message.
    int status = 0;
    char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && d ? d : t.name();
    std::free(d);
    return name;
}

// Numbers stored as plain HDF5 attributes are recognised by class, size and sign.
const Format* scalarFormatOf(hid_t type)
{
    const H5T_class_t c = H5Tget_class(type);
    const std::size_t size = H5Tget_size(type);
    // A floating-point type has to equal one of the three stored forms exactly; another byte order
    // or width gives null, and the caller leaves the attribute out.
    if (c == H5T_FLOAT) {
        if (H5Tequal(type, H5T_IEEE_F64LE) > 0)
            return formatNamed("double");
        if (H5Tequal(type, H5T_IEEE_F32LE) > 0)
            return formatNamed("float");
        if (H5Tequal(type, H5T_NATIVE_LDOUBLE) > 0)
            return formatNamed("long double");
        return nullptr;
    }
    if (c != H5T_INTEGER || H5Tget_order(type) != H5T_ORDER_LE)
        return nullptr;
    const bool isSigned = H5Tget_sign(type) == H5T_SGN_2;
    // The table has one signed integer, of 4 bytes, so signed integers of other sizes are not
    // recognised.
    if (isSigned)
        return size == 4 ? formatNamed("int") : nullptr;
    switch (size) {
    case 1:
        return formatNamed("uint8");
    case 2:
        return formatNamed("uint16");
    case 4:
        return formatNamed("uint32");
    case 8:
        return formatNamed("uint64");
    default:
        return nullptr;
    }
}

// ------------------------------------------------------------------------------------------------
// Link names: any text is a name, so '%', '/', '#' and control characters are written as %XX, a
// leading '.' too; the empty name is "%".

std::string encodeName(const std::string& s)
{
    // The empty name needs a form of its own because a link must have a name. It cannot be
    // mistaken for a real percent sign, which is written as %25.
    if (s.empty())
        return "%";
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // A '/' would otherwise be taken by HDF5 as a path separator, and a '.' alone as the group
        // itself. So "a/b" becomes "a%2Fb" and ".x" becomes "%2Ex", while the dot in "a.x" stays.
        if (c == '%' || c == '/' || c == '#' || c < 0x20 || c == 0x7f || (i == 0 && c == '.')) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string decodeName(const std::string& s)
{
    // Undoes encodeName(), and also accepts lower-case digits. A percent sign without two
    // hexadecimal digits after it is an error, apart from the lone one that means the empty name.
    if (s == "%")
        return std::string();
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        auto digit = [&](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            return -1;
        };
        // For "%2F" the digits are 2 and 15, giving 2 * 16 + 15 = 47, the slash. A missing digit
        // at the end of the text counts as -1, so the name is refused and not read past its end.
        const int hi = i + 1 < s.size() ? digit(s[i + 1]) : -1;
        const int lo = i + 2 < s.size() ? digit(s[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            throw Error("malformed name \"" + s + "\"");
        out += char(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Slice groups are named by their time, in the shortest form that reads back exactly.
std::string sliceName(double time)
{
    char buf[64];
    // Tries 15, 16 and 17 significant digits, and 17 are enough for any finite double. 0.1 stays
    // "T=0.1", while 0.1 + 0.2 needs all 17 and becomes "T=0.30000000000000004". The reader takes
    // the time from the Time attribute and does not parse this name.
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "T=%.*g", precision, time);
        if (std::strtod(buf + 2, nullptr) == time)
            break;
    }
    return buf;
}

// ------------------------------------------------------------------------------------------------
// Small readers and writers of attributes.

void writeStringAttribute(hid_t object, const char* name, const std::string& value)
{
    Id type(H5Tcopy(H5T_C_S1), "string type");
    // Empty text is stored as one zero byte, since HDF5 has no text of size zero;
    // readStringAttribute() stops at that byte and returns empty text again.
    checkStatus(H5Tset_size(type, value.empty() ? 1 : value.size()), "string size");
    checkStatus(H5Tset_strpad(type, H5T_STR_NULLTERM), "string padding");
    checkStatus(H5Tset_cset(type, H5T_CSET_UTF8), "string character set");
    Id space(H5Screate(H5S_SCALAR), "scalar space");
    Id attribute(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT), name);
    std::string padded = value;
    padded.resize(value.empty() ? 1 : value.size(), '\0');
    checkStatus(H5Awrite(attribute, type, padded.data()), name);
}

// `memType` must describe T, because HDF5 reads the value straight from its memory. HDF5 converts
// it to `fileType` where the two differ.
template <class T> void writeNumberAttribute(hid_t object, const char* name, hid_t fileType, hid_t memType, T value)
{
    Id space(H5Screate(H5S_SCALAR), "scalar space");
    Id attribute(H5Acreate2(object, name, fileType, space, H5P_DEFAULT, H5P_DEFAULT), name);
    checkStatus(H5Awrite(attribute, memType, &value), name);
}

bool hasAttribute(hid_t object, const char* name)
{
    // H5Aexists has three outcomes, and a failure must not pass for an absent attribute.
    const htri_t e = H5Aexists(object, name);
    if (e < 0)
        hdf5::fail(std::string("attribute ") + name);
    return e > 0;
}

// One element (scalar, or a simple space of one element).
void requireOneElement(hid_t attribute, const char* name)
{
    Id space(H5Aget_space(attribute), name);
    // H5Aread fills as many elements as the attribute has, so a longer one would overrun the
    // single value its readers provide.
    const hssize_t n = H5Sget_simple_extent_npoints(space);
    if (n != 1)
        throw Error(std::string("attribute ") + name + " is not a single value");
}

std::string readStringAttribute(hid_t object, const char* name)
{
    Id attribute(H5Aopen(object, name, H5P_DEFAULT), name);
    requireOneElement(attribute, name);
    Id type(H5Aget_type(attribute), name);
    if (H5Tget_class(type) != H5T_STRING)
        throw Error(std::string("attribute ") + name + " is not text");
    if (H5Tis_variable_str(type) > 0) // ours are never variable-length (see textType)
        throw Error(std::string("attribute ") + name + " is text of another kind");
    const std::size_t size = H5Tget_size(type);
    // The size comes from the file and decides how much is allocated, so it is limited to 1 MiB
    // before the buffer is made.
    if (size == 0 || size > (1u << 20))
        throw Error(std::string("attribute ") + name + " has an unreasonable size");
    std::string buf(size, '\0');
    Id mem(H5Tcopy(H5T_C_S1), "string type");
    H5Tset_size(mem, size);
    H5Tset_cset(mem, H5Tget_cset(type));
    checkStatus(H5Aread(attribute, mem, buf.data()), name);
    // Ends at the first zero byte, which drops the padding.
    return std::string(buf.c_str());
}

// Any integer or floating-point attribute is accepted and converted by HDF5 to T, so the stored
// width need not match. `memType` has to describe T.
template <class T> T readNumberAttribute(hid_t object, const char* name, hid_t memType)
{
    Id attribute(H5Aopen(object, name, H5P_DEFAULT), name);
    requireOneElement(attribute, name);
    Id type(H5Aget_type(attribute), name);
    const H5T_class_t c = H5Tget_class(type);
    if (c != H5T_INTEGER && c != H5T_FLOAT)
        throw Error(std::string("attribute ") + name + " is not a number");
    T value{};
    checkStatus(H5Aread(attribute, memType, &value), name);
    return value;
}

int readIntAttribute(hid_t object, const char* name) { return readNumberAttribute<int>(object, name, H5T_NATIVE_INT); }

// ------------------------------------------------------------------------------------------------
// Links of a group in the order they were made (by name in files that do not track the order).

struct LinkEntry {
    std::string name;
    H5L_type_t type;
};

std::vector<LinkEntry> links(hid_t group)
{
    std::vector<LinkEntry> out;
    // HDF5 calls this once per link; returning 0 asks for the next one.
    auto collect = [](hid_t, const char* name, const H5L_info_t* info, void* data) -> herr_t {
        static_cast<std::vector<LinkEntry>*>(data)->push_back(LinkEntry{name, info->type});
        return 0;
    };
    hsize_t index = 0;
    // A group that does not track creation order makes this call fail. The error is then cleared,
    // whatever was collected is dropped so that no link appears twice, and the links are taken by
    // name.
    if (H5Literate(group, H5_INDEX_CRT_ORDER, H5_ITER_INC, &index, collect, &out) < 0) {
        H5Eclear2(H5E_DEFAULT);
        out.clear();
        index = 0;
        checkStatus(H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, &index, collect, &out), "links of a group");
    }
    return out;
}

// Resolves the name to the object behind it, so a link that leads nowhere is an error here.
// Callers check the link type first to keep soft and external links out.
H5O_type_t objectType(hid_t group, const std::string& name)
{
    H5O_info_t info;
    checkStatus(H5Oget_info_by_name2(group, name.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT), name.c_str());
    return info.type;
}

std::string parentDirectory(const std::string& path)
{
    // "/d/a.f5" gives "/d", "/a.f5" gives "/", and a bare "a.f5" gives ".".
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinPath(const std::string& dir, const std::string& file)
{
    // An absolute name stands for itself and ignores the directory. The root needs its own case
    // below, or "/" and "a" would join to "//a".
    if (file.empty() || file[0] == '/')
        return file;
    return dir == "/" ? "/" + file : dir + "/" + file;
}

// ------------------------------------------------------------------------------------------------
// Open files read by lazy creators; closed when the last creator over them goes.

struct FileHandle {
    // Also the key under which Reader keeps an external file, so it must stay the path given to
    // openFile().
    std::string path;
    hid_t id = -1;
    std::map<haddr_t, const Format*> types; // committed element types by address

    ~FileHandle()
    {
        if (id >= 0) {
            // The last owner may be a lazy creator that goes on any thread, so the lock is taken
            // here. Handles also end inside read() and write(), which hold the lock already, so it
            // has to allow nesting on one thread.
            hdf5::Lock lock;
            H5Fclose(id);
        }
    }
};

std::shared_ptr<FileHandle> openFile(const std::string& path, bool fieldStore = false)
{
    {
        // Opened once by ordinary means only to get the system's reason, such as a missing file,
        // into the message.
        std::ifstream probe(path, std::ios::binary);
        if (!probe)
            throw Error("cannot open " + path + ": " + std::strerror(errno));
    }
    const htri_t isHdf5 = H5Fis_hdf5(path.c_str());
    // Covers both "not HDF5" and a failed test. The error HDF5 recorded is cleared, since it is
    // reported in our own words.
    if (isHdf5 <= 0) {
        H5Eclear2(H5E_DEFAULT);
        throw Error(path + " is not a bundle file (not an HDF5 file)");
    }
    auto handle = std::make_shared<FileHandle>();
    handle->path = path;
    Id fapl(H5Pcreate(H5P_FILE_ACCESS), "file access properties");
    // With this degree, closing the file closes objects in it that are still open, so a forgotten
    // identifier cannot keep the file open.
    checkStatus(H5Pset_fclose_degree(fapl, H5F_CLOSE_STRONG), "file close degree");
    handle->id = H5Fopen(path.c_str(), H5F_ACC_RDONLY, fapl);
    if (handle->id < 0)
        hdf5::fail("cannot read " + path + " (damaged or truncated)");

    // Bundle files and field stores have the same inner layout but different names, so neither is
    // taken for the other.
    const char* expected = fieldStore ? FieldStoreName : FormatName;
    if (!hasAttribute(handle->id, "Format") || readStringAttribute(handle->id, "Format") != expected)
        throw Error(path + (fieldStore ? " is not a field store" : " is not a bundle file") +
                    " (an HDF5 file of another layout)");
    if (!hasAttribute(handle->id, "Version"))
        throw Error(path + " is not a bundle file (no format version)");
    const unsigned version = readNumberAttribute<unsigned>(handle->id, "Version", H5T_NATIVE_UINT);
    if (version == 0 || version > FormatVersion)
        throw Error(path + " has bundle format version " + std::to_string(version) + ", which this program cannot read");

    // The element types the file names, each checked against the layout we know by that name.
    if (H5Lexists(handle->id, TypesGroup, H5P_DEFAULT) > 0) {
        Id types(H5Gopen2(handle->id, TypesGroup, H5P_DEFAULT), "element types");
        for (const auto& link : links(types)) {
            // Only hard links with names from the format table are accepted, so a file with an
            // element type unknown here is refused as a whole and not read in part.
            const Format* f = link.type == H5L_TYPE_HARD ? formatNamed(link.name) : nullptr;
            if (!f || objectType(types, link.name) != H5O_TYPE_NAMED_DATATYPE)
                throw Error(path + ": unknown element type \"" + link.name + "\"");
            Id committed(H5Topen2(types, link.name.c_str(), H5P_DEFAULT), link.name.c_str());
            Id expected(f->make(), "element type");
            // A known name is not enough: arrays are read as raw memory, so the stored layout must
            // equal the one make() builds today.
            if (H5Tequal(committed, expected) <= 0)
                throw Error(path + ": element type \"" + link.name + "\" has another layout");
            H5O_info_t info;
            checkStatus(H5Oget_info2(committed, &info, H5O_INFO_BASIC), link.name.c_str());
            // The address identifies a committed type within its file, and a dataset of that type
            // reports the same one. committedFormat() relies on this, so the map serves this file
            // alone.
            handle->types[info.addr] = f;
        }
    }
    return handle;
}

// The element format of a dataset or attribute type: a committed type of the file's Types group.
const Format* committedFormat(const FileHandle& file, hid_t type)
{
    // Text is not committed, because its length differs from dataset to dataset; any text of fixed
    // length counts as fragment names.
    if (H5Tget_class(type) == H5T_STRING)
        return H5Tis_variable_str(type) > 0 ? nullptr : formatNamed("FragmentRef");
    if (H5Tcommitted(type) <= 0)
        return nullptr;
    H5O_info_t info;
    checkStatus(H5Oget_info2(type, &info, H5O_INFO_BASIC), "element type");
    auto it = file.types.find(info.addr);
    return it == file.types.end() ? nullptr : it->second;
}

std::string attributeName(hid_t attribute)
{
    // The first call only asks for the length, which leaves out the terminating zero. The buffer
    // has one byte more for it, and the name is cut back afterwards.
    const ssize_t length = H5Aget_name(attribute, 0, nullptr);
    if (length < 0)
        hdf5::fail("attribute name");
    std::string name(std::size_t(length) + 1, '\0');
    H5Aget_name(attribute, name.size(), name.data());
    name.resize(std::size_t(length));
    return name;
}

// The element format of an attribute a fragment may carry; null for any other kind.
const Format* attributeFormat(const FileHandle& file, hid_t attribute)
{
    Id type(H5Aget_type(attribute), "attribute type");
    // Committed types are tried first, then HDF5's own numbers. Text comes out as fragment
    // references, which are not Plain, so the result for it is null.
    const Format* f = committedFormat(file, type);
    if (!f)
        f = scalarFormatOf(type);
    return f && f->kind == Kind::Plain ? f : nullptr;
}

// ------------------------------------------------------------------------------------------------
// Reading arrays.

bool productFits(const std::vector<uint64_t>& extents, uint64_t elementSize, uint64_t& n)
{
    // Sets `n` to the number of elements and returns false when the count overflows or the bytes
    // reach 2^62. Extents {4, 3} of 8 bytes give n = 12 and 96 bytes. With no extents n is 1.
    // After a false result `n` must not be used.
    n = 1;
    for (uint64_t e : extents)
        if (__builtin_mul_overflow(n, e, &n))
            return false;
    uint64_t bytes;
    return !__builtin_mul_overflow(n, elementSize, &bytes) && bytes < (uint64_t(1) << 62);
}

DynamicSize dynamicSize(const std::vector<uint64_t>& extents)
{
    // Extents keep their order, first index fastest. The turn to HDF5's order, slowest first, is
    // made where dimensions are read or written.
    auto* e = new uint64_t[extents.size() ? extents.size() : 1];
    for (std::size_t k = 0; k < extents.size(); ++k)
        e[k] = extents[k];
    return DynamicSize(int32_t(extents.size()), e);
}

// The names of a fragment-reference dataset, in element order.
std::vector<std::string> readNames(hid_t dataset, uint64_t n)
{
    Id type(H5Dget_type(dataset), "text type");
    // Each name takes this many bytes in the dataset, whatever its own length.
    const std::size_t length = H5Tget_size(type);
    uint64_t bytes;
    // The size of the buffer comes from the file, so overflow and more than 2^40 bytes are refused
    // before it is allocated.
    if (H5Tget_class(type) != H5T_STRING || H5Tis_variable_str(type) > 0 || length == 0 ||
        __builtin_mul_overflow(n, uint64_t(length), &bytes) || bytes > (uint64_t(1) << 40))
        throw Error("fragment names of an unexpected kind");
    Id mem(H5Tcopy(type), "text type");
    std::vector<char> buf(std::size_t(bytes) + 1, '\0');
    std::vector<std::string> names(n);
    if (n) {
        checkStatus(H5Dread(dataset, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf.data()), "reading fragment names");
        for (uint64_t i = 0; i < n; ++i) {
            const char* p = buf.data() + i * length;
            // A name as long as the type has no zero byte after it, so the search for its end
            // stops at `length` and does not run into the next name.
            names[i].assign(p, strnlen(p, length));
        }
    }
    return names;
}

MemBase::ArrayRef newArray(const Format& f, const std::vector<uint64_t>& extents)
{
    // The array comes from the allocator a loaded module registered for the type, so whether a
    // file's data can be read depends on the modules present. Never returns null: a missing
    // allocator or rank is an error that names the type.
    MemBase::ArrayRef a = createRegisteredArray(*f.type, dynamicSize(extents));
    if (!a)
        throw Error("no module of this process stores arrays of " + typeName(*f.type) + " (element type \"" +
                    std::string(f.name) + "\") of rank " + std::to_string(extents.size()));
    return a;
}

void fillReferences(MemBase& array, const std::vector<std::string>& names, FragmentIDCollection& ids)
{
    // The array must hold elements of FragmentIDRef and at least as many as there are names.
    auto* refs = static_cast<FragmentIDRef*>(array.getPtr());
    if (!refs && !names.empty())
        throw Error("array without storage");
    // An empty name stands for a null reference. Any other name is looked up in `ids`, which makes
    // the identifier if it is new.
    for (std::size_t i = 0; i < names.size(); ++i)
        refs[i] = names[i].empty() ? FragmentIDRef() : ids.getFragmentID(names[i]);
}

MemBase::ArrayRef readArray(hid_t file, const std::string& path, const Format& f, const std::vector<uint64_t>& extents,
                            FragmentIDCollection* ids)
{
    // Reads the whole dataset in one go, so `extents` must be the dataset's own, without the row
    // dimension of index lists. Plain elements land directly in the array; text and index lists
    // pass through a buffer and are turned into C++ objects.
    Id dataset(H5Dopen2(file, path.c_str(), H5P_DEFAULT), path.c_str());
    uint64_t n = 0;
    if (!productFits(extents, f.size, n))
        throw Error(path + ": too large");
    MemBase::ArrayRef array = newArray(f, extents);
    // HDF5 writes the whole dataset to the array's storage, so an array smaller than the count
    // computed here would be overrun.
    if (array->nElements() != n)
        throw Error(path + ": the allocated array has another size");
    void* data = array->getPtr();
    if (n && !data)
        throw Error(path + ": array without storage");
    switch (f.kind) {
    case Kind::Plain:
        if (n) {
            Id mem(f.make(), "element type");
            checkStatus(H5Dread(dataset, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), path.c_str());
        }
        break;
    case Kind::FragmentRef: {
        FragmentIDCollectionRef own;
        // Without a collection from the caller the identifiers are made in one of their own, and
        // are then not the grid's. DatasetSource therefore has to be given its ids before it
        // loads.
        if (!ids) {
            own = FragmentIDCollectionRef(new FragmentIDCollection);
            ids = own.getPtrValue();
        }
        fillReferences(*array, readNames(dataset, n), *ids);
        break;
    }
    case Kind::IndexList: {
        Id space(H5Dget_space(dataset), path.c_str());
        hsize_t dims[5];
        const int rank = H5Sget_simple_extent_ndims(space);
        // The rank is checked before the dimensions are fetched, since `dims` has room for five:
        // up to four of the array and one for the row.
        if (rank != int(extents.size()) + 1 || rank > 5)
            throw Error(path + ": index lists of another shape");
        H5Sget_simple_extent_dims(space, dims, nullptr);
        const uint64_t width = dims[rank - 1];
        uint64_t words;
        // A row holds at least the count, so a width of 0 is malformed. The total is limited to
        // 2^38 words before the buffer is allocated.
        if (width == 0 || __builtin_mul_overflow(n, width, &words) || words > (uint64_t(1) << 38))
            throw Error(path + ": index lists of an unreasonable size");
        std::vector<unsigned int> rows(static_cast<std::size_t>(words));
        if (words) {
            Id mem(f.make(), "index type");
            checkStatus(H5Dread(dataset, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data()), path.c_str());
        }
        auto* lists = static_cast<std::vector<unsigned int>*>(data);
        for (uint64_t i = 0; i < n; ++i) {
            const unsigned int* row = rows.data() + i * width;
            // The first cell is the count itself, so a row of width 3 holds at most 2 indices. A
            // larger count would read on into the next row, and past the buffer in the last one.
            if (row[0] >= width)
                throw Error(path + ": an index list longer than its row");
            lists[i].assign(row + 1, row + 1 + row[0]);
        }
        break;
    }
    case Kind::Uniform:
        throw Error(path + ": not an array");
    }
    return array;
}

// Copies a dataset as it is stored (into a new dataset of the given committed type).
void copyDataset(hid_t fromFile, const std::string& path, const Format& format, hid_t parent, const std::string& name,
                 hid_t fileType)
{
    Id source(H5Dopen2(fromFile, path.c_str(), H5P_DEFAULT), path.c_str());
    Id space(H5Dget_space(source), path.c_str());
    // The creation properties go along, so the copy keeps the chunks and compression of the
    // original, whatever the settings of the current write are.
    Id dcpl(H5Dget_create_plist(source), path.c_str());
    Id stored(H5Dget_type(source), path.c_str());
    // Both the reading and the writing below use the stored type, so the bytes pass through
    // unconverted and no module has to know the element type.
    Id mem(H5Tcopy(stored), "element type");
    Id text;
    if (format.kind == Kind::FragmentRef) { // text keeps its own length, uncommitted
        text = Id(H5Tcopy(stored), "text type");
        fileType = text;
    }
    Id target(H5Dcreate2(parent, name.c_str(), fileType, space, H5P_DEFAULT, dcpl, H5P_DEFAULT), name.c_str());
    const hssize_t n = H5Sget_simple_extent_npoints(space);
    if (n < 0)
        hdf5::fail(path);
    // An empty dataset is complete once created; there is nothing to transfer.
    if (n == 0)
        return;
    std::vector<unsigned char> buf(std::size_t(n) * H5Tget_size(mem));
    checkStatus(H5Dread(source, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf.data()), path.c_str());
    checkStatus(H5Dwrite(target, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf.data()), name.c_str());
}

// ------------------------------------------------------------------------------------------------
// The lazy source of one fragment's data.

class DatasetSource : public ArraySource {
public:
    // Keeps the file open for as long as this source exists, which may be long after the reader is
    // gone.
    std::shared_ptr<FileHandle> file;
    std::string path;
    // Points into the static table of formats(), so it stays valid and is not owned.
    const Format* format = nullptr;
    std::vector<uint64_t> extents; // first index fastest
    // Filled while the file is read, so a raster can be made later without going back to the file.
    UniformRecord uniform{};
    FragmentIDCollectionRef ids; // for fragment references; set before the creator is used

    MemBase::ArrayRef load() const override
    {
        // Callers of a lazy source get null and a line on the console when reading fails, and no
        // exception. The lock is needed because loading can happen on any thread at any time.
        try {
            hdf5::Lock lock;
            if (format->kind == Kind::Uniform) {
                auto raster = UniformCartesianArray::create(
                    Eagle::PhysicalSpace::point(uniform.origin[0], uniform.origin[1], uniform.origin[2]),
                    Eagle::PhysicalSpace::vector(uniform.delta[0], uniform.delta[1], uniform.delta[2]),
                    uniform.extents);
                if (!raster)
                    throw Error("no module of this process stores points");
                return MemBase::ArrayRef(raster);
            }
            return readArray(file->id, path, *format, extents, ids.getPtrValue());
        } catch (const std::exception& e) {
            Kelbo::Console() << "Fiber::Bundle: cannot read " << file->path << ":" << path << ": " << e.what();
            return MemBase::ArrayRef();
        }
    }

    const FiberTypeBase* fiberType() const override
    {
        // The raster's table entry has the placeholder type void, so its points are named here
        // instead. Null when no loaded module registered the type.
        return findRegisteredType(format->kind == Kind::Uniform ? typeid(Eagle::PhysicalSpace::point) : *format->type);
    }

    bool size(DynamicSize& size) const override
    {
        // Known from the file's description, so asking for the size reads no data.
        size = format->kind == Kind::Uniform
                   ? DynamicSize{uniform.extents[0], uniform.extents[1], uniform.extents[2]}
                   : dynamicSize(extents);
        return true;
    }

    // Copies the stored data unchanged into a new dataset of another file.
    void copyTo(hid_t parent, const std::string& name, hid_t fileType) const
    {
        copyDataset(file->id, path, *format, parent, name, fileType);
    }
};

} // namespace

// ------------------------------------------------------------------------------------------------
// What a file holds.

struct FragmentDesc {
    std::string name;
    // Tells the data of a whole field from a fragment whose name is empty; `name` stays empty in
    // both cases.
    bool unfragmented = false;
    // Set for eager fragments too, since apply() takes format and extents from it.
    std::shared_ptr<DatasetSource> source;
    std::vector<std::pair<std::string, Kelbo::Attributes::chunk_ref_t>> attributes;
    MemBase::ArrayRef data;              // read now (eager loading), except fragment references
    std::vector<std::string> references; // eager fragment references, resolved when applied
    // Needed beside `references`, because a dataset with no elements leaves that list empty as
    // well.
    bool eagerReferences = false;
};

struct FieldDesc {
    std::string name;
    std::vector<FragmentDesc> fragments;
};

struct RepresentationDesc {
    // The kind of base and its name joined by a colon, such as "Chart:world" or "Skeleton:world",
    // as makeRepresentation() expects it.
    std::string baseKey;
    std::vector<FieldDesc> fields;
};

struct SkeletonDesc {
    SkeletonID id;
    // Zero means that the skeleton has no regular layout; the file then lacks the attribute.
    int layout = 0;
    std::vector<RepresentationDesc> representations;
};

struct ChartDesc {
    std::string name;
    int dimension = 3;
};

struct GridDesc {
    std::string name;
    // In stored order, which apply() keeps when it makes the identifiers.
    std::vector<std::string> fragmentIDs;
    std::vector<ChartDesc> charts;
    std::vector<SkeletonDesc> skeletons;
};

struct SliceDesc {
    double time = 0;
    std::vector<GridDesc> grids;
};

struct Contents {
    // Stands for a whole file that passed every check of the reader. Lazy fragments in it still
    // refer to the open file.
    std::vector<SliceDesc> slices;
};

namespace {

// ------------------------------------------------------------------------------------------------
// The reader.

class Reader {
public:
    // Opens and checks the file at once, so a reader that exists has a bundle file of a version it
    // can read.
    Reader(const std::string& file, bool lazy) : lazy_(lazy), main_(openFile(file)) {}

    std::shared_ptr<Contents> read()
    {
        auto contents = std::make_shared<Contents>();
        // Walks the file from slices through grids, skeletons, representations and fields down to
        // fragments. Anything unexpected on the way throws, which drops the descriptions gathered
        // so far.
        for (const auto& link : links(main_->id)) {
            if (link.name == TypesGroup)
                continue;
            if (link.type != H5L_TYPE_HARD || objectType(main_->id, link.name) != H5O_TYPE_GROUP)
                throw Error(where(*main_, "/" + link.name) + ": not a time slice");
            Id group(H5Gopen2(main_->id, link.name.c_str(), H5P_DEFAULT), link.name.c_str());
            if (!hasAttribute(group, "Time"))
                throw Error(where(*main_, "/" + link.name) + ": a time slice without time");
            SliceDesc slice;
            slice.time = readNumberAttribute<double>(group, "Time", H5T_NATIVE_DOUBLE);
            if (!std::isfinite(slice.time))
                throw Error(where(*main_, "/" + link.name) + ": time is not a finite number");
            // apply() looks slices up by time, so two of the same time would be merged into one
            // without notice.
            for (const auto& s : contents->slices)
                if (s.time == slice.time)
                    throw Error(where(*main_, "/" + link.name) + ": a second slice of the same time");
            for (const auto& g : links(group))
                slice.grids.push_back(readGrid(*main_, group, "/" + link.name, g));
            contents->slices.push_back(std::move(slice));
        }
        return contents;
    }

private:
    static std::string where(const FileHandle& f, const std::string& path) { return f.path + ":" + path; }

    GridDesc readGrid(FileHandle& f, hid_t slice, const std::string& slicePath, const LinkEntry& link)
    {
        const std::string path = slicePath + "/" + link.name;
        if (link.type != H5L_TYPE_HARD || objectType(slice, link.name) != H5O_TYPE_GROUP)
            throw Error(where(f, path) + ": not a grid");
        GridDesc grid;
        grid.name = decodeName(link.name);
        Id group(H5Gopen2(slice, link.name.c_str(), H5P_DEFAULT), path.c_str());
        for (const auto& l : links(group)) {
            const std::string p = path + "/" + l.name;
            if (l.name == FragmentIDsName) {
                Id ds(H5Dopen2(group, l.name.c_str(), H5P_DEFAULT), p.c_str());
                Id type(H5Dget_type(ds), p.c_str());
                // Compares table entries by address, which works because both come from formats().
                if (committedFormat(f, type) != formatNamed("FragmentRef"))
                    throw Error(where(f, p) + ": fragment identifiers are not text");
                Id space(H5Dget_space(ds), p.c_str());
                if (H5Sget_simple_extent_ndims(space) != 1)
                    throw Error(where(f, p) + ": fragment identifiers are not a list");
                grid.fragmentIDs = readNames(ds, uint64_t(H5Sget_simple_extent_npoints(space)));
            } else if (l.name == ChartsGroup) {
                Id charts(H5Gopen2(group, l.name.c_str(), H5P_DEFAULT), p.c_str());
                for (const auto& c : links(charts)) {
                    Id chart(H5Gopen2(charts, c.name.c_str(), H5P_DEFAULT), (p + "/" + c.name).c_str());
                    if (!hasAttribute(chart, "Type") || readStringAttribute(chart, "Type") != "Cartesian3D")
                        throw Error(where(f, p + "/" + c.name) + ": a chart of unknown type");
                    ChartDesc d;
                    d.name = decodeName(c.name);
                    // A chart without the attribute counts as three-dimensional.
                    d.dimension = hasAttribute(chart, "Dimension") ? readIntAttribute(chart, "Dimension") : 3;
                    grid.charts.push_back(d);
                }
            } else {
                grid.skeletons.push_back(readSkeleton(f, group, p, l));
            }
        }
        return grid;
    }

    SkeletonDesc readSkeleton(FileHandle& f, hid_t grid, const std::string& path, const LinkEntry& link)
    {
        if (link.type != H5L_TYPE_HARD || objectType(grid, link.name) != H5O_TYPE_GROUP)
            throw Error(where(f, path) + ": not a skeleton");
        Id group(H5Gopen2(grid, link.name.c_str(), H5P_DEFAULT), path.c_str());
        if (!hasAttribute(group, "Dimension") || !hasAttribute(group, "Depth"))
            throw Error(where(f, path) + ": not a skeleton");
        SkeletonDesc s;
        s.id = SkeletonID(readIntAttribute(group, "Dimension"), readIntAttribute(group, "Depth"));
        // The name is derived from the two numbers, so a mismatch shows that the group was altered
        // or is no skeleton at all.
        if (s.id.Name() != link.name)
            throw Error(where(f, path) + ": skeleton named unlike its dimension and depth");
        s.layout = hasAttribute(group, "FragmentLayout") ? readIntAttribute(group, "FragmentLayout") : 0;
        for (const auto& r : links(group)) {
            const std::string p = path + "/" + r.name;
            if (r.type != H5L_TYPE_HARD || objectType(group, r.name) != H5O_TYPE_GROUP)
                throw Error(where(f, p) + ": not a representation");
            Id rep(H5Gopen2(group, r.name.c_str(), H5P_DEFAULT), p.c_str());
            const std::string base = hasAttribute(rep, "Base") ? readStringAttribute(rep, "Base") : std::string();
            if (base != "Chart" && base != "Skeleton")
                throw Error(where(f, p) + ": a representation over an unknown base");
            RepresentationDesc d;
            // The group is named by the base alone and the Base attribute gives the kind, so both
            // are joined again here.
            d.baseKey = base + ":" + decodeName(r.name);
            for (const auto& fl : links(rep))
                d.fields.push_back(readField(f, rep, p, fl));
            s.representations.push_back(std::move(d));
        }
        return s;
    }

    FileHandle& externalFile(const std::string& name)
    {
        // External names are resolved against the directory of the bundle's file and not the
        // working directory, so a bundle and its stores can be moved together. Each store is
        // opened once, however many fields it holds.
        const std::string path = joinPath(parentDirectory(main_->path), name);
        auto it = externals_.find(path);
        if (it == externals_.end())
            it = externals_.emplace(path, openFile(path, true)).first;
        return *it->second;
    }

    FieldDesc readField(FileHandle& f, hid_t rep, const std::string& path, const LinkEntry& link)
    {
        const std::string p = path + "/" + link.name;
        FieldDesc field;
        field.name = decodeName(link.name);
        // A field kept in another file is followed by hand and not by HDF5, so that the other file
        // passes the checks of openFile() and its types are known for its own data.
        if (link.type == H5L_TYPE_EXTERNAL) {
            H5L_info_t info;
            checkStatus(H5Lget_info(rep, link.name.c_str(), &info, H5P_DEFAULT), p.c_str());
            // The extra byte ends the value with a zero even if the file lacks one. The two names
            // unpacked below point into this buffer, so it has to outlive their use.
            std::vector<char> value(info.u.val_size + 1, '\0');
            checkStatus(H5Lget_val(rep, link.name.c_str(), value.data(), info.u.val_size, H5P_DEFAULT), p.c_str());
            unsigned flags = 0;
            const char* fileName = nullptr;
            const char* objectPath = nullptr;
            checkStatus(H5Lunpack_elink_val(value.data(), info.u.val_size, &flags, &fileName, &objectPath), p.c_str());
            FileHandle& ext = externalFile(fileName);
            if (objectType(ext.id, objectPath) != H5O_TYPE_GROUP)
                throw Error(where(ext, objectPath) + ": not a field");
            Id group(H5Gopen2(ext.id, objectPath, H5P_DEFAULT), objectPath);
            // The handle itself is passed on, because the fragments share ownership of the store;
            // the key is the same one externalFile() used.
            readFragments(externals_.at(joinPath(parentDirectory(main_->path), fileName)), group, objectPath, field);
            return field;
        }
        if (link.type != H5L_TYPE_HARD || objectType(rep, link.name) != H5O_TYPE_GROUP)
            throw Error(where(f, p) + ": not a field");
        Id group(H5Gopen2(rep, link.name.c_str(), H5P_DEFAULT), p.c_str());
        readFragments(&f == main_.get() ? main_ : externals_.at(f.path), group, p, field);
        return field;
    }

    // Describes each dataset of the group as a fragment of `field`. The sources made here share
    // ownership of `f`, which must be the file that holds `group`, as paths are opened in it
    // later.
    void readFragments(const std::shared_ptr<FileHandle>& f, hid_t group, const std::string& path, FieldDesc& field)
    {
        for (const auto& l : links(group)) {
            const std::string p = path + "/" + l.name;
            if (l.type != H5L_TYPE_HARD || objectType(group, l.name) != H5O_TYPE_DATASET)
                throw Error(where(*f, p) + ": not fragment data");
            FragmentDesc d;
            d.unfragmented = l.name == UnfragmentedName;
            if (!d.unfragmented)
                d.name = decodeName(l.name);
            Id ds(H5Dopen2(group, l.name.c_str(), H5P_DEFAULT), p.c_str());
            Id type(H5Dget_type(ds), p.c_str());
            auto source = std::make_shared<DatasetSource>();
            source->file = f;
            source->path = p;
            source->format = committedFormat(*f, type);
            if (!source->format)
                throw Error(where(*f, p) + ": data of an unknown element type");
            Id space(H5Dget_space(ds), p.c_str());
            const int rank = H5Sget_simple_extent_ndims(space);
            if (source->format->kind == Kind::Uniform) {
                // The record below has room for exactly one raster, so a list of rasters must not
                // reach the read.
                if (H5Sget_simple_extent_type(space) != H5S_SCALAR)
                    throw Error(where(*f, p) + ": a raster that is not one record");
                Id mem(source->format->make(), "raster type");
                checkStatus(H5Dread(ds, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, &source->uniform), p.c_str());
            } else {
                // Index lists carry one more dimension: the row of each list.
                const int arrayRank = source->format->kind == Kind::IndexList ? rank - 1 : rank;
                // Ranks 1 to 4 are what the writer stores. Together with the row dimension of
                // index lists that fits the five places of `dims`.
                if (arrayRank < 1 || arrayRank > 4 || H5Sget_simple_extent_type(space) != H5S_SIMPLE)
                    throw Error(where(*f, p) + ": an array of rank " + std::to_string(arrayRank));
                hsize_t dims[5];
                H5Sget_simple_extent_dims(space, dims, nullptr);
                for (int k = 0; k < arrayRank; ++k)
                    source->extents.push_back(dims[arrayRank - 1 - k]);
                // HDF5 lists the slowest dimension first and the array layer the fastest, so the
                // order is turned around: dimensions {2, 3, 4} become extents {4, 3, 2}. For index
                // lists the row width, the last dimension, is left out.
                uint64_t n;
                if (!productFits(source->extents, source->format->size, n))
                    throw Error(where(*f, p) + ": too large");
            }
            readAttributes(*f, ds, p, d);
            if (!lazy_ && source->format->kind != Kind::Uniform) {
                // The grid's collection of identifiers does not exist yet while the file is read,
                // so only the names are taken now; apply() turns them into references.
                if (source->format->kind == Kind::FragmentRef) {
                    uint64_t n;
                    // Called again only for the element count; the same extents passed this check
                    // above.
                    productFits(source->extents, source->format->size, n);
                    d.references = readNames(ds, n);
                    d.eagerReferences = true;
                } else {
                    d.data = readArray(f->id, p, *source->format, source->extents, nullptr);
                }
            } else if (!lazy_) {
                // load() reports its failures on the console and returns null, so the refusal of
                // the file has to be raised here.
                d.data = source->load();
                if (!d.data)
                    throw Error(where(*f, p) + ": no module of this process stores points");
            }
            d.source = std::move(source);
            field.fragments.push_back(std::move(d));
        }
    }

    void readAttributes(FileHandle& f, hid_t object, const std::string& path, FragmentDesc& d)
    {
        // Unlike data of an unknown type, an attribute that cannot be understood does not refuse
        // the file: it is named on the console and left out.
        H5O_info_t info;
        checkStatus(H5Oget_info2(object, &info, H5O_INFO_NUM_ATTRS), path.c_str());
        for (hsize_t i = 0; i < info.num_attrs; ++i) {
            Id attribute(H5Aopen_by_idx(object, ".", H5_INDEX_NAME, H5_ITER_INC, i, H5P_DEFAULT, H5P_DEFAULT),
                         path.c_str());
            const std::string name = attributeName(attribute);
            const Format* fmt = attributeFormat(f, attribute);
            if (!fmt) {
                Kelbo::Console() << "Fiber::Bundle: " << where(f, path) << ": attribute \"" << name
                                 << "\" of an unknown type is left out";
                continue;
            }
            Id space(H5Aget_space(attribute), name.c_str());
            const hssize_t n = H5Sget_simple_extent_npoints(space);
            if (n < 0)
                hdf5::fail(path);
            Kelbo::Attributes::chunk_ref_t chunk = newChunk(*fmt, uint64_t(n));
            if (!chunk) {
                Kelbo::Console() << "Fiber::Bundle: " << where(f, path) << ": attribute \"" << name
                                 << "\" has an element type no module of this process stores; it is left out";
                continue;
            }
            // An empty list still becomes an attribute, with a chunk of no elements.
            if (n) {
                Id mem(fmt->make(), "attribute type");
                checkStatus(H5Aread(attribute, mem, chunk->data_ptr()), name.c_str());
            }
            d.attributes.emplace_back(name, chunk);
        }
    }

    static Kelbo::Attributes::chunk_ref_t newChunk(const Format& f, uint64_t n)
    {
        using Ref = Kelbo::Attributes::chunk_ref_t;
        const std::type_info& t = *f.type;
        // The argument only carries the element type into the lambda; its value is not used.
        auto make = [n](auto tag) {
            using T = decltype(tag);
            return Ref(new Kelbo::Chunk<T>(n, false));
        };
        if (t == typeid(double))
            return make(double{});
        if (t == typeid(float))
            return make(float{});
        if (t == typeid(long double))
            return make((long double){});
        if (t == typeid(int))
            return make(int{});
        if (t == typeid(unsigned char))
            return make((unsigned char){});
        if (t == typeid(unsigned short))
            return make((unsigned short){});
        if (t == typeid(unsigned int))
            return make((unsigned int){});
        if (t == typeid(unsigned long long))
            return make((unsigned long long){});
        // Types that are not plain numbers, such as points or colours, get their chunk from the
        // descriptor a module registered. Null when there is none, and the caller then leaves the
        // attribute out.
        const FiberTypeBase* type = findRegisteredType(t);
        return type ? type->newChunk(n) : Ref();
    }

    bool lazy_;
    std::shared_ptr<FileHandle> main_;
    // Keyed by the full path, as externalFile() builds it.
    std::map<std::string, std::shared_ptr<FileHandle>> externals_;
};

} // namespace

std::shared_ptr<Contents> read(const std::string& file, bool lazy)
{
    // Taken before the reader is made, so the files it opened and no longer needs are also closed
    // under the lock.
    hdf5::Lock lock;
    Reader reader(file, lazy);
    return reader.read();
}

// ------------------------------------------------------------------------------------------------

void apply(const Contents& contents, Bundle& bundle)
{
    // Adds to what the bundle has: slices and grids of the same time and name are filled further,
    // others are made. Data read eagerly become creators that hold an array, the rest become
    // creators that load from the file.
    for (const auto& s : contents.slices) {
        SliceRef slice = bundle[s.time];
        for (const auto& g : s.grids) {
            Grid::Ref grid = (*slice)(g.name);
            const bool fresh = !grid;
            if (fresh)
                grid = Grid::Ref(new Grid(g.name));
            FragmentIDCollection& ids = *grid->getFragmentIDCollection();
            // A new collection numbers names in order of first use, so asking for them in stored
            // order, before any fragment does, restores that numbering. In a grid that exists
            // already, known names keep their numbers.
            for (const auto& name : g.fragmentIDs)
                ids.getFragmentID(name);
            for (const auto& c : g.charts)
                grid->makeChart(typeid(CartesianChart3D), c.name, c.dimension);
            for (const auto& sk : g.skeletons) {
                SkeletonRef skeleton = grid->makeSkeleton(sk.id);
                if (sk.layout)
                    skeleton->setRegularLayoutRank(sk.layout);
                for (const auto& r : sk.representations) {
                    RepresentationRef rep = skeleton->makeRepresentation(r.baseKey);
                    for (const auto& fd : r.fields) {
                        Field::Ref field = static_cast<const Field::Ref&>((*rep)[fd.name]);
                        for (const auto& fr : fd.fragments) {
                            // Only now is the grid known whose identifiers the stored names mean.
                            // Without this, lazily read references would be resolved in a
                            // collection of their own and match no fragment of the grid.
                            fr.source->ids = grid->getFragmentIDCollection();
                            MemBase::ArrayRef data = fr.data;
                            if (fr.eagerReferences) {
                                // The names were read with the file; the array of references is
                                // made here, in the grid's collection.
                                data = newArray(*fr.source->format, fr.source->extents);
                                fillReferences(*data, fr.references, ids);
                            }
                            CreatorRef creator(data ? new ArrayCreator(data)
                                                    : new ArrayCreator(std::shared_ptr<const ArraySource>(fr.source)));
                            // Attributes are attached before the creator is put into the field.
                            for (const auto& a : fr.attributes)
                                creator->setAttribute(a.first, a.second);
                            creator->markSaved();
                            field->setCreator(fr.unfragmented ? FragmentIDRef() : ids.getFragmentID(fr.name), creator);
                        }
                    }
                }
            }
            if (fresh)
                slice->setGrid(g.name, grid);
        }
    }
}

// ------------------------------------------------------------------------------------------------
// The writer.

namespace {

int currentUmask()
{
    // The system call can only report the mask by setting a new one, which would affect files
    // other threads create meanwhile. The kernel's status text shows it without that; where it
    // cannot be read, the common 022 is assumed.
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
    // Not empty as long as the temporary file is this object's to delete.
    std::string temp;
    Id file;
    // A field store that exists already keeps the fields this write does not replace.
    std::shared_ptr<FileHandle> previous;
    // Absolute paths such as "/a/b/v". keepPrevious() compares them with paths it builds itself,
    // so both need the same form.
    std::set<std::string> writtenFields;
    // The identifiers here are borrowed: once typeIds is cleared they are dead, so both are
    // emptied together.
    std::map<std::string, hid_t> types; // committed types, owned by typeIds
    std::vector<Id> typeIds;

    ~Target()
    {
        // Types first, then their file, then the file's name on disk. A write that ends in an
        // exception thus leaves no temporary file behind and the target as it was.
        typeIds.clear();
        file.reset();
        if (!temp.empty())
            ::unlink(temp.c_str());
    }
};

std::string errnoText() { return std::strerror(errno); }

void createTarget(Target& t, const std::string& path, bool fieldStore = false)
{
    // Prepares `t` to be filled under a temporary name; nothing at `path` changes until finish().
    // A failure after the temporary file is made leaves it to the destructor of Target.
    t.path = path;
    const std::string dir = parentDirectory(path);
    const auto slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty())
        throw Error("cannot write " + path + ": not a file name");
    // In the directory of the target, because a rename replaces a file in one step only within one
    // file system. "out.f5" gives ".out.f5.tmp-" and six characters that mkstemp chooses.
    std::string temp = joinPath(dir, "." + base + ".tmp-XXXXXX");
    std::vector<char> buf(temp.begin(), temp.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0)
        throw Error("cannot write " + path + ": " + errnoText());
    t.temp = buf.data();
    // The new file gets the mode the target has, or that of a newly made file.
    struct stat st;
    // mkstemp makes files that only their owner can read, so the mode is set explicitly. With a
    // mask of 022 a new file gets 0666 without 022, that is 0644.
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(0666 & ~currentUmask());
    ::fchmod(fd, mode);
    ::close(fd);

    Id fcpl(H5Pcreate(H5P_FILE_CREATE), "file creation properties");
    // Applies to the root group, which is made with the file; orderedGroupProperties() does the
    // same for all other groups.
    checkStatus(H5Pset_link_creation_order(fcpl, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED), "link order");
    Id fapl(H5Pcreate(H5P_FILE_ACCESS), "file access properties");
    checkStatus(H5Pset_fclose_degree(fapl, H5F_CLOSE_STRONG), "file close degree");
    // The 1.8 file format checksums its metadata, so a damaged file is refused when it is read
    // instead of being taken apart.
    checkStatus(H5Pset_libver_bounds(fapl, H5F_LIBVER_V18, H5F_LIBVER_LATEST), "file format");
    // Takes over the empty file mkstemp made, by name; truncating it keeps the mode set above.
    t.file = Id(H5Fcreate(t.temp.c_str(), H5F_ACC_TRUNC, fcpl, fapl));
    if (!t.file.valid())
        hdf5::fail("cannot write " + path);
    writeStringAttribute(t.file, "Format", fieldStore ? FieldStoreName : FormatName);
    writeNumberAttribute<uint32_t>(t.file, "Version", H5T_STD_U32LE, H5T_NATIVE_UINT32, FormatVersion);
}

Id orderedGroupProperties()
{
    // links() reads in order of creation, so without tracking, charts, fields and fragments would
    // come back sorted by name.
    Id gcpl(H5Pcreate(H5P_GROUP_CREATE), "group creation properties");
    checkStatus(H5Pset_link_creation_order(gcpl, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED), "link order");
    return gcpl;
}

Id createGroup(hid_t parent, const std::string& name, bool intermediate = false)
{
    // Throws if the group exists already, so two objects written to the same name do not mix.
    // `intermediate` also makes the missing groups along a path such as "a/b/v".
    Id gcpl = orderedGroupProperties();
    Id lcpl(H5Pcreate(H5P_LINK_CREATE), "link creation properties");
    if (intermediate)
        checkStatus(H5Pset_create_intermediate_group(lcpl, 1), "intermediate groups");
    checkStatus(H5Pset_char_encoding(lcpl, H5T_CSET_UTF8), "link encoding");
    hid_t g = H5Gcreate2(parent, name.c_str(), lcpl, gcpl, H5P_DEFAULT);
    if (g < 0)
        hdf5::fail("cannot make group " + name);
    return Id(g);
}

hid_t committedType(Target& t, const Format& f)
{
    // Each type is committed once per file, on first use, and the Types group likewise, so a file
    // has only the types it needs. The identifier returned stays owned by `t`, and callers must
    // not close it.
    auto it = t.types.find(f.name);
    if (it != t.types.end())
        return it->second;
    Id group;
    if (H5Lexists(t.file, TypesGroup, H5P_DEFAULT) > 0)
        group = Id(H5Gopen2(t.file, TypesGroup, H5P_DEFAULT), TypesGroup);
    else
        group = createGroup(t.file, TypesGroup);
    Id type(f.make(), f.name);
    // From here on the identifier stands for the committed type, so datasets made with it refer to
    // the shared type and committedFormat() can recognise them.
    checkStatus(H5Tcommit2(group, f.name, type, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), f.name);
    const hid_t id = type.get();
    t.typeIds.push_back(std::move(type));
    t.types.emplace(f.name, id);
    return id;
}

std::string relativeTo(const std::string& dir, const std::string& path)
{
    if (dir.empty() || path.empty() || path[0] != '/')
        return path;
    // With directory "/d", "/d/e/s.f5" becomes "e/s.f5", while "/dx/s.f5" stays as it is; the
    // slash at the end of the prefix makes that difference. Paths outside the directory stay
    // absolute.
    const std::string prefix = dir == "/" ? "/" : dir + "/";
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

std::string absolutePath(const std::string& path)
{
    // Makes paths comparable as text, which writeField() needs to recognise the bundle's own file
    // and stores it has already met. If the working directory cannot be found, the path is
    // returned as given.
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd))
        return path;
    return joinPath(cwd, path);
}

class Writer {
public:
    // `storage` may be null, which means no compression and no external fields. It is not owned
    // and must outlive the writer.
    Writer(const std::string& file, const StorageTransformations* storage, const ProgressRef& progress)
        : storage_(storage), progress_(progress)
    {
        createTarget(main_, absolutePath(file));
    }

    void write(const std::map<double, SliceRef>& slices)
    {
        // Everything is first written to temporary files, and finish() puts them in place. An
        // exception anywhere before that leaves the existing files alone.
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
        // Gives the progress report its total and counts creators, not bytes.
        uint64_t n = 0;
        forEachCreator(slices, [&n](const CreatorRef&) { ++n; });
        return n;
    }

    void writeGrid(hid_t slice, double time, const Grid& grid)
    {
        Id group = createGroup(slice, encodeName(grid.name()));
        // Kept in a local because the names handed to writeDataset() point into these identifiers.
        const auto ids = grid.getFragmentIDCollection()->getFragmentIDs();
        if (!ids.empty()) {
            std::vector<const char*> names;
            names.reserve(ids.size());
            for (const auto& id : ids)
                names.push_back(id->name().c_str());
            writeDataset(group, FragmentIDsName, main_, *formatNamed("FragmentRef"), {uint64_t(names.size())},
                         names.data());
        }
        const auto charts = grid.getCharts();
        if (!charts.empty()) {
            Id chartsGroup = createGroup(group, ChartsGroup);
            for (const auto& c : charts) {
                // The format can express one type of chart, so any other stops the write and is
                // not dropped in silence.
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
            if (skeleton.regularLayoutRank())
                writeNumberAttribute<int>(sg, "FragmentLayout", H5T_STD_I32LE, H5T_NATIVE_INT,
                                          skeleton.regularLayoutRank());
            for (const auto& r : skeleton.getRepresentations()) {
                // Splits at the first colon, so a base name may contain colons: "Chart:a:b" gives
                // the kind "Chart" and the base "a:b".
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
        // An empty file name, which is also the case without `storage_`, means that the field
        // stays in the bundle's file.
        std::pair<std::string, std::string> external;
        if (storage_)
            external = storage_->getExternalLocation(time, grid, skeleton, baseName, field.name());
        Target* target = &main_;
        Id group;
        if (!external.first.empty()) {
            const std::string extPath = absolutePath(external.first);
            if (extPath == main_.path)
                throw Error("field " + field.name() + " sent to the bundle's own file");
            auto it = externals_.find(extPath);
            // All fields sent to one store share a Target, so they end up in one new file.
            if (it == externals_.end()) {
                it = externals_.emplace(extPath, std::make_unique<Target>()).first;
                struct stat st;
                if (::stat(extPath.c_str(), &st) == 0) {
                    try {
                        // An existing file must be a field store, or the write stops, so a wrong
                        // path cannot replace an unrelated file. The old store stays open because
                        // finish() copies its other fields.
                        it->second->previous = openFile(extPath, true);
                    } catch (const std::exception& e) {
                        throw Error("cannot write " + extPath + ": it holds something else (" + e.what() + ")");
                    }
                }
                createTarget(*it->second, extPath, true);
            }
            target = it->second.get();
            std::string location = external.second;
            // Leading slashes are removed so that "/a/b" and "a/b" mean the same place: a field
            // "v" goes to "/a/b/v" for both.
            while (!location.empty() && location.front() == '/')
                location.erase(0, 1);
            const std::string objectPath = "/" + (location.empty() ? linkName : location + "/" + linkName);
            group = createGroup(target->file, objectPath.substr(1), true);
            target->writtenFields.insert(objectPath);
            // Stored relative to the bundle's directory where possible, which is how
            // Reader::externalFile() resolves it. The link is made before the store is in place,
            // as HDF5 does not look at its target here.
            checkStatus(H5Lcreate_external(relativeTo(parentDirectory(main_.path), extPath).c_str(),
                                           objectPath.c_str(), rep, linkName.c_str(), H5P_DEFAULT, H5P_DEFAULT),
                        "external field link");
        } else {
            group = createGroup(rep, linkName);
        }
        // Only `target` changes with the place of the field: committed types belong to one file,
        // so the fragments must get theirs from the file that holds `group`.
        for (const auto& id : field.getFragmentIDs())
            writeFragment(group, *target, encodeName(id->name()), field.getCreator(id), field.name());
        if (const CreatorRef c = field.getUnfragmentedCreator())
            writeFragment(group, *target, UnfragmentedName, c, field.name());
    }

    void writeFragment(hid_t group, Target& target, const std::string& name, const CreatorRef& creator,
                       const std::string& fieldName)
    {
        // Reported before the fragment is written, so the first report has zero done. A null
        // creator counts as done too.
        if (progress_)
            progress_->progress("Writing " + fieldName, int(done_), int(total_));
        ++done_;
        if (!creator)
            return;
        MemBase::ArrayRef data = creator->get();
        Id dataset;
        if (!data) {
            // No array in memory: if the creator still stands for an unchanged dataset, its stored
            // form is copied. That avoids loading it and works even when no module stores the
            // element type.
            const auto* own = dynamic_cast<const ArrayCreator*>(creator.getPtrValue());
            auto source = own ? std::dynamic_pointer_cast<const DatasetSource>(own->unchangedSource()) : nullptr;
            if (!source)
                throw Error("field " + fieldName + ": fragment " + decodeName(name) + " has no data to write");
            source->copyTo(group, name, committedType(target, *source->format));
            dataset = Id(H5Dopen2(group, name.c_str(), H5P_DEFAULT), name.c_str());
        }
        if (data)
            dataset = writeArray(group, target, name, *data);
        // Attributes are taken from the creator in both cases, because copying a dataset does not
        // bring its attributes along.
        for (const auto& a : creator->getAttributes())
            writeAttribute(dataset, target, a.first, a.second);
    }

    void writeAttribute(hid_t object, Target& target, const std::string& name, const Kelbo::Attributes::chunk_ref_t& chunk)
    {
        if (!chunk)
            return;
        // Attributes hold plain elements only; index lists and fragment references have no
        // attribute form, and refusing them keeps data from being lost unnoticed.
        const Format* f = formatOf(chunk->getType());
        if (!f || f->kind != Kind::Plain)
            throw Error("attribute " + name + " of element type " + typeName(chunk->getType()) + " cannot be stored");
        putAttribute(object, target, name, *f, chunk->elements(), chunk->const_data_ptr());
    }

    // A list of n elements: numbers with HDF5's own types, anything else with the file's types.
    void putAttribute(hid_t object, Target& target, const std::string& name, const Format& f, hsize_t n, const void* data)
    {
        // Has to live until the attribute is made, as `fileType` merely borrows its identifier.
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
        // An empty list is stored as an attribute without elements, so its name and type survive.
        if (n)
            checkStatus(H5Awrite(attribute, mem, data), name.c_str());
    }

    Id writeArray(hid_t group, Target& target, const std::string& name, MemBase& array)
    {
        // Tested before the element type, so that a raster is stored as its short record and not
        // as an array of points.
        if (auto* raster = dynamic_cast<UniformCartesianArray*>(&array)) {
            UniformRecord r{};
            for (int k = 0; k < 3; ++k) {
                r.origin[k] = raster->getOrigin()[k];
                r.delta[k] = raster->getDelta()[k];
                r.extents[k] = raster->extent(k);
            }
            const Format& f = uniformFormat();
            Id space(H5Screate(H5S_SCALAR), "scalar space");
            Id ds(H5Dcreate2(group, name.c_str(), committedType(target, f), space, H5P_DEFAULT, H5P_DEFAULT,
                             H5P_DEFAULT),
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
        // The same ranks the reader accepts, so whatever is written can be read back.
        if (size.rank() < 1 || size.rank() > 4 || !size.extents())
            throw Error("fragment " + decodeName(name) + ": an array of rank " + std::to_string(size.rank()));
        std::vector<uint64_t> extents(size.extents(), size.extents() + size.rank());
        uint64_t n;
        // The count goes to HDF5 and the pointer to raw memory, so an array whose size and element
        // count disagree would be read beyond its end.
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
            // Elements are gathered byte by byte, which plain types allow. Index lists and
            // references own other memory, so copies of their bytes would be no valid objects.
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
        // Makes one dataset from contiguous elements and returns it open, so that attributes can
        // be added. Plain elements are written from where they lie; names and index lists are
        // first laid out in a buffer, and `data`, `fileType` and `elementBytes` then describe that
        // buffer.
        uint64_t n = 1;
        for (uint64_t e : extents)
            n *= e;
        // What goes to the file: the elements as they are, or text and rows made of them.
        hid_t fileType = -1;
        Id own;
        std::size_t elementBytes = f.size;
        uint64_t width = 0; // index lists: the extra, fastest dimension
        std::vector<char> text;
        std::vector<unsigned int> rows;
        const void* data = elements;
        if (f.kind == Kind::FragmentRef) {
            std::vector<const char*> names(std::size_t(n), "");
            std::vector<std::size_t> lengths(std::size_t(n), 0);
            // Starts at 1 because a text type needs at least one byte, even if all names are
            // empty.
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
            // The names "a" and "bcd" give a width of 3 and the bytes a, 0, 0, b, c, d. The zero
            // bytes are the padding readNames() cuts off.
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
            // The count is stored in a 32-bit cell in front of the indices, so it has to fit
            // there.
            if (longest >= 0xffffffffull)
                throw Error(name + ": an index list too long to store");
            width = longest + 1;
            // Lists {7, 9} and {4} have a longest length of 2, so the width is 3 and the rows are
            // 2 7 9 and 1 4 0. The count in front tells padding from an index 0.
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
        // Room for the four dimensions of an array and the row of index lists.
        hsize_t dims[5];
        // Turns the order around for HDF5, slowest first, as readFragments() undoes it: extents
        // {5, 2} become dimensions {2, 5}. For index lists of width 4 the row follows as the
        // fastest, giving {2, 5, 4}.
        for (int k = 0; k < rank; ++k)
            dims[rank - 1 - k] = extents[std::size_t(k)];
        if (width)
            dims[rank++] = width;
        Id space(H5Screate_simple(rank, dims, nullptr), "data space");
        Id dcpl(H5Pcreate(H5P_DATASET_CREATE), "dataset creation properties");
        const int level = storage_ ? storage_->compression : 0;
        // HDF5 compresses only chunked data and takes no chunk with an extent of 0, so empty
        // arrays are stored without either.
        if (level > 0 && n > 0) {
            // Chunks of about a megabyte, cut along the slowest dimension.
            hsize_t chunk[5];
            uint64_t inner = 1;
            for (int k = 1; k < rank; ++k) {
                chunk[k] = dims[k];
                inner *= dims[k];
            }
            const uint64_t rowBytes = std::max<uint64_t>(1, inner * elementBytes);
            // With 100 by 100 doubles per step of the slowest dimension, a step has 80000 bytes
            // and 1048576 / 80000 gives 13 steps per chunk. A step larger than a megabyte gives 0,
            // which is raised to 1; a short array is one chunk.
            chunk[0] = std::max<hsize_t>(1, std::min<hsize_t>(dims[0], (1u << 20) / rowBytes));
            checkStatus(H5Pset_chunk(dcpl, rank, chunk), "chunks");
            // Deflate knows levels up to 9, so higher settings are treated as 9.
            checkStatus(H5Pset_deflate(dcpl, unsigned(std::min(level, 9))), "compression");
        }
        Id ds(H5Dcreate2(group, name.c_str(), fileType, space, H5P_DEFAULT, dcpl, H5P_DEFAULT), name.c_str());
        // The empty dataset still records the type and the extents, and attributes can be attached
        // to it.
        if (n == 0)
            return ds;
        // The buffer already has the layout of the file type, so the same type describes the
        // memory and nothing is converted.
        Id mem(H5Tcopy(fileType), "element type");
        checkStatus(H5Dwrite(ds, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), name.c_str());
        return ds;
    }

    // Closes every file, makes its content durable and puts it in place: the external files
    // first, so the bundle's file never links to what is not there yet.
    void finish()
    {
        std::vector<Target*> all;
        for (auto& e : externals_) {
            // Must come before the files are closed below, since the old fields are copied into
            // the new store while it is open. By now writtenFields is complete, so it tells what
            // was replaced.
            if (e.second->previous)
                keepPrevious(*e.second->previous, e.second->previous->id, e.second->file, "/", *e.second);
            all.push_back(e.second.get());
        }
        all.push_back(&main_);
        for (Target* t : all) {
            // The types are objects of the file and are given up before it closes, as its strong
            // close degree would otherwise end them beneath their owners.
            t->typeIds.clear();
            t->types.clear();
            // Released so that the result of closing can be checked here and the destructor does
            // not close the file a second time.
            const hid_t id = t->file.release();
            if (H5Fclose(id) < 0)
                hdf5::fail("cannot write " + t->path);
            // Closing hands the data to the system but does not force them to disk, so the file is
            // opened again for fsync. Renaming before that could leave an incomplete file under
            // the final name after a power failure.
            const int fd = ::open(t->temp.c_str(), O_RDONLY);
            if (fd < 0 || ::fsync(fd) != 0) {
                const std::string why = errnoText();
                if (fd >= 0)
                    ::close(fd);
                throw Error("cannot write " + t->path + ": " + why);
            }
            ::close(fd);
        }
        // A separate loop, so that every file is complete and on disk before the first target is
        // replaced. A failure up to here leaves all old files untouched.
        for (Target* t : all) {
            if (::rename(t->temp.c_str(), t->path.c_str()) != 0)
                throw Error("cannot write " + t->path + ": " + errnoText());
            // The temporary name is gone after the rename, and clearing it keeps the destructor
            // from trying to delete it.
            t->temp.clear();
            // The rename itself is an entry in the directory and becomes durable with it. Failure
            // to open the directory is ignored, since the file is in place already.
            const int dir = ::open(parentDirectory(t->path).c_str(), O_RDONLY | O_DIRECTORY);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
        }
    }

    // Copies what a field store held and this write leaves alone: fields at other places.
    void keepPrevious(const FileHandle& old, hid_t from, hid_t to, const std::string& path, Target& t)
    {
        for (const auto& link : links(from)) {
            // Committed types belong to their file; committedType() makes those that are needed in
            // the new store.
            if (path == "/" && link.name == TypesGroup)
                continue;
            const std::string p = path == "/" ? "/" + link.name : path + "/" + link.name;
            // A field written now replaces its old version whole, so old fragments that it no
            // longer has do not come back. Links other than hard ones are not carried over.
            if (link.type != H5L_TYPE_HARD || t.writtenFields.count(p))
                continue;
            const bool exists = H5Lexists(to, link.name.c_str(), H5P_DEFAULT) > 0;
            const H5O_type_t type = objectType(from, link.name);
            if (type == H5O_TYPE_GROUP) {
                // What was written now takes precedence where the old store has a group and the
                // new one something else.
                if (exists && objectType(to, link.name) != H5O_TYPE_GROUP)
                    continue;
                Id src(H5Gopen2(from, link.name.c_str(), H5P_DEFAULT), p.c_str());
                // The group may exist because a new field was put at the same location. Its old
                // neighbours are then added beside that field, which is why the walk goes down and
                // does not copy groups whole.
                Id dst = exists ? Id(H5Gopen2(to, link.name.c_str(), H5P_DEFAULT), p.c_str()) : createGroup(to, link.name);
                keepPrevious(old, src, dst, p, t);
            } else if (type == H5O_TYPE_DATASET && !exists) {
                Id ds(H5Dopen2(from, link.name.c_str(), H5P_DEFAULT), p.c_str());
                Id dtype(H5Dget_type(ds), p.c_str());
                const Format* f = committedFormat(old, dtype);
                if (!f)
                    throw Error("cannot write " + t.path + ": " + p + " of an unknown element type");
                // The stored type refers to the old file, so the copy gets the type of the same
                // name in the new one.
                copyDataset(old.id, p, *f, to, link.name, committedType(t, *f));
                Id copy(H5Dopen2(to, link.name.c_str(), H5P_DEFAULT), p.c_str());
                copyAttributes(old, ds, copy, t);
            }
        }
    }

    void copyAttributes(const FileHandle& old, hid_t from, hid_t to, Target& t)
    {
        // Goes through the attributes one by one, since those of committed types need the type of
        // the new file. Attributes of a type the reader would leave out are left out here as well.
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

    const StorageTransformations* storage_;
    // May be null; writeFragment() then reports nothing.
    ProgressRef progress_;
    Target main_;
    std::map<std::string, std::unique_ptr<Target>> externals_;
    uint64_t total_ = 0;
    uint64_t done_ = 0;
};

} // namespace

namespace {
// Data that must be written from memory are produced before the file lock is taken: producing
// takes the creator's own lock, and a creator producing on another thread may wait for the file lock.
void produceWhatIsWritten(const std::map<double, SliceRef>& slices)
{
    forEachCreator(slices, [](const CreatorRef& c) {
        // Data already in memory need no work; writeFragment() will find them the same way.
        if (c->get())
            return;
        const auto* own = dynamic_cast<const ArrayCreator*>(c.getPtrValue());
        // An unchanged dataset is copied from its file by the writer, so loading it here would
        // only cost memory. The test has to agree with the one in writeFragment().
        if (own && std::dynamic_pointer_cast<const DatasetSource>(own->unchangedSource()))
            return;
        // If nothing can be produced, writeFragment() finds neither data nor source and stops the
        // write with an error that names the field.
        c->create(false);
    });
}
} // namespace

void write(const std::map<double, SliceRef>& slices, const std::string& file, const StorageTransformations* storage,
           const ProgressRef& progress)
{
    // Has to stay ahead of the lock, or a thread that holds its creator's lock and waits for the
    // file lock would wait for this one for ever.
    produceWhatIsWritten(slices);
    // Declared before the writer, so the writer's files and types are also closed under the lock,
    // even when an exception ends the write.
    hdf5::Lock lock;
    if (H5Tget_order(H5T_NATIVE_DOUBLE) != H5T_ORDER_LE)
        throw Error("bundle files are written on little-endian machines only");
    Writer writer(file, storage, progress);
    writer.write(slices);
}

} // namespace Fiber::bundlefile
