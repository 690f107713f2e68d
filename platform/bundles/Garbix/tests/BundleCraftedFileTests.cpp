// Files made to mislead the reader, and what killed saves leave behind: every crafted file is
// refused with its reason (or read, where it is sound) in bounded memory and time, and the next
// save clears the temporaries of writers that are gone.
#include "TestArrays.hpp"

#include <Ackra/UniformCartesianArray.hpp>

#include <gtest/gtest.h>

#include <dirent.h>
#include <hdf5.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Fiber;
using namespace testarrays;
using Eagle::PhysicalSpace::point;

namespace {

BundlePtr craftedCloud()
{
    BundlePtr b(new Bundle);
    Grid::Ref g = (*(*b)[0.0])["cloud"];
    Field::Ref f(static_cast<const Field::Ref&>((*g->makeCartesianRepresentation(3, ""))[FIBER_POSITIONS]));
    f->createCreator(MemBase::ArrayRef(makePoints({point(1, 2, 3), point(4, 5, 6)})), "f0", 2,
                     Kelbo::Cache::MemCache());
    return b;
}

// The group that holds the dataset of fragment "f0", for adding crafted neighbours.
std::string fragmentGroupOf(hid_t file)
{
    std::string found;
    H5Ovisit(
        file, H5_INDEX_NAME, H5_ITER_INC,
        [](hid_t, const char* name, const H5O_info_t* info, void* data) -> herr_t {
            const std::string path = name;
            if (info->type == H5O_TYPE_DATASET && path.size() > 3 && path.compare(path.size() - 3, 3, "/f0") == 0) {
                *static_cast<std::string*>(data) = "/" + path.substr(0, path.size() - 3);
                return 1;
            }
            return 0;
        },
        &found);
    return found;
}

// Opens a saved file for changing; the change gets the file, the group of fragment f0, and the
// file's committed point type.
void craft(const std::string& path, const std::function<void(hid_t file, hid_t group, hid_t pointType)>& change)
{
    hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const std::string groupPath = fragmentGroupOf(file);
    ASSERT_FALSE(groupPath.empty());
    hid_t group = H5Gopen2(file, groupPath.c_str(), H5P_DEFAULT);
    hid_t pointType = H5Topen2(file, "/Types/point", H5P_DEFAULT);
    change(file, group, pointType);
    H5Tclose(pointType);
    H5Gclose(group);
    H5Fclose(file);
}

// The group a group lies in (a field's representation).
hid_t parentOf(hid_t group)
{
    char name[1024] = {};
    H5Iget_name(group, name, sizeof name);
    std::string path = name;
    path = path.substr(0, path.find_last_of('/'));
    const hid_t file = H5Iget_file_id(group);
    const hid_t parent = H5Gopen2(file, path.c_str(), H5P_DEFAULT);
    H5Fclose(file);
    return parent;
}

// A dataset of the given dimensions whose space is never written: chunked, so HDF5 stores nothing.
void declareOnly(hid_t group, const char* name, hid_t type, std::vector<hsize_t> dims)
{
    hid_t space = H5Screate_simple(int(dims.size()), dims.data(), nullptr);
    hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    std::vector<hsize_t> chunk(dims.size(), 1);
    H5Pset_chunk(dcpl, int(chunk.size()), chunk.data());
    hid_t ds = H5Dcreate2(group, name, type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    H5Dclose(ds);
    H5Pclose(dcpl);
    H5Sclose(space);
}

void replaceFormat(hid_t file, const std::string& text, std::size_t size, H5T_str_t padding)
{
    H5Adelete(file, "Format");
    hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, size);
    H5Tset_strpad(type, padding);
    hid_t space = H5Screate(H5S_SCALAR);
    hid_t attribute = H5Acreate2(file, "Format", type, space, H5P_DEFAULT, H5P_DEFAULT);
    std::string stored = text;
    stored.resize(size, padding == H5T_STR_SPACEPAD ? ' ' : '\0');
    H5Awrite(attribute, type, stored.data());
    H5Aclose(attribute);
    H5Sclose(space);
    H5Tclose(type);
}

// A change that gives the field's representation an external link "Classes" to the file.
std::function<void(hid_t, hid_t, hid_t)> externalLinkTo(const char* file)
{
    return [file](hid_t, hid_t group, hid_t) {
        hid_t rep = parentOf(group);
        H5Lcreate_external(file, "/x", rep, "Classes", H5P_DEFAULT, H5P_DEFAULT);
        H5Gclose(rep);
    };
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class BundleCraftedFiles : public ::testing::Test {
protected:
    void SetUp() override { registerAll(); }
};

TEST_F(BundleCraftedFiles, AreRefusedWithTheirReasonOrReadWhenSound)
{
    TempDir dir;
    ::mkfifo(dir.file("fifo.f5").c_str(), 0600);
    ::mkdir(dir.file("folder.f5").c_str(), 0755);
    struct Case {
        const char* what;
        std::function<void(hid_t, hid_t, hid_t)> change;
        const char* refusal; // in the error; null: the file reads
    };
    const uint64_t big = uint64_t(1) << 27;
    const Case cases[] = {
        {"2^27 points declared, nothing stored", [&](hid_t, hid_t g, hid_t pt) { declareOnly(g, "f1", pt, {big}); },
         "declares"},
        {"2^64 points declared",
         [](hid_t, hid_t g, hid_t pt) {
             declareOnly(g, "f1", pt, {hsize_t(1) << 32, hsize_t(1) << 32});
         },
         "too large"},
        {"an external link to a FIFO", externalLinkTo("fifo.f5"), "not a regular file"},
        {"an external link to a folder", externalLinkTo("folder.f5"), "not a regular file"},
        {"\"Format\" null-padded at its exact length",
         [](hid_t f, hid_t, hid_t) { replaceFormat(f, "QuonTarn bundle", 15, H5T_STR_NULLPAD); }, nullptr},
        {"\"Format\" space-padded",
         [](hid_t f, hid_t, hid_t) { replaceFormat(f, "QuonTarn bundle", 24, H5T_STR_SPACEPAD); }, nullptr},
        {"\"Format\" space-padded at its exact length",
         [](hid_t f, hid_t, hid_t) { replaceFormat(f, "QuonTarn bundle", 15, H5T_STR_SPACEPAD); }, nullptr},
        {"\"Format\" null-terminated",
         [](hid_t f, hid_t, hid_t) { replaceFormat(f, "QuonTarn bundle", 16, H5T_STR_NULLTERM); }, nullptr},
    };
    const long before = peakKilobytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("crafted.f5");
        ASSERT_TRUE(craftedCloud()->save(path));
        craft(path, c.change);
        for (bool eager : {false, true}) {
            bool ok = false;
            BundlePtr back(new Bundle);
            Bundle::load(ok, path, back, ProgressRef(), eager);
            if (c.refusal) {
                EXPECT_FALSE(ok);
                EXPECT_NE(back->getLastError().find(c.refusal), std::string::npos) << back->getLastError();
            } else {
                EXPECT_TRUE(ok) << back->getLastError();
            }
        }
    }
    // Nothing near what the files declare (3 GiB of points) was ever allocated.
    EXPECT_LT(peakKilobytes() - before, 512 * 1024);
}

TEST_F(BundleCraftedFiles, RasterExtentsBeyondSixtyFourBitsAreRefused)
{
    TempDir dir;
    const std::string path = dir.file("raster.f5");
    {
        BundlePtr b(new Bundle);
        Grid::Ref g = (*(*b)[0.0])["terrain"];
        Field::Ref f(static_cast<const Field::Ref&>((*g->makeCartesianRepresentation(3, ""))[FIBER_POSITIONS]));
        const uint64_t extents[3] = {4, 3, 1};
        f->createCreator(MemBase::ArrayRef(UniformCartesianArray::create(
                             point(0, 0, 0), Eagle::PhysicalSpace::vector(1, 1, 1), extents)),
                         "f0", 2, Kelbo::Cache::MemCache());
        ASSERT_TRUE(b->save(path));
    }
    craft(path, [](hid_t, hid_t g, hid_t) {
        hid_t ds = H5Dopen2(g, "f0", H5P_DEFAULT);
        hid_t type = H5Dget_type(ds);
        std::vector<unsigned char> record(H5Tget_size(type));
        H5Dread(ds, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, record.data());
        const uint64_t extents[3] = {uint64_t(1) << 32, uint64_t(1) << 32, 2};
        std::memcpy(record.data() + 48, extents, sizeof extents); // after origin and delta
        H5Dwrite(ds, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, record.data());
        H5Tclose(type);
        H5Dclose(ds);
    });
    bool ok = true;
    BundlePtr back(new Bundle);
    Bundle::load(ok, path, back, ProgressRef(), false);
    EXPECT_FALSE(ok);
    EXPECT_NE(back->getLastError().find("more nodes than can be held"), std::string::npos) << back->getLastError();
}

// A file of HDF5's older format (its default), whose metadata carry no checksum: here its
// superblock's driver information block, at 255, declares 4 GiB, which HDF5 would read, zeros past
// the file's end, before refusing the file. Such files are refused before HDF5 opens them.
TEST_F(BundleCraftedFiles, FilesOfTheFormatWithoutChecksumsAreRefusedUnread)
{
    TempDir dir;
    const std::string path = dir.file("driver.f5");
    H5Fclose(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    std::string bytes = readFile(path);
    ASSERT_GT(bytes.size(), 0x110u);
    ASSERT_EQ(bytes[8], 0);  // superblock version
    ASSERT_EQ(bytes[13], 8); // size of addresses
    const uint64_t at = 0xff;
    const uint32_t declared = 0xffff0000u;
    std::memcpy(&bytes[0x30], &at, sizeof at); // after the base, free-space and end addresses
    std::memcpy(&bytes[at + 4], &declared, sizeof declared);
    writeFile(path, bytes);

    const long before = peakKilobytes();
    for (bool eager : {false, true}) {
        bool ok = true;
        BundlePtr back(new Bundle);
        Bundle::load(ok, path, back, ProgressRef(), eager);
        EXPECT_FALSE(ok);
        EXPECT_NE(back->getLastError().find("is not a bundle file (an HDF5 file of another layout)"), std::string::npos)
            << back->getLastError();
    }
    EXPECT_LT(peakKilobytes() - before, 512 * 1024);
}

std::vector<std::string> temporariesIn(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    while (const dirent* e = d ? ::readdir(d) : nullptr)
        if (std::strstr(e->d_name, ".tmp-"))
            names.push_back(e->d_name);
    if (d)
        ::closedir(d);
    return names;
}

// A process that is gone: its id, reaped.
pid_t goneProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(BundleCraftedFiles, TheNextSaveRemovesTemporariesOfWritersThatAreGone)
{
    TempDir dir;
    const std::string target = dir.file("cloud.f5");
    const std::string gone = ".cloud.f5.tmp-" + std::to_string(goneProcess()) + "-a1B2c3";
    const std::string live = ".cloud.f5.tmp-" + std::to_string(::getppid()) + "-d4E5f6";
    const std::string otherTarget = ".other.f5.tmp-" + std::to_string(goneProcess()) + "-g7H8i9";
    const std::string unlikeOurs = ".cloud.f5.tmp-XyZ123";
    for (const std::string& name : {gone, live, otherTarget, unlikeOurs})
        writeFile(dir.file(name), std::string(4096, 'x')); // what a killed save leaves

    ASSERT_TRUE(craftedCloud()->save(target));
    std::vector<std::string> left = temporariesIn(dir.path());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {live, otherTarget, unlikeOurs};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);

    bool ok = false;
    Bundle::load(ok, target, BundlePtr(), ProgressRef(), true);
    EXPECT_TRUE(ok);
}

} // namespace
