#pragma once
// What the bundle file reader and writer share (layout: docs/bundle-format.md): the layout's
// names, the element formats, link names, attribute access, and opening a file with the checks
// that make it one of ours. Internal to Garbix; every call runs under hdf5::Lock.
#include "BundleFile.hpp"
#include "Hdf5.hpp"

#include <Ackra/CreativeArrayBase.hpp>
#include <Ackra/MemBaseAllocator.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace Fiber::bundlefile {

using hdf5::check;
using hdf5::checkStatus;
using hdf5::Error;
using hdf5::Id;

constexpr const char* FormatName = "QuonTarn bundle";
// Files that hold fields of bundles stored outside the bundles' own files.
constexpr const char* FieldStoreName = "QuonTarn field store";
constexpr uint32_t FormatVersion = 1;
constexpr const char* TypesGroup = "Types";
constexpr const char* UnfragmentedName = "#data";
constexpr const char* FragmentIDsName = "FragmentIDs";
constexpr const char* ChartsGroup = "Charts";

// ------------------------------------------------------------------------------------------------
// Element formats: how each element type of the array layer is stored. Memory and file layout
// agree (little-endian, packed), so plain arrays are written and read without conversion.

enum class Kind { Plain, FragmentRef, IndexList, Uniform };

struct UniformRecord {
    double origin[3];
    double delta[3];
    uint64_t extents[3];
};

struct Format {
    const char* name;
    const std::type_info* type;
    std::size_t size;
    Kind kind;
    hid_t (*make)();
};

const std::vector<Format>& formats();
const Format* formatOf(const std::type_info& type);
const Format* formatNamed(const std::string& name);
const Format& uniformFormat();
// Numbers are stored with HDF5's predefined types; everything else with the file's committed types.
bool isNumber(const Format& f);
// Numbers stored as plain HDF5 attributes are recognised by class, size and sign.
const Format* scalarFormatOf(hid_t type);
// Text of a fixed length, padded with zero bytes.
hid_t textType(std::size_t length);
std::string typeName(const std::type_info& t);

// Link names: any text is a name, so '%', '/', '#' and control characters are written as %XX, a
// leading '.' too; the empty name is "%". Decoding a malformed name throws.
std::string encodeName(const std::string& s);
std::string decodeName(const std::string& s);
// Slice groups are named by their time, in the shortest form that reads back exactly.
std::string sliceName(double time);

// ------------------------------------------------------------------------------------------------
// Attributes.

void writeStringAttribute(hid_t object, const char* name, const std::string& value);

template <class T> void writeNumberAttribute(hid_t object, const char* name, hid_t fileType, hid_t memType, T value)
{
    Id space(H5Screate(H5S_SCALAR), "scalar space");
    Id attribute(H5Acreate2(object, name, fileType, space, H5P_DEFAULT, H5P_DEFAULT), name);
    checkStatus(H5Awrite(attribute, memType, &value), name);
}

bool hasAttribute(hid_t object, const char* name);
// One element (scalar, or a simple space of one element).
void requireOneElement(hid_t attribute, const char* name);
// Fixed-length text by its padding rule: up to the first zero byte (null-terminated or
// null-padded), without the trailing blanks of space-padded text.
std::string unpaddedText(const char* text, std::size_t length, H5T_str_t padding);
std::string readStringAttribute(hid_t object, const char* name);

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

inline int readIntAttribute(hid_t object, const char* name)
{
    return readNumberAttribute<int>(object, name, H5T_NATIVE_INT);
}

std::string attributeName(hid_t attribute);

// ------------------------------------------------------------------------------------------------
// Links of a group in the order they were made (by name in files that do not track the order),
// and paths.

struct LinkEntry {
    std::string name;
    H5L_type_t type;
};

std::vector<LinkEntry> links(hid_t group);
H5O_type_t objectType(hid_t group, const std::string& name);
std::string parentDirectory(const std::string& path);
std::string joinPath(const std::string& dir, const std::string& file);

// ------------------------------------------------------------------------------------------------
// Open files read by lazy creators; closed when the last creator over them goes.

struct FileHandle {
    std::string path;
    uint64_t length = 0; // bytes, when opened
    hid_t id = -1;
    std::map<haddr_t, const Format*> types; // committed element types by address

    ~FileHandle();
};

// Opens a bundle file (or a field store) for reading, after checking its format name, its version
// and every committed element type against the layout known by that name.
std::shared_ptr<FileHandle> openFile(const std::string& path, bool fieldStore = false);

// The element format of a dataset or attribute type: a committed type of the file's Types group.
const Format* committedFormat(const FileHandle& file, hid_t type);
// The element format of an attribute a fragment may carry; null for any other kind.
const Format* attributeFormat(const FileHandle& file, hid_t attribute);

// n = product of the extents; false when it or its size in bytes is beyond what can be held.
bool productFits(const std::vector<uint64_t>& extents, uint64_t elementSize, uint64_t& n);

// Refuses a dataset whose declared data (bytes) the file cannot hold: more than it stores (or
// could inflate to, when compressed), data in other files, or virtual data. Checked before
// anything of that size is allocated.
void requireStored(const FileHandle& file, hid_t dataset, uint64_t bytes, const std::string& where);

// ------------------------------------------------------------------------------------------------
// The lazy source of one fragment's data: read from its file when the data are first asked for.

class DatasetSource : public ArraySource {
public:
    std::shared_ptr<FileHandle> file;
    std::string path;
    const Format* format = nullptr;
    std::vector<uint64_t> extents; // first index fastest
    UniformRecord uniform{};
    FragmentIDCollectionRef ids; // for fragment references; set before the creator is used

    MemBase::ArrayRef load() const override;
    const FiberTypeBase* fiberType() const override;
    bool size(DynamicSize& size) const override;
};

} // namespace Fiber::bundlefile
