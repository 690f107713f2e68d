/*
 * Turns the rings of one shapefile into index lists over a shared vertex array and saves them as a
 * line set with a shape number and a height at every vertex. convert() first tests the raw bytes
 * of the .shp, .shx and .dbf, since shapelib is to see only files whose declared lengths fit, then
 * opens them, settles the shape type and the height field, and reads shape by shape into Rings.
 * The bundle is built only after the last shape has passed, so bad input ends before anything is
 * written. Helpers report trouble by throwing, and the exported function turns each standard
 * exception into the returned text.
 */
#include <Umrissa/ShapefileToF5.hpp>

#include <fiberarrays/ArrayRef.hpp>
#include <Garbix/Bundle.hpp>
#include <Mescha/CellGrids.hpp>
#include <fiberarrays/MemArray.hpp>
#include <objectmodel/Chunk.hpp>
#include <Kelbo/Console.hpp>
#include <qtarn/Reasons.hpp>

#include <shapefil.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

using Eagle::PhysicalSpace::point;

namespace {

using IndexList = std::vector<unsigned int>;
using Progress = Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>;

// Its text goes to the caller unchanged as the answer of ShapefileToF5, so it has to be a complete
// reason for a user.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Numeric fields that give a building's height, in the order they are looked for (the .dbf keeps
// field names of ten characters at most; shapelib compares them ignoring case).
const char* const HeightFieldNames[] = {"HEIGHT", "HOEHE", "MEASUREDHE"};

// The three deleters let unique_ptr release shapelib's handles on every path, including the many
// throws in convert().
struct ShpCloser {
    void operator()(SHPInfo* h) const { SHPClose(h); }
};
struct DbfCloser {
    void operator()(DBFInfo* h) const { DBFClose(h); }
};
struct ObjectDestroyer {
    void operator()(SHPObject* o) const { SHPDestroyObject(o); }
};

// Copies the values into a new one-dimensional array, so the vector may change or go away
// afterwards. The array's length is the vector's.
template <class T> Fiber::MemBase::ArrayRef makeArray(const std::vector<T>& values)
{
    const Fiber::ArrayRef<T, 1> array{Fiber::MultiIndex<1>(values.size())};
    std::copy(values.begin(), values.end(), array.elements().begin());
    return Fiber::MemBase::ArrayRef(array.getArray());
}

// Compares exactly, without tolerance, and z counts too: a PolyLineZ part whose ends differ only
// in height is not closed.
bool samePoint(const point& a, const point& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// The rings of all shapes, read and checked.
struct Rings {
    std::string file;
    // positions, shapes and heights run in parallel: entry n of each describes vertex n, so they
    // must grow together.
    std::vector<point> positions;
    std::vector<unsigned int> shapes;
    std::vector<double> heights;
    // One list per ring, holding indices into positions with the first index repeated at the end.
    std::vector<IndexList> lines;
    int openParts = 0;

    // Appends each part of one shape as its own ring. With 10 vertices stored already, a square
    // given as A B C D A adds four vertices, 10 to 13, and the list 10 11 12 13 10.
    void add(const SHPObject& o, int shape, double height, bool polygon)
    {
        for (int part = 0; part < o.nParts; ++part) {
            const int first = o.panPartStart[part];
            // A part ends where the next one starts, and the last one at the shape's vertex count.
            // With 9 vertices and starts 0 and 5 the parts are 0 to 4 and 5 to 8.
            const int end = part + 1 < o.nParts ? o.panPartStart[part + 1] : o.nVertices;
            // Guards the reads from padfX, padfY and padfZ below. An empty part passes here; it
            // then fails as a short ring in a polygon and is skipped in a line string.
            if (first < 0 || end > o.nVertices || first > end)
                throw Failure(qtarn::reason::fill(qtarn::reason::ShapePartsOutOfOrder, file, std::to_string(shape)));
            std::vector<point> ring;
            for (int v = first; v < end; ++v) {
                const point p(o.padfX[v], o.padfY[v], o.padfZ[v]);
                if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
                    throw Failure(
                        qtarn::reason::fill(qtarn::reason::ShapeCoordinateNotANumber, file, std::to_string(shape)));
                ring.push_back(p);
            }
            // A single point would equal itself, hence the size test. The repeated vertex is
            // dropped so that each corner is stored once.
            const bool closed = ring.size() > 1 && samePoint(ring.front(), ring.back());
            if (closed)
                ring.pop_back();
            if (!polygon && !closed) {
                ++openParts; // a line string that is no outline
                continue;
            }
            // Counted without the closing vertex. A closed line string A B A has two left and
            // fails the whole conversion, while an open one is merely skipped.
            if (ring.size() < 3)
                throw Failure(qtarn::reason::fill(qtarn::reason::ShapeShortRing, file, std::to_string(shape)));
            IndexList line;
            for (const point& p : ring) {
                // The index is taken before the push, so it is that of the vertex about to be
                // stored. convert() checks the total against the range of unsigned int before the
                // lists are used.
                line.push_back(static_cast<unsigned int>(positions.size()));
                positions.push_back(p);
                shapes.push_back(static_cast<unsigned int>(shape));
                heights.push_back(height);
            }
            // Closes the ring by index, which also closes polygon rings whose last vertex did not
            // repeat the first.
            line.push_back(line.front());
            lines.push_back(std::move(line));
        }
    }
};

// The file of the extension beside the shapefile, as shapelib finds it; "" when there is none.
std::string besideFile(const std::string& shp, const char* lower, const char* upper)
{
    // A dot counts as the start of an extension only after the last slash: "/data.v2/houses" keeps
    // its full name as the base.
    const auto dot = shp.find_last_of('.');
    const auto slash = shp.find_last_of('/');
    const std::string base =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? shp.substr(0, dot) : shp;
    for (const char* extension : {lower, upper}) {
        struct stat st;
        if (::stat((base + extension).c_str(), &st) == 0)
            return base + extension;
    }
    return std::string();
}

std::string attributeFile(const std::string& shp)
{
    return besideFile(shp, ".dbf", ".DBF");
}

// The whole file, or at most its first `limit` bytes; false when it is no regular file.
bool readFile(const std::string& path, std::string& bytes, std::size_t limit = std::string::npos)
{
    // Folders and pipes are refused here, before the size is used to allocate the buffer.
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::min<std::size_t>(limit, std::size_t(st.st_size)), '\0');
    in.read(&bytes[0], std::streamsize(bytes.size()));
    // A file that shrank after stat leaves the stream failed and gives false; an empty file is a
    // success with no bytes.
    return bool(in) || bytes.empty();
}

// The caller must have made sure that four bytes exist from `at` on; neither this nor littleEndian
// checks.
uint32_t bigEndian(const std::string& b, std::size_t at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}

// Starts at the highest byte and shifts down: E8 03 00 00 gives 1000. The .dbf's two lengths are
// read with `bytes` 2.
uint32_t littleEndian(const std::string& b, std::size_t at, int bytes = 4)
{
    uint32_t n = 0;
    for (int i = bytes - 1; i >= 0; --i)
        n = n << 8 | uint8_t(b[at + i]);
    return n;
}

// Checks the shapes and their index against the lengths of their files before shapelib reads them:
// a shapefile's header (file code 9994, version 1000, its length in 16-bit words), and every record
// of the index inside the .shp.
void checkShapesAndIndex(const std::string& name)
{
    // The 100 bytes of header are enough of the .shp, but the index is needed whole for the walk
    // over its records.
    std::string shp, shx;
    if (!readFile(besideFile(name, ".shp", ".SHP"), shp, 100) || !readFile(besideFile(name, ".shx", ".SHX"), shx))
        throw Failure(qtarn::reason::fill(qtarn::reason::ShapefileMissing, name));
    struct stat st;
    ::stat(besideFile(name, ".shp", ".SHP").c_str(), &st);
    const uint64_t shpSize = uint64_t(st.st_size);
    for (const std::string* header : {&shp, &shx})
        if (header->size() < 100 || bigEndian(*header, 0) != 9994 || littleEndian(*header, 28) != 1000)
            throw Failure(qtarn::reason::fill(qtarn::reason::ShapefileNoHeader, name));
    // Widened to 64 bits before doubling, so a large word count cannot wrap. A file longer than
    // its header says is accepted.
    if (uint64_t(bigEndian(shp, 24)) * 2 > shpSize)
        throw Failure(qtarn::reason::fill(qtarn::reason::ShapefileCutShort, name));
    const uint64_t indexLength = uint64_t(bigEndian(shx, 24)) * 2;
    if (indexLength > shx.size() || indexLength < 100)
        throw Failure(qtarn::reason::fill(qtarn::reason::ShapefileIndexCutShort, name));
    // Index entries are 8 bytes after the 100-byte header: a length of 116 holds shapes 0 and 1,
    // at 100 and 108.
    for (uint64_t at = 100, i = 0; at + 8 <= indexLength; at += 8, ++i) {
        const uint64_t offset = uint64_t(bigEndian(shx, at)) * 2, length = uint64_t(bigEndian(shx, at + 4)) * 2;
        // The stored length covers only the content, so the record's own 8-byte header is added.
        if (offset < 100 || offset + 8 + length > shpSize)
            throw Failure(qtarn::reason::fill(qtarn::reason::ShapeOutsideShp, name, std::to_string(i)));
    }
}

// Checks the attribute table's declared records against its length before shapelib reads it; a table
// cut short would answer missing values as 0.
void checkAttributes(const std::string& name, const std::string& attributes)
{
    std::string head;
    if (!readFile(attributes, head, 12) || head.size() < 12)
        throw Failure(qtarn::reason::fill(qtarn::reason::AttributesUnreadable, name));
    struct stat st;
    ::stat(attributes.c_str(), &st);
    const uint64_t records = littleEndian(head, 4), headerLength = littleEndian(head, 8, 2),
                   recordLength = littleEndian(head, 10, 2);
    // A header of 65 bytes and 10 records of 20 need at least 265 bytes. The product of a 32-bit
    // and a 16-bit number fits in 64 bits.
    if (uint64_t(st.st_size) < headerLength + recordLength * records)
        throw Failure(qtarn::reason::fill(qtarn::reason::AttributesCutShort, name));
}

std::string describe(int type)
{
    return SHPTypeName(type) ? SHPTypeName(type) : std::to_string(type);
}

void convert(ConversionArgs& args, const Progress& progress)
{
    if (args.inputFile.empty())
        throw Failure("no shapefile given");
    if (args.outputFile.empty())
        throw Failure("no output file given");
    const std::string name = args.inputFile;
    checkShapesAndIndex(name);
    std::unique_ptr<SHPInfo, ShpCloser> shp(SHPOpen(name.c_str(), "rb"));
    if (!shp)
        throw Failure(qtarn::reason::fill(qtarn::reason::ShapefileUnreadable, name));
    int count = 0, type = 0;
    SHPGetInfo(shp.get(), &count, &type, nullptr, nullptr);
    const bool polygon = type == SHPT_POLYGON || type == SHPT_POLYGONZ;
    if (!polygon && type != SHPT_ARCZ)
        throw Failure(qtarn::reason::fill(qtarn::reason::WrongShapeType, name, describe(type)));

    // A missing table is acceptable for the types with z, whose heights then stay NaN; a table
    // that exists must be readable.
    const std::string attributes = attributeFile(name);
    if (!attributes.empty())
        checkAttributes(name, attributes);
    std::unique_ptr<DBFInfo, DbfCloser> dbf(DBFOpen(name.c_str(), "rb"));
    if (!attributes.empty() && !dbf)
        throw Failure(qtarn::reason::fill(qtarn::reason::AttributesUnreadable, name));
    int heightField = -1;
    const char* heightName = nullptr;
    if (dbf) {
        // The first name present decides: a HEIGHT field of text is an error even if a numeric
        // HOEHE exists.
        for (const char* field : HeightFieldNames)
            if ((heightField = DBFGetFieldIndex(dbf.get(), field)) >= 0) {
                heightName = field;
                break;
            }
        if (heightField >= 0) {
            const DBFFieldType t = DBFGetFieldInfo(dbf.get(), heightField, nullptr, nullptr, nullptr);
            if (t != FTDouble && t != FTInteger)
                throw Failure(qtarn::reason::fill(qtarn::reason::FieldNotNumeric, name, heightName));
            // Record i is taken as the attributes of shape i, which holds only if the counts
            // agree. Without a height field no record is read and the counts may differ.
            if (DBFGetRecordCount(dbf.get()) != count)
                throw Failure(qtarn::reason::fill(qtarn::reason::AttributesDoNotMatch, name));
        }
    }
    // Flat outlines say nothing of the building without its height.
    if (type == SHPT_POLYGON && attributes.empty())
        throw Failure(qtarn::reason::fill(qtarn::reason::AttributesMissing, name));
    if (type == SHPT_POLYGON && heightField < 0)
        throw Failure(qtarn::reason::fill(qtarn::reason::NoHeightField, name));

    Rings rings;
    rings.file = name;
    const std::string text = "Shapes of " + name;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<SHPObject, ObjectDestroyer> o(SHPReadObject(shp.get(), i));
        if (!o)
            throw Failure(qtarn::reason::fill(qtarn::reason::ShapeUnreadable, name, std::to_string(i)));
        // Null shapes add no vertices but keep their number, so the values of the shape field can
        // have gaps.
        if (o->nSHPType == SHPT_NULL)
            continue;
        if (o->nSHPType != type)
            throw Failure(qtarn::reason::fill(qtarn::reason::ShapeOfAnotherType, name, std::to_string(i)));
        // NaN stands for no height. It is set afresh for each shape, so an empty attribute never
        // inherits the previous shape's value.
        double height = std::numeric_limits<double>::quiet_NaN();
        if (heightField >= 0 && !DBFIsAttributeNULL(dbf.get(), i, heightField)) {
            height = DBFReadDoubleAttribute(dbf.get(), i, heightField);
            if (!std::isfinite(height) || height < 0)
                throw Failure(qtarn::reason::fill(qtarn::reason::ShapeNoValidHeight, name, std::to_string(i)));
        }
        if (type == SHPT_POLYGON && std::isnan(height))
            throw Failure(qtarn::reason::fill(qtarn::reason::ShapeNoHeight, name, std::to_string(i)));
        rings.add(*o, i, height, polygon);
        // Of 2500 shapes, those at 0, 1024, 2048 and 2499 report, as 1, 1025, 2049 and 2500. A
        // null shape has left the loop body before this and reports nothing.
        if (progress && (i % 1024 == 0 || i + 1 == count))
            progress->progress(text, i + 1, count);
    }
    // Reached with no lines when the file has no shapes, only null ones, or only open line
    // strings.
    if (rings.lines.empty())
        throw Failure(qtarn::reason::fill(qtarn::reason::NoClosedRing, name));
    if (rings.positions.size() > std::numeric_limits<unsigned int>::max())
        throw Failure(qtarn::reason::fill(qtarn::reason::TooManyPoints, name));

    Fiber::BundlePtr bundle(new Fiber::Bundle);
    const Fiber::Grid::Ref grid = (*bundle)[0.0]->newGrid(args.gridName.empty() ? "Buildings" : args.gridName);
    Fiber::LineSet(grid, makeArray(rings.positions), makeArray(rings.lines), Fiber::MemBase::ArrayRef());
    if (const Fiber::CreatorRef positions = grid->CartesianPositions()->getUnfragmentedCreator())
        positions->setAttribute(Umrissa::ShapeTypeAttribute,
                                Kelbo::Attributes::chunk_ref_t(new Kelbo::Chunk<unsigned int>(
                                    Kelbo::ChunkFill, 1, static_cast<unsigned int>(type))));
    // Both fields lie on the vertices and take their arrays from Rings, one value per position in
    // the same order.
    const Fiber::RepresentationRef vertices = grid->makeCartesianRepresentation(3, "");
    Fiber::Field::Ref((*vertices)[Umrissa::ShapeField])
        ->setPersistentData(makeArray(rings.shapes), Fiber::FragmentIDRef(), Kelbo::Cache::MemCache());
    Fiber::Field::Ref((*vertices)[Umrissa::HeightField])
        ->setPersistentData(makeArray(rings.heights), Fiber::FragmentIDRef(), Kelbo::Cache::MemCache());
    if (!bundle->save(args.outputFile, progress))
        throw Failure(bundle->getLastError());
}

} // namespace

// The handlers go from special to general: std::exception is a base of the other two and would
// catch them if it came first. Only a Failure is also written to the console.
std::string ShapefileToF5(ConversionArgs& args, const Progress& progress)
{
    try {
        convert(args, progress);
        return std::string();
    } catch (const Failure& f) {
        Kelbo::Console() << "Umrissa::ShapefileToF5: " << f.what();
        return f.what();
    } catch (const std::bad_alloc&) {
        return qtarn::reason::fill(qtarn::reason::NoMemoryForShapes, args.inputFile);
    } catch (const std::exception& e) {
        return e.what();
    }
}
