#pragma once
// The column-text converter: text files holding one point per line (words separated by the
// delimiter, a blank by default) become one bundle file with one grid.
//
// The converter is set up with columns: each output column takes its value from one or more words
// of a line (source columns, counted from 0) and converts them to its element type. The column
// "positions" of points (words 0, 1 and 2 with the default column) becomes the grid's vertex
// positions; every other column becomes a field of its own name on the vertices.
#include <Hoxel/PhysicalSpace.hpp>
#include <Garbix/Bundle.hpp>
#include <Kelbo/ChunkBase.hpp>
#include <Kelbo/LoaderProgress.hpp>
#include <objectmodel/Reference.hpp>
#include <Kelbo/StringList.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace Tornwick {

// One output column. Copies share the chunk.
template <class T> struct myColumn {
    std::vector<unsigned int> sourceColumns; // the words of a line that make up one value
    std::string name;
    Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase> data; // filled by the conversion
    bool flag = false;
    T value; // scratch value of the conversion; not initialised
};

using rgb = Eagle::DomainVector<Eagle::Vector<unsigned char, 3>, Eagle::RGB, unsigned char>;

// Codes of convertASCIIToF5.
enum ConversionResult : int {
    ConversionDone = 0,
    BadArguments = 1,     // no input, no output name
    CannotOpenInput = 2,  // an input cannot be opened or read to its end
    NothingToWrite = 3,   // no column gives the positions, two columns share a field, no memory
    NoValidPoint = 4,     // not one line gave a point (a header alone, another delimiter)
    CannotWriteBundle = 5 // the bundle file cannot be written
};

// The lines of the files that a conversion skipped because a column could not read them (empty
// lines and lines of blanks are no such lines): how many, and where the first of them stand.
struct SkippedLines {
    struct Line {
        std::string file; // as the conversion was given it
        uint64_t number;  // counted from 1; CR, LF and CR LF each end a line
    };
    static constexpr std::size_t Listed = 10;
    uint64_t count = 0;
    std::vector<Line> first; // at most Listed, in the order of the files and lines
};

class QTARN_API ColumnAsciiToPointCloudF5 {
public:
    // Type indices of the type table, the order of the column lists.
    enum TypeIndex { Point, TVector, Double, Float, Int, UInt8, UInt16, UInt32, RGB };

    using Columns = std::tuple<std::vector<myColumn<Eagle::PhysicalSpace::point>>,
                               std::vector<myColumn<Eagle::PhysicalSpace::vector>>, std::vector<myColumn<double>>,
                               std::vector<myColumn<float>>, std::vector<myColumn<int>>,
                               std::vector<myColumn<unsigned char>>, std::vector<myColumn<unsigned short>>,
                               std::vector<myColumn<unsigned int>>, std::vector<myColumn<rgb>>>;

    // With defaultColumn, the column "positions" of points from the words 0, 1 and 2.
    explicit ColumnAsciiToPointCloudF5(bool defaultColumn);
    ~ColumnAsciiToPointCloudF5();

    // Adds a column of a type of the type table; empty on success, else "type not supported: "
    // followed by the type, and nothing changes.
    std::string addColumn(std::string& type, std::string& name, std::vector<unsigned int>& sourceColumns);

    // Converts the text files, in order, into one bundle file: the grid of gridName() at time 0,
    // fragments of at most FragmentPoints points, a new fragment for each file. Lines end at CR, LF
    // or CR LF; a UTF-8 byte order mark at the start of a file is skipped. A line with a word that a
    // column cannot read as a value (the word rule of ColumnText.hpp), or without a word a column
    // reads, is shown as showBadLine shows it, skipped and counted in skippedLines(); empty lines
    // are skipped. The output is replaced only when the whole conversion succeeded; on failure the
    // earlier file stays and the reason goes to the progress reporter's message and the console.
    // The integer argument is accepted for the callers' sake and changes nothing. Answers a
    // ConversionResult.
    //
    // Memory: the points read (every column's values), plus one read buffer of 4 MiB or, for a
    // longer line, about that line's length (LineReader.hpp), plus for a skipped line one copy of
    // its longest word for the console. A line of 1 GiB costs about 2 GiB at most.
    int convertASCIIToF5(const Kelbo::StrongPtr<Kelbo::StringList, Kelbo::StringList>& files, const std::string& output,
                         const int& flags,
                         const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>& progress);

    // The conversion without its write: the files read into a new bundle holding the grid. Answers
    // ConversionDone or the code of a failure (reported as by convertASCIIToF5); the output file is
    // not touched.
    int readASCIIToBundle(const Kelbo::StrongPtr<Kelbo::StringList, Kelbo::StringList>& files,
                          const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>& progress,
                          Fiber::BundlePtr& bundle);

    static constexpr uint64_t FragmentPoints = uint64_t(1) << 18;

    // The lines the last conversion skipped (none before the first).
    const SkippedLines& skippedLines() const noexcept { return skipped_; }

    const std::map<std::string, int>& typeTable() const noexcept { return types_; }
    const Columns& columns() const noexcept { return columns_; }
    char delimiter() const noexcept { return delimiter_; }
    const std::string& gridName() const noexcept { return gridName_; }
    unsigned int highestSourceColumn() const noexcept { return highestSource_; }

private:
    std::map<std::string, int> types_;
    Columns columns_;
    // Reserved for conversion settings this converter does not offer (kept zero and unused).
    double reservedScale_[3] = {0.0, 0.0, 0.0};
    char delimiter_ = ' ';
    int64_t reservedFirst_ = -1;
    int64_t reservedSecond_ = 0;
    bool reservedFlag_ = false;
    std::string gridName_ = "myGrid";
    int32_t reservedNumber_ = 0;
    bool reservedOption_ = false;
    unsigned int highestSource_ = 0;
    SkippedLines skipped_;
};

// Converts the words at the source columns into value by the word rule of ColumnText.hpp (the
// whole word one finite number of the type's range, in C notation in every locale): unsigned char
// keeps the low 8 bits of a 32-bit integer, unsigned short the low 16 bits, a colour the low 8 bits
// per component. A word that is no value, or a source index past the words, shows the line
// (showBadLine), sets the value (all its components) to 0 and answers false. A point, vector or
// colour takes at most three words; with no source column it is left as it is.
QTARN_API bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, unsigned int& value);
QTARN_API bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, float& value);
QTARN_API bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, int& value);
QTARN_API bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, unsigned char& value);
QTARN_API bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources,
                             unsigned short& value);
QTARN_API bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, double& value);
QTARN_API bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, rgb& value);
QTARN_API bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources,
                             Eagle::FixedArray<double, 3>& value);

// Writes "Bad line at: " to standard output, then one console line "-->" + word per word.
QTARN_API void showBadLine(std::vector<std::string>& words);

} // namespace Tornwick
