// Bundle files: reading a file's structure (and eagerly its data) and putting it into a bundle.
#include "BundleFileLayout.hpp"

#include <Hoxel/PhysicalSpace.hpp>
#include <Ackra/FiberTypeBase.hpp>
#include <Ackra/UniformCartesianArray.hpp>
#include <objectmodel/Chunk.hpp>
#include <Kelbo/Console.hpp>

#include <qtarn/HugePages.hpp>

#include <cmath>
#include <cstring>
#include <iterator>

namespace Fiber::bundlefile {

namespace {

// Turns a bundle file into bundle objects in two steps. read() walks the file's links level by
// level (time slices, grids, skeletons, representations, fields, fragments), checks the structure
// and collects plain descriptions in a Contents; no bundle is touched yet. apply() then goes
// through the same levels and makes or fills the bundle's objects from those descriptions. A
// fragment's data is loaded during the first step when reading eagerly; otherwise its
// DatasetSource keeps the file handle and loads the data when asked. Reading and loading both take
// the HDF5 lock, and fragment references must end up in the fragment collection of their own grid.
DynamicSize dynamicSize(const std::vector<uint64_t>& extents)
{
    auto* e = new uint64_t[extents.size() ? extents.size() : 1];
    for (std::size_t k = 0; k < extents.size(); ++k)
        e[k] = extents[k];
    return DynamicSize(int32_t(extents.size()), e);
}

// The names of a fragment-reference dataset, in element order.
std::vector<std::string> readNames(hid_t dataset, uint64_t n)
{
    Id type(H5Dget_type(dataset), "text type");
    // The element size is the fixed width of one name in the buffer. With three names of width 8,
    // they begin at bytes 0, 8 and 16, which is why variable-length strings are refused below.
    const std::size_t length = H5Tget_size(type);
    // The product is checked for overflow and capped at 2^40 bytes before the buffer is allocated,
    // as both factors come from the file.
    uint64_t bytes;
    if (H5Tget_class(type) != H5T_STRING || H5Tis_variable_str(type) > 0 || length == 0 ||
        __builtin_mul_overflow(n, uint64_t(length), &bytes) || bytes > (uint64_t(1) << 40))
        throw Error("fragment names of an unexpected kind");
    Id mem(H5Tcopy(type), "text type");
    std::vector<char> buf(std::size_t(bytes) + 1, '\0');
    std::vector<std::string> names(n);
    if (n) {
        checkStatus(H5Dread(dataset, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf.data()), "reading fragment names");
        // Reading uses a copy of the stored type, so the padding stays as the file has it, and
        // unpaddedText needs its kind to find where a name ends.
        const H5T_str_t padding = H5Tget_strpad(type);
        for (uint64_t i = 0; i < n; ++i)
            names[i] = unpaddedText(buf.data() + i * length, length, padding);
    }
    return names;
}

MemBase::ArrayRef newArray(const Format& f, const std::vector<uint64_t>& extents)
{
    MemBase::ArrayRef a = createRegisteredArray(*f.type, dynamicSize(extents));
    // A null array means the element type and rank have no registered implementation here. Turning
    // it into an exception lets the callers use the result without testing it.
    if (!a)
        throw Error("no module of this process stores arrays of " + typeName(*f.type) + " (element type \"" +
                    std::string(f.name) + "\") of rank " + std::to_string(extents.size()));
    return a;
}

void fillReferences(MemBase& array, const std::vector<std::string>& names, FragmentIDCollection& ids)
{
    auto* refs = static_cast<FragmentIDRef*>(array.getPtr());
    if (!refs && !names.empty())
        throw Error("array without storage");
    // An empty name stands for a null reference; the writer stores null references as empty text.
    // The other names are resolved in the given collection, so equal names lead to the same
    // collection entry.
    for (std::size_t i = 0; i < names.size(); ++i)
        refs[i] = names[i].empty() ? FragmentIDRef() : ids.getFragmentID(names[i]);
}

MemBase::ArrayRef readArray(hid_t file, const std::string& path, const Format& f, const std::vector<uint64_t>& extents,
                            FragmentIDCollection* ids)
{
    Id dataset(H5Dopen2(file, path.c_str(), H5P_DEFAULT), path.c_str());
    uint64_t n = 0;
    if (!productFits(extents, f.size, n))
        throw Error(path + ": too large");
    MemBase::ArrayRef array = newArray(f, extents);
    // H5Dread is not told how large its destination is, so the array must have exactly the
    // expected number of elements before its storage is handed over.
    if (array->nElements() != n)
        throw Error(path + ": the allocated array has another size");
    void* data = array->getPtr();
    if (n && !data)
        throw Error(path + ": array without storage");
    switch (f.kind) {
    case Kind::Plain:
        if (n) {
            // Large arrays that the read is about to fill for the first time: about a fifth of the read's
            // time for a fragment of millions of points.
            qtarn::adviseHugePages(data, n * f.size, uint64_t(8) << 20);
            Id mem(f.make(), "element type");
            checkStatus(H5Dread(dataset, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), path.c_str());
        }
        break;
    case Kind::FragmentRef: {
        FragmentIDCollectionRef own;
        // Without a collection from the caller, the names are resolved in one made for this call,
        // and the references then do not belong to a grid's collection. apply() sets the source's
        // collection so that lazy loading takes the other path.
        if (!ids) {
            own = FragmentIDCollectionRef(new FragmentIDCollection);
            ids = own.getPtrValue();
        }
        fillReferences(*array, readNames(dataset, n), *ids);
        break;
    }
    case Kind::IndexList: {
        Id space(H5Dget_space(dataset), path.c_str());
        // The rank is checked before the dimensions are fetched, because HDF5 writes as many
        // entries as the dataspace has dimensions. Four array dimensions and one for the rows just
        // fit.
        hsize_t dims[5];
        const int rank = H5Sget_simple_extent_ndims(space);
        if (rank != int(extents.size()) + 1 || rank > 5)
            throw Error(path + ": index lists of another shape");
        H5Sget_simple_extent_dims(space, dims, nullptr);
        // The last, fastest dimension is the row width: one word for the list's length, then room
        // for its entries, so a width of zero cannot hold even the length.
        const uint64_t width = dims[rank - 1];
        uint64_t words;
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
            // The first word counts the entries behind it. With a width of 4, the row 2 7 9 0
            // becomes the list {7, 9}. A count of 3 still fits, while 4 would reach into the next
            // row.
            if (row[0] >= width)
                throw Error(path + ": an index list longer than its row");
            lists[i].assign(row + 1, row + 1 + row[0]);
        }
        break;
    }
    case Kind::Uniform:
        // A raster is described by a record and not by stored elements; load() handles that kind
        // before it gets here.
        throw Error(path + ": not an array");
    }
    return array;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// The lazy source of one fragment's data.

MemBase::ArrayRef DatasetSource::load() const
{
    // Errors end here: they are reported on the console and become a null array, so a caller has
    // to test the result. The lock is taken inside the block and is therefore released before the
    // message is written.
    try {
        hdf5::Lock lock;
        if (format->kind == Kind::Uniform) {
            // The raster is rebuilt from the origin, spacing and extents that were read along with
            // the structure, so this branch does not access the file.
            auto raster = UniformCartesianArray::create(
                Eagle::PhysicalSpace::point(uniform.origin[0], uniform.origin[1], uniform.origin[2]),
                Eagle::PhysicalSpace::vector(uniform.delta[0], uniform.delta[1], uniform.delta[2]), uniform.extents);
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

const FiberTypeBase* DatasetSource::fiberType() const
{
    // A raster record holds no elements of its own, so the type reported is that of the points the
    // raster yields, not that of the record.
    return findRegisteredType(format->kind == Kind::Uniform ? typeid(Eagle::PhysicalSpace::point) : *format->type);
}

bool DatasetSource::size(DynamicSize& size) const
{
    // The answer comes from the description made while reading, so asking for a size neither loads
    // the data nor needs the file lock.
    size = format->kind == Kind::Uniform ? DynamicSize{uniform.extents[0], uniform.extents[1], uniform.extents[2]}
                                         : dynamicSize(extents);
    return true;
}

// ------------------------------------------------------------------------------------------------
// What a file holds.

struct FragmentDesc {
    // Stays empty for unfragmented data, which apply() files under a null fragment reference
    // instead of a name.
    std::string name;
    bool unfragmented = false;
    std::shared_ptr<DatasetSource> source;
    std::vector<std::pair<std::string, Kelbo::Attributes::chunk_ref_t>> attributes;
    MemBase::ArrayRef data;              // read now (eager loading), except fragment references
    std::vector<std::string> references; // eager fragment references, resolved when applied
    // Tells eagerly read references from lazily loaded ones, since data is null in both cases.
    bool eagerReferences = false;
};

struct FieldDesc {
    std::string name;
    std::vector<FragmentDesc> fragments;
};

struct RepresentationDesc {
    // The base kind and the decoded name joined by a colon, such as "Chart:xyz", in the form
    // makeRepresentation() takes.
    std::string baseKey;
    std::vector<FieldDesc> fields;
};

struct SkeletonDesc {
    SkeletonID id;
    // Zero means that no regular layout was stored, and apply() then leaves the skeleton's layout
    // alone.
    int layout = 0;
    std::vector<RepresentationDesc> representations;
};

struct ChartDesc {
    std::string name;
    int dimension = 3;
};

struct GridDesc {
    std::string name;
    std::vector<std::string> fragmentIDs;
    std::vector<ChartDesc> charts;
    std::vector<SkeletonDesc> skeletons;
};

struct SliceDesc {
    double time = 0;
    std::vector<GridDesc> grids;
};

// Separates reading from changing a bundle: a malformed file throws while this is being filled,
// before apply() has altered anything.
struct Contents {
    std::vector<SliceDesc> slices;
};

namespace {

// ------------------------------------------------------------------------------------------------
// The reader.

class Reader {
public:
    Reader(const std::string& file, bool lazy) : lazy_(lazy), main_(openFile(file)) {}

    std::shared_ptr<Contents> read()
    {
        auto contents = std::make_shared<Contents>();
        for (const auto& link : links(main_->id)) {
            // The group of committed element types sits beside the slices at the top of the file,
            // and is the one entry there that is not a slice.
            if (link.name == TypesGroup)
                continue;
            if (link.type != H5L_TYPE_HARD || objectType(main_->id, link.name) != H5O_TYPE_GROUP)
                throw Error(where(*main_, "/" + link.name) + ": not a time slice");
            Id group(H5Gopen2(main_->id, link.name.c_str(), H5P_DEFAULT), link.name.c_str());
            if (!hasAttribute(group, "Time"))
                throw Error(where(*main_, "/" + link.name) + ": a time slice without time");
            SliceDesc slice;
            slice.time = readNumberAttribute<double>(group, "Time", H5T_NATIVE_DOUBLE);
            // This check must come before the comparison with earlier slices: NaN is unequal to
            // itself, so two such slices would not be noticed as duplicates.
            if (!std::isfinite(slice.time))
                throw Error(where(*main_, "/" + link.name) + ": time is not a finite number");
            // Times are compared as numbers, not by link name, because apply() looks slices up by
            // time and would merge two equal ones. Thus 0.0 and -0.0 count as the same time.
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

    // Two link names are reserved, for the fragment identifiers and for the charts. Any other
    // entry has to be a skeleton, so an unfamiliar link makes the read fail instead of being
    // skipped.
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
                if (committedFormat(f, type) != formatNamed("FragmentRef"))
                    throw Error(where(f, p) + ": fragment identifiers are not text");
                Id space(H5Dget_space(ds), p.c_str());
                if (H5Sget_simple_extent_ndims(space) != 1)
                    throw Error(where(f, p) + ": fragment identifiers are not a list");
                // The byte count is worked out with an overflow check and passed to requireStored
                // before readNames() allocates memory for that many names.
                const uint64_t n = uint64_t(H5Sget_simple_extent_npoints(space));
                uint64_t bytes;
                if (__builtin_mul_overflow(n, uint64_t(H5Tget_size(type)), &bytes))
                    throw Error(where(f, p) + ": too large");
                requireStored(f, ds, bytes, where(f, p));
                grid.fragmentIDs = readNames(ds, n);
            } else if (l.name == ChartsGroup) {
                Id charts(H5Gopen2(group, l.name.c_str(), H5P_DEFAULT), p.c_str());
                for (const auto& c : links(charts)) {
                    Id chart(H5Gopen2(charts, c.name.c_str(), H5P_DEFAULT), (p + "/" + c.name).c_str());
                    if (!hasAttribute(chart, "Type") || readStringAttribute(chart, "Type") != "Cartesian3D")
                        throw Error(where(f, p + "/" + c.name) + ": a chart of unknown type");
                    ChartDesc d;
                    d.name = decodeName(c.name);
                    // A chart without a stored dimension counts as three-dimensional.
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
        // The link name has to be the one derived from both attributes, which is how the writer
        // names the group. A mismatch means that name and attributes contradict each other, and
        // neither is preferred.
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
            // The writer splits this key at its first colon, so a decoded name may itself contain
            // colons: "Chart:a:b" is the base "Chart" with the name "a:b".
            d.baseKey = base + ":" + decodeName(r.name);
            for (const auto& fl : links(rep))
                d.fields.push_back(readField(f, rep, p, fl));
            s.representations.push_back(std::move(d));
        }
        return s;
    }

    // Store names are resolved against the directory of the main file, not the working directory.
    // Each resolved path is opened once, and all fields linked to that store share the handle.
    FileHandle& externalFile(const std::string& name)
    {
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
        if (link.type == H5L_TYPE_EXTERNAL) {
            H5L_info_t info;
            checkStatus(H5Lget_info(rep, link.name.c_str(), &info, H5P_DEFAULT), p.c_str());
            // The extra zero byte keeps the link value terminated. H5Lunpack_elink_val returns
            // pointers into this buffer, so it must outlive the use of the file name and object
            // path.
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
            // The shared pointer is fetched from the map, under the key externalFile() used,
            // because the fragment sources need shared ownership of the file and not a mere
            // reference.
            readFragments(externals_.at(joinPath(parentDirectory(main_->path), fileName)), group, objectPath, field);
            return field;
        }
        if (link.type != H5L_TYPE_HARD || objectType(rep, link.name) != H5O_TYPE_GROUP)
            throw Error(where(f, p) + ": not a field");
        Id group(H5Gopen2(rep, link.name.c_str(), H5P_DEFAULT), p.c_str());
        readFragments(&f == main_.get() ? main_ : externals_.at(f.path), group, p, field);
        return field;
    }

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
            // Shared ownership keeps the file open for lazy loading after the Reader is gone.
            source->file = f;
            source->path = p;
            source->format = committedFormat(*f, type);
            if (!source->format)
                throw Error(where(*f, p) + ": data of an unknown element type");
            Id space(H5Dget_space(ds), p.c_str());
            const int rank = H5Sget_simple_extent_ndims(space);
            if (source->format->kind == Kind::Uniform) {
                if (H5Sget_simple_extent_type(space) != H5S_SCALAR)
                    throw Error(where(*f, p) + ": a raster that is not one record");
                requireStored(*f, ds, sizeof(UniformRecord), where(*f, p));
                Id mem(source->format->make(), "raster type");
                // The record is read even in lazy mode, as load(), fiberType() and size() work
                // from it without opening the dataset.
                checkStatus(H5Dread(ds, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, &source->uniform), p.c_str());
                const std::vector<uint64_t> nodes(std::begin(source->uniform.extents),
                                                  std::end(source->uniform.extents));
                uint64_t n;
                // The record is small whatever extents it claims, so the number of nodes is
                // checked as if all points were held in memory.
                if (!productFits(nodes, sizeof(Eagle::PhysicalSpace::point), n))
                    throw Error(where(*f, p) + ": a raster of more nodes than can be held");
            } else {
                // Index lists carry one more dimension: the row of each list.
                const int arrayRank = source->format->kind == Kind::IndexList ? rank - 1 : rank;
                // Arrays have one to four dimensions. An index-list dataset may have five, the row
                // being the last, so the dimension buffer below is large enough for both.
                if (arrayRank < 1 || arrayRank > 4 || H5Sget_simple_extent_type(space) != H5S_SIMPLE)
                    throw Error(where(*f, p) + ": an array of rank " + std::to_string(arrayRank));
                hsize_t dims[5];
                H5Sget_simple_extent_dims(space, dims, nullptr);
                // HDF5 lists the slowest dimension first and the bundle's arrays the fastest, so
                // the order is reversed. Dimensions 4, 3, 2 become extents 2, 3, 4. For index
                // lists of dimensions 4, 3, 2, 6 the result is the same, with the row width 6 left
                // out.
                for (int k = 0; k < arrayRank; ++k)
                    source->extents.push_back(dims[arrayRank - 1 - k]);
                uint64_t n;
                if (!productFits(source->extents, source->format->size, n))
                    throw Error(where(*f, p) + ": too large");
                // What the dataset declares, in the file's elements: text of its own length, index
                // lists a row each.
                uint64_t bytes = 0;
                // An element's size in the file can differ from its size in memory. Ten index
                // lists with rows of 5 words take 10 * 5 * 4 = 200 bytes in the file, whatever a
                // vector object occupies.
                const uint64_t element = source->format->kind == Kind::FragmentRef ? H5Tget_size(type)
                                         : source->format->kind == Kind::IndexList ? dims[rank - 1] * 4
                                                                                   : source->format->size;
                if (__builtin_mul_overflow(n, element, &bytes))
                    throw Error(where(*f, p) + ": too large");
                requireStored(*f, ds, bytes, where(*f, p));
            }
            readAttributes(*f, ds, p, d);
            if (!lazy_ && source->format->kind != Kind::Uniform) {
                if (source->format->kind == Kind::FragmentRef) {
                    // The same product passed the check above, so the result needs no second test.
                    uint64_t n;
                    productFits(source->extents, source->format->size, n);
                    // Only the text is kept for now: the grid whose collection must resolve these
                    // names is not known until apply().
                    d.references = readNames(ds, n);
                    d.eagerReferences = true;
                } else {
                    d.data = readArray(f->id, p, *source->format, source->extents, nullptr);
                }
            } else if (!lazy_) {
                // load() reports failure as a null array, which an eager read turns back into an
                // error. It also takes the lock that read() already holds, so that lock has to
                // allow nesting within a thread.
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
        H5O_info_t info;
        checkStatus(H5Oget_info2(object, &info, H5O_INFO_NUM_ATTRS), path.c_str());
        for (hsize_t i = 0; i < info.num_attrs; ++i) {
            Id attribute(H5Aopen_by_idx(object, ".", H5_INDEX_NAME, H5_ITER_INC, i, H5P_DEFAULT, H5P_DEFAULT),
                         path.c_str());
            const std::string name = attributeName(attribute);
            // An attribute of unknown type is reported and skipped, while a fragment of unknown
            // type makes the whole read fail.
            const Format* fmt = attributeFormat(f, attribute);
            if (!fmt) {
                Kelbo::Console() << "Fiber::Bundle: " << where(f, path) << ": attribute \"" << name
                                 << "\" of an unknown type is left out";
                continue;
            }
            Id space(H5Aget_space(attribute), name.c_str());
            const hssize_t n = H5Sget_simple_extent_npoints(space);
            uint64_t bytes;
            // An attribute claiming more bytes than its whole file has is refused before a chunk
            // is allocated for it.
            if (n < 0 || __builtin_mul_overflow(uint64_t(n), uint64_t(fmt->size), &bytes) || bytes > f.length)
                throw Error(where(f, path) + ": attribute \"" + name + "\" larger than its file");
            Kelbo::Attributes::chunk_ref_t chunk = newChunk(*fmt, uint64_t(n));
            if (!chunk) {
                Kelbo::Console() << "Fiber::Bundle: " << where(f, path) << ": attribute \"" << name
                                 << "\" has an element type no module of this process stores; it is left out";
                continue;
            }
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
        // The argument serves just to carry the element type into the generic lambda; its value is
        // not used.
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
        // Types outside the plain numbers above depend on what is registered in this process. A
        // null result makes readAttributes() leave the attribute out.
        const FiberTypeBase* type = findRegisteredType(t);
        return type ? type->newChunk(n) : Ref();
    }

    bool lazy_;
    std::shared_ptr<FileHandle> main_;
    std::map<std::string, std::shared_ptr<FileHandle>> externals_;
};

} // namespace

std::shared_ptr<Contents> read(const std::string& file, bool lazy)
{
    // Declared before the reader so that it is destroyed after it: files that no source holds any
    // longer are closed while the lock is still held.
    hdf5::Lock lock;
    Reader reader(file, lazy);
    return reader.read();
}

// ------------------------------------------------------------------------------------------------

void apply(const Contents& contents, Bundle& bundle)
{
    for (const auto& s : contents.slices) {
        SliceRef slice = bundle[s.time];
        for (const auto& g : s.grids) {
            Grid::Ref grid = (*slice)(g.name);
            // A new grid joins the slice once it is completely filled, at the end of the loop. A
            // grid that already exists is changed in place and keeps what the file does not
            // mention.
            const bool fresh = !grid;
            if (fresh)
                grid = Grid::Ref(new Grid(g.name));
            FragmentIDCollection& ids = *grid->getFragmentIDCollection();
            // Registering the stored names first also brings in fragments for which no field has
            // data.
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
                            // Set on the shared source, so that references loaded later resolve in
                            // this grid's collection as well.
                            fr.source->ids = grid->getFragmentIDCollection();
                            MemBase::ArrayRef data = fr.data;
                            if (fr.eagerReferences) {
                                // Eager references become an array now that the grid's collection
                                // is at hand.
                                data = newArray(*fr.source->format, fr.source->extents);
                                fillReferences(*data, fr.references, ids);
                            }
                            // Data in memory is given to the creator directly. Otherwise the
                            // creator gets the source, which the writer can later recognize to
                            // copy an unchanged dataset from file to file.
                            CreatorRef creator(data ? new ArrayCreator(data)
                                                    : new ArrayCreator(std::shared_ptr<const ArraySource>(fr.source)));
                            for (const auto& a : fr.attributes)
                                creator->setAttribute(a.first, a.second);
                            // Marked after the attributes are set, when the creator matches what
                            // the file holds.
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

} // namespace Fiber::bundlefile
