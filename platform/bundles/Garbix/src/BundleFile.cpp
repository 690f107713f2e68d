// Bundle files: the element format table, link names, attributes, and opening a file of ours.
#include "BundleFileLayout.hpp"

#include <Hoxel/PhysicalSpace.hpp>
#include <fiberarrays/MultiIndex.hpp>
#include <fiberarrays/SimplexCell.hpp>
#include <Kelbo/RegularFile.hpp>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <unistd.h>

namespace Fiber::bundlefile {

namespace {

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

hid_t makeXYZ()
{
    return compound(24, {{"x", H5T_IEEE_F64LE}, {"y", H5T_IEEE_F64LE}, {"z", H5T_IEEE_F64LE}}, 8);
}

hid_t makeIJK64()
{
    return compound(24, {{"i", H5T_STD_U64LE}, {"j", H5T_STD_U64LE}, {"k", H5T_STD_U64LE}}, 8);
}

hid_t makeUniform()
{
    hid_t xyz = makeXYZ();
    hid_t ijk = makeIJK64();
    hid_t t = H5Tcreate(H5T_COMPOUND, sizeof(UniformRecord));
    H5Tinsert(t, "origin", offsetof(UniformRecord, origin), xyz);
    H5Tinsert(t, "delta", offsetof(UniformRecord, delta), xyz);
    H5Tinsert(t, "extents", offsetof(UniformRecord, extents), ijk);
    H5Tclose(xyz);
    H5Tclose(ijk);
    return t;
}

} // namespace

// Bundle files hold no variable-length data: such data live in HDF5's global heap, which is not
// checksummed, and a damaged heap is not survivable.
hid_t textType(std::size_t length)
{
    hid_t t = H5Tcopy(H5T_C_S1);
    H5Tset_size(t, length ? length : 1);
    H5Tset_strpad(t, H5T_STR_NULLPAD);
    H5Tset_cset(t, H5T_CSET_UTF8);
    return t;
}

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
        {"bivector", &typeid(Eagle::PhysicalSpace::bivector), 24, Kind::Plain, makeXYZ},
        {"rgb", &typeid(Eagle::rgb8_t), 3, Kind::Plain,
         [] {
             return compound(3, {{"r", H5T_STD_U8LE}, {"g", H5T_STD_U8LE}, {"b", H5T_STD_U8LE}}, 1);
         }},
        {"MultiIndex3", &typeid(Fiber::MultiIndex<3>), 24, Kind::Plain, makeIJK64},
        {"edge", &typeid(Fiber::EdgeCell), 8, Kind::Plain,
         [] {
             return compound(8, {{"i", H5T_STD_U32LE}, {"j", H5T_STD_U32LE}}, 4);
         }},
        {"triangle", &typeid(Fiber::TriangleCell), 12, Kind::Plain,
         [] {
             return compound(12, {{"i", H5T_STD_U32LE}, {"j", H5T_STD_U32LE}, {"k", H5T_STD_U32LE}}, 4);
         }},
        // Rows of [count, index, index, ...], one row per list, padded to the longest.
        {"IndexList", &typeid(std::vector<unsigned int>), sizeof(std::vector<unsigned int>), Kind::IndexList,
         [] { return H5Tcopy(H5T_STD_U32LE); }},
        // Fragment names as text of the longest name's length; not a committed type.
        {"FragmentRef", &typeid(FragmentIDRef), sizeof(FragmentIDRef), Kind::FragmentRef, [] { return textType(1); }},
        {"UniformCartesian", &typeid(void), sizeof(UniformRecord), Kind::Uniform, makeUniform},
    };
    return all;
}

static_assert(sizeof(Eagle::PhysicalSpace::point) == 24 && sizeof(Eagle::PhysicalSpace::vector) == 24 &&
                  sizeof(Eagle::PhysicalSpace::bivector) == 24,
              "xyz");
static_assert(sizeof(Eagle::rgb8_t) == 3, "rgb");
static_assert(sizeof(Fiber::MultiIndex<3>) == 24, "three indices");
static_assert(sizeof(long double) == 16, "long double of 16 bytes");

const Format* formatOf(const std::type_info& type)
{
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

const Format& uniformFormat()
{
    return *formatNamed("UniformCartesian");
}

bool isNumber(const Format& f)
{
    return f.kind == Kind::Plain && &f - formats().data() < 8;
}

std::string typeName(const std::type_info& t)
{
    int status = 0;
    char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && d ? d : t.name();
    std::free(d);
    return name;
}

const Format* scalarFormatOf(hid_t type)
{
    const H5T_class_t c = H5Tget_class(type);
    const std::size_t size = H5Tget_size(type);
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
    if (s.empty())
        return "%";
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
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
    // to_chars and from_chars: the same name in every locale ("%g" would write "T=0,5" in German).
    char buf[64] = "T=";
    char* end = buf + 2;
    for (int precision = 15; precision <= 17; ++precision) {
        end = std::to_chars(buf + 2, buf + sizeof buf, time, std::chars_format::general, precision).ptr;
        double back = 0;
        std::from_chars(buf + 2, end, back);
        if (back == time)
            break;
    }
    return std::string(buf, end);
}

// ------------------------------------------------------------------------------------------------
// Small readers and writers of attributes.

void writeStringAttribute(hid_t object, const char* name, const std::string& value)
{
    Id type(H5Tcopy(H5T_C_S1), "string type");
    checkStatus(H5Tset_size(type, value.empty() ? 1 : value.size()), "string size");
    checkStatus(H5Tset_strpad(type, H5T_STR_NULLTERM), "string padding");
    checkStatus(H5Tset_cset(type, H5T_CSET_UTF8), "string character set");
    Id space(H5Screate(H5S_SCALAR), "scalar space");
    Id attribute(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT), name);
    std::string padded = value;
    padded.resize(value.empty() ? 1 : value.size(), '\0');
    checkStatus(H5Awrite(attribute, type, padded.data()), name);
}

bool hasAttribute(hid_t object, const char* name)
{
    const htri_t e = H5Aexists(object, name);
    if (e < 0)
        hdf5::fail(std::string("attribute ") + name);
    return e > 0;
}

// One element (scalar, or a simple space of one element).
void requireOneElement(hid_t attribute, const char* name)
{
    Id space(H5Aget_space(attribute), name);
    const hssize_t n = H5Sget_simple_extent_npoints(space);
    if (n != 1)
        throw Error(std::string("attribute ") + name + " is not a single value");
}

std::string unpaddedText(const char* text, std::size_t length, H5T_str_t padding)
{
    std::size_t n = strnlen(text, length);
    if (padding == H5T_STR_SPACEPAD)
        while (n > 0 && text[n - 1] == ' ')
            --n;
    return std::string(text, n);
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
    if (size == 0 || size > (1u << 20))
        throw Error(std::string("attribute ") + name + " has an unreasonable size");
    // Read with the file's own padding rule, so no conversion makes room for a terminator by
    // dropping the last character of a text that fills its length.
    const H5T_str_t padding = H5Tget_strpad(type);
    if (padding != H5T_STR_NULLTERM && padding != H5T_STR_NULLPAD && padding != H5T_STR_SPACEPAD)
        throw Error(std::string("attribute ") + name + " is text of another kind");
    std::string buf(size, '\0');
    Id mem(H5Tcopy(H5T_C_S1), "string type");
    checkStatus(H5Tset_size(mem, size), name);
    checkStatus(H5Tset_strpad(mem, padding), name);
    checkStatus(H5Tset_cset(mem, H5Tget_cset(type)), name);
    checkStatus(H5Aread(attribute, mem, buf.data()), name);
    return unpaddedText(buf.data(), size, padding);
}

// ------------------------------------------------------------------------------------------------
// Links of a group in the order they were made (by name in files that do not track the order).

std::vector<LinkEntry> links(hid_t group)
{
    std::vector<LinkEntry> out;
    auto collect = [](hid_t, const char* name, const H5L_info_t* info, void* data) -> herr_t {
        static_cast<std::vector<LinkEntry>*>(data)->push_back(LinkEntry{name, info->type});
        return 0;
    };
    hsize_t index = 0;
    if (H5Literate(group, H5_INDEX_CRT_ORDER, H5_ITER_INC, &index, collect, &out) < 0) {
        H5Eclear2(H5E_DEFAULT);
        out.clear();
        index = 0;
        checkStatus(H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, &index, collect, &out), "links of a group");
    }
    return out;
}

H5O_type_t objectType(hid_t group, const std::string& name)
{
    H5O_info_t info;
    checkStatus(H5Oget_info_by_name2(group, name.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT), name.c_str());
    return info.type;
}

std::string parentDirectory(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinPath(const std::string& dir, const std::string& file)
{
    if (file.empty() || file[0] == '/')
        return file;
    return dir == "/" ? "/" + file : dir + "/" + file;
}

// ------------------------------------------------------------------------------------------------
// Open files read by lazy creators; closed when the last creator over them goes.

FileHandle::~FileHandle()
{
    if (id >= 0) {
        hdf5::Lock lock;
        H5Fclose(id);
    }
}

namespace {

bool readAt(int fd, unsigned char* into, std::size_t size, uint64_t at)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, into, size, off_t(at));
        if (n <= 0)
            return false;
        into += n, size -= std::size_t(n), at += uint64_t(n);
    }
    return true;
}

// The version of the file's superblock, -1 when there is none. HDF5 looks for it at 0, 512, 1024,
// 2048, ...
int superblockVersion(int fd, uint64_t length)
{
    static const unsigned char signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    unsigned char head[sizeof signature + 1];
    for (uint64_t at = 0; at < length && length - at >= sizeof head; at = at ? at * 2 : 512)
        if (readAt(fd, head, sizeof head, at) && std::memcmp(head, signature, sizeof signature) == 0)
            return head[sizeof signature];
    return -1;
}

} // namespace

std::shared_ptr<FileHandle> openFile(const std::string& path, bool fieldStore)
{
    // Only regular files: a FIFO would make the reader wait forever, a device read without end.
    // The check and HDF5's own open see the same path.
    uint64_t length = 0;
    {
        const Kelbo::RegularFile file(path);
        if (!file.isOpen())
            throw Error("cannot open " + path + ": " + file.error());
        length = file.size();
        const int superblock = superblockVersion(file.descriptor(), length);
        // Bundle files have always been written in the 1.8 format, whose metadata HDF5 checks
        // against their checksums. The older format's metadata have none and HDF5 reads them on
        // trust: damaged ones make it read gigabytes for a few bytes, or memory it has freed.
        if (superblock == 0 || superblock == 1)
            throw Error(path + (fieldStore ? " is not a field store" : " is not a bundle file") +
                        " (an HDF5 file of another layout)");
    }
    const htri_t isHdf5 = H5Fis_hdf5(path.c_str());
    if (isHdf5 <= 0) {
        H5Eclear2(H5E_DEFAULT);
        throw Error(path + " is not a bundle file (not an HDF5 file)");
    }
    auto handle = std::make_shared<FileHandle>();
    handle->path = path;
    handle->length = length;
    Id fapl(H5Pcreate(H5P_FILE_ACCESS), "file access properties");
    checkStatus(H5Pset_fclose_degree(fapl, H5F_CLOSE_STRONG), "file close degree");
    handle->id = H5Fopen(path.c_str(), H5F_ACC_RDONLY, fapl);
    if (handle->id < 0)
        hdf5::fail("cannot read " + path + " (damaged or truncated)");

    const char* expected = fieldStore ? FieldStoreName : FormatName;
    if (!hasAttribute(handle->id, "Format") || readStringAttribute(handle->id, "Format") != expected)
        throw Error(path + (fieldStore ? " is not a field store" : " is not a bundle file") +
                    " (an HDF5 file of another layout)");
    if (!hasAttribute(handle->id, "Version"))
        throw Error(path + " is not a bundle file (no format version)");
    const unsigned version = readNumberAttribute<unsigned>(handle->id, "Version", H5T_NATIVE_UINT);
    if (version == 0 || version > FormatVersion)
        throw Error(path + " has bundle format version " + std::to_string(version) +
                    ", which this program cannot read");

    // The element types the file names, each checked against the layout we know by that name.
    if (H5Lexists(handle->id, TypesGroup, H5P_DEFAULT) > 0) {
        Id types(H5Gopen2(handle->id, TypesGroup, H5P_DEFAULT), "element types");
        for (const auto& link : links(types)) {
            const Format* f = link.type == H5L_TYPE_HARD ? formatNamed(link.name) : nullptr;
            if (!f || objectType(types, link.name) != H5O_TYPE_NAMED_DATATYPE)
                throw Error(path + ": unknown element type \"" + link.name + "\"");
            Id committed(H5Topen2(types, link.name.c_str(), H5P_DEFAULT), link.name.c_str());
            Id expected(f->make(), "element type");
            if (H5Tequal(committed, expected) <= 0)
                throw Error(path + ": element type \"" + link.name + "\" has another layout");
            H5O_info_t info;
            checkStatus(H5Oget_info2(committed, &info, H5O_INFO_BASIC), link.name.c_str());
            handle->types[info.addr] = f;
        }
    }
    return handle;
}

// The element format of a dataset or attribute type: a committed type of the file's Types group.
const Format* committedFormat(const FileHandle& file, hid_t type)
{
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
    const Format* f = committedFormat(file, type);
    if (!f)
        f = scalarFormatOf(type);
    return f && f->kind == Kind::Plain ? f : nullptr;
}

bool productFits(const std::vector<uint64_t>& extents, uint64_t elementSize, uint64_t& n)
{
    n = 1;
    for (uint64_t e : extents)
        if (__builtin_mul_overflow(n, e, &n))
            return false;
    uint64_t bytes;
    return !__builtin_mul_overflow(n, elementSize, &bytes) && bytes < (uint64_t(1) << 62);
}

void requireStored(const FileHandle& file, hid_t dataset, uint64_t bytes, const std::string& where)
{
    Id dcpl(H5Dget_create_plist(dataset), where.c_str());
    if (H5Pget_external_count(dcpl) != 0 || H5Pget_layout(dcpl) == H5D_VIRTUAL)
        throw Error(where + ": data stored in other files");
    const uint64_t stored = H5Dget_storage_size(dataset);
    // Deflate, the one filter we write, inflates at most about 1032 to 1.
    const uint64_t inflated = H5Pget_nfilters(dcpl) > 0 ? stored * 1032 : stored;
    if (bytes > inflated || stored > file.length)
        throw Error(where + ": declares " + std::to_string(bytes) + " bytes of data but the file stores " +
                    std::to_string(stored));
}

} // namespace Fiber::bundlefile
