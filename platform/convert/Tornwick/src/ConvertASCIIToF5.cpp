// The conversion of column text into a bundle file: files read in large blocks (LineReader.hpp),
// lines split into words as the columns ask for them, words converted by the word rule
// (ColumnText.hpp); values gathered per column into chunks that become bounded fragments. A line a
// column cannot read is shown, counted and skipped.
#include <Tornwick/ColumnAsciiToPointCloudF5.hpp>
#include <Tornwick/ColumnText.hpp>

#include "LineReader.hpp"

#include <Garbix/Bundle.hpp>
#include <fiberarrays/MemArray.hpp>
#include <objectmodel/Chunk.hpp>
#include <Kelbo/Console.hpp>
#include <qtarn/Reasons.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace Tornwick {

namespace {

using Progress = Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>;

// Ends a conversion with its result code and the reason.
struct Failure {
    int code;
    std::string reason;
};

[[noreturn]] void fail(int code, const std::string& reason)
{
    throw Failure{code, reason};
}

std::string errnoText()
{
    return std::strerror(errno);
}

// One line. Its words are found as the columns ask for them: with a blank as delimiter, a number
// is read where its word starts and its end must be the word's end, so each character is read once.
class Line {
public:
    explicit Line(char delimiter) : delimiter_(delimiter) {}

    // False for a line of nothing but blanks and tabs.
    bool set(std::string_view text)
    {
        text_ = text;
        starts_.clear();
        ends_.clear();
        next_ = text.data();
        end_ = text.data() + text.size();
        more_ = true;
        if (delimiter_ == ' ') {
            while (next_ != end_ && columntext::isBlank(*next_))
                ++next_;
            return next_ != end_;
        }
        return !std::all_of(text.begin(), text.end(), columntext::isBlank);
    }

    // Reads word i as a value (or component) of type T; false when the line has no word i or the
    // word is no value.
    template <class T> bool take(std::size_t i, T& v)
    {
        while (starts_.size() < i)
            if (!scanWord())
                return false;
        if (starts_.size() > i || delimiter_ != ' ') {
            if (starts_.size() == i && !scanWord())
                return false;
            return columntext::wordValue(std::string_view(starts_[i], std::size_t(ends_[i] - starts_[i])), v);
        }
        const char* const b = wordStart();
        if (!b)
            return false;
        const char* const stop = columntext::parseValue(b, end_, v);
        if (!stop || stop == b || (stop != end_ && !columntext::isBlank(*stop)))
            return false;
        record(b, stop);
        return true;
    }

    std::string_view text() const noexcept { return text_; }

private:
    bool isSeparator(char c) const { return delimiter_ == ' ' ? columntext::isBlank(c) : c == delimiter_; }

    // Where the next word starts; null when the line has no more.
    const char* wordStart()
    {
        if (delimiter_ != ' ')
            return more_ ? next_ : nullptr;
        while (next_ != end_ && columntext::isBlank(*next_))
            ++next_;
        return next_ != end_ ? next_ : nullptr;
    }

    bool scanWord()
    {
        const char* const b = wordStart();
        if (!b)
            return false;
        const char* e = b;
        while (e != end_ && !isSeparator(*e))
            ++e;
        record(b, e);
        return true;
    }

    void record(const char* b, const char* e)
    {
        starts_.push_back(b);
        ends_.push_back(e);
        next_ = e;
        if (delimiter_ != ' ') {
            more_ = e != end_;
            if (more_)
                ++next_;
        }
    }

    char delimiter_;
    std::string_view text_;
    const char* next_ = nullptr;
    const char* end_ = nullptr;
    bool more_ = false;
    std::vector<const char*> starts_, ends_;
};

// The values of one column, gathered into a chunk per fragment.
class Sink {
public:
    virtual ~Sink() = default;
    // Converts the line's words into one more value; false when a word is no value.
    virtual bool take(Line& line) = 0;
    // Removes the value taken last.
    virtual void drop() = 0;
    // Makes room for the values of a new fragment.
    virtual void reserve(uint64_t values) = 0;
    // Hands the values gathered so far to the field as a fragment and starts a new chunk.
    virtual void finishFragment(const std::string& fragment) = 0;
    virtual void release() = 0;
};

template <class T> constexpr bool IsMulti =
    std::is_base_of<Eagle::FixedArray<double, 3>, T>::value || std::is_same<T, rgb>::value;

template <class T> class ColumnSink final : public Sink {
public:
    ColumnSink(myColumn<T>& column, const Fiber::Field::Ref& field) : column_(column), field_(field) { startChunk(); }

    bool take(Line& line) override
    {
        T& v = column_.value;
        if (!read(line, v))
            return false;
        values_->push_back(v);
        return true;
    }

    void drop() override { values_->pop_back(); }

    void reserve(uint64_t values) override { values_->reserve(values); }

    void finishFragment(const std::string& fragment) override
    {
        const uint64_t count = values_->size();
        if (values_->capacity() > 2 * values_->size())
            values_->shrink_to_fit();
        const Fiber::MemBase::ChunkRef chunk(chunk_);
        const Fiber::MemBase::ArrayRef data(
            Kelbo::Ref<Fiber::MemArray<1, T>>(chunk, Fiber::MultiIndex<1>(count), Fiber::CreatorLink()));
        if (!field_->createCreator(data, fragment, 0, Kelbo::Cache::MemCache()))
            fail(NothingToWrite, "cannot store the fragment " + fragment + " of the field " + field_->name());
        startChunk();
    }

    void release() override
    {
        column_.data = Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>();
        chunk_ = Kelbo::StrongPtr<Kelbo::Chunk<T>, Kelbo::ChunkBase>();
        values_ = nullptr;
    }

private:
    // The words of the line into v (a component without a source column is 0).
    bool read(Line& line, T& v) const
    {
        const std::vector<unsigned int>& src = column_.sourceColumns;
        if constexpr (IsMulti<T>) {
            for (int k = 0; k < 3; ++k)
                v[k] = 0;
            const std::size_t n = std::min<std::size_t>(src.size(), 3);
            for (std::size_t k = 0; k < n; ++k)
                if (!line.take(src[k], v[int(k)]))
                    return false;
            return true;
        } else {
            return !src.empty() && line.take(src[0], v);
        }
    }

    void startChunk()
    {
        chunk_ = Kelbo::StrongPtr<Kelbo::Chunk<T>, Kelbo::ChunkBase>(new Kelbo::Chunk<T>(0, true));
        values_ = &chunk_->base_vector();
        column_.data = Kelbo::StrongPtr<Kelbo::ChunkBase, Kelbo::ChunkBase>(chunk_);
    }

    myColumn<T>& column_;
    Fiber::Field::Ref field_;
    Kelbo::StrongPtr<Kelbo::Chunk<T>, Kelbo::ChunkBase> chunk_;
    std::vector<T>* values_ = nullptr;
};

std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The conversion of one call: the grid being filled and the sinks of its fields.
class Conversion {
public:
    Conversion(ColumnAsciiToPointCloudF5::Columns& columns, char delimiter, const std::string& gridName,
               const Progress& progress, SkippedLines& skipped)
        : progress_(progress), delimiter_(delimiter), bundle_(new Fiber::Bundle), skipped_(skipped)
    {
        Fiber::Grid::Ref grid = (*(*bundle_)[0.0])[gridName];
        representation_ = grid->makeCartesianRepresentation(3, "");
        std::apply([this](auto&... lists) { (addSinks(lists), ...); }, columns);
        if (!positions_)
            fail(NothingToWrite, qtarn::reason::NoPositionsColumn);
    }

    ~Conversion()
    {
        for (auto& s : sinks_)
            s->release();
    }

    void read(const std::string& file)
    {
        // Without blocking: a FIFO would hold the open until a writer comes; only regular files go on.
        const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            fail(CannotOpenInput, "cannot open " + file + ": " + errnoText());
        const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
            ::close(*f);
            delete f;
        });
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            fail(CannotOpenInput, qtarn::reason::fill(qtarn::reason::CannotOpen, file, qtarn::reason::NotAFile));
        if (progress_)
            progress_->OpenFile(file);
        fileSize_ = uint64_t(st.st_size);
        filePoints_ = 0;
        estimate_ = 0;
        text_ = "Points of " + baseName(file);
        readLines(fd, file);
        finishFragment();
        if (progress_)
            progress_->progress(text_, clampInt(filePoints_), clampInt(filePoints_));
    }

    uint64_t points() const noexcept { return points_; }
    const Fiber::BundlePtr& bundle() const noexcept { return bundle_; }

private:
    static constexpr std::size_t BlockSize = std::size_t(1) << 22;

    template <class T> void addSinks(std::vector<myColumn<T>>& list)
    {
        for (myColumn<T>& column : list) {
            std::string name = column.name;
            if constexpr (std::is_same<T, Eagle::PhysicalSpace::point>::value) {
                if (!positions_ && name == "positions") {
                    name = Fiber::FIBER_POSITIONS;
                    positions_ = true;
                }
            }
            if (!names_.insert(name).second)
                fail(NothingToWrite, qtarn::reason::fill(qtarn::reason::TwoColumnsOneField, {}, "\"" + name + "\""));
            const Fiber::Field::Ref field(static_cast<const Fiber::Field::Ref&>((*representation_)[name]));
            sinks_.push_back(std::make_unique<ColumnSink<T>>(column, field));
        }
    }

    void readLines(int fd, const std::string& file)
    {
        // A block, or the whole file when it is smaller: a small file costs no large buffer. A line
        // longer than the buffer, or a file that grew, makes it grow.
        LineReader reader(std::size_t(std::min<uint64_t>(BlockSize, std::max<uint64_t>(fileSize_ + 1, 4096))));
        Line line(delimiter_);
        reader_ = &reader;
        const bool read = reader.read(fd, [&](std::string_view text) { takeLine(line, text, file); });
        reader_ = nullptr;
        if (!read)
            fail(CannotOpenInput, qtarn::reason::fill(qtarn::reason::CannotRead, file, errnoText()));
    }

    void takeLine(Line& line, std::string_view text, const std::string& file)
    {
        if (!line.set(text))
            return; // an empty line
        if (inFragment_ == 0)
            startFragment();
        std::size_t k = 0;
        while (k < sinks_.size() && sinks_[k]->take(line))
            ++k;
        if (k < sinks_.size()) {
            while (k > 0)
                sinks_[--k]->drop();
            skip(line, file);
            return;
        }
        ++points_;
        ++filePoints_;
        if (++inFragment_ == ColumnAsciiToPointCloudF5::FragmentPoints)
            finishFragment();
        if (progress_)
            reportProgress();
    }

    // A line a column could not read: shown, counted, and its place kept while few are.
    void skip(const Line& line, const std::string& file)
    {
        columntext::showBadLine(line.text(), delimiter_);
        ++skipped_.count;
        if (skipped_.first.size() < SkippedLines::Listed)
            skipped_.first.push_back({file, reader_->lineNumber()});
    }

    void reportProgress()
    {
        // The file's point count, estimated from the bytes read so far; renewed now and then.
        if (filePoints_ == 1 || filePoints_ % 4096 == 0)
            estimate_ =
                uint64_t(0.5 + double(filePoints_) * double(fileSize_) / double(std::max<uint64_t>(consumed(), 1)));
        estimate_ = std::max(estimate_, filePoints_);
        progress_->progress(text_, clampInt(filePoints_), clampInt(estimate_));
    }

    static int clampInt(uint64_t n) { return int(std::min<uint64_t>(n, uint64_t(INT_MAX))); }

    uint64_t consumed() const noexcept { return reader_ ? reader_->consumed() : 0; }

    void startFragment()
    {
        // Room for as many values as the rest of the file can hold lines (at least 6 bytes each),
        // at most a fragment's worth.
        const uint64_t room = std::min<uint64_t>(ColumnAsciiToPointCloudF5::FragmentPoints,
                                                 (fileSize_ > consumed() ? fileSize_ - consumed() : 0) / 6 + 1);
        for (auto& s : sinks_)
            s->reserve(room);
    }

    void finishFragment()
    {
        if (inFragment_ == 0)
            return;
        const std::string name = std::to_string(fragments_++);
        for (auto& s : sinks_)
            s->finishFragment(name);
        inFragment_ = 0;
    }

    Progress progress_;
    char delimiter_;
    Fiber::BundlePtr bundle_;
    Fiber::RepresentationRef representation_;
    std::vector<std::unique_ptr<Sink>> sinks_;
    std::set<std::string> names_;
    bool positions_ = false;
    std::string text_;
    SkippedLines& skipped_;
    LineReader* reader_ = nullptr; // of the file being read
    uint64_t fileSize_ = 0, filePoints_ = 0, estimate_ = 0;
    uint64_t points_ = 0, inFragment_ = 0, fragments_ = 0;
};

void report(const Progress& progress, const std::string& reason)
{
    Kelbo::Console() << "Tornwick::ColumnAsciiToPointCloudF5: " << reason;
    if (progress)
        progress->message(reason);
}

// A folder in the output's place, or no folder to hold it, fails before anything is read.
void checkOutput(const std::string& output)
{
    struct stat st;
    if (::stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fail(CannotWriteBundle, qtarn::reason::fill(qtarn::reason::CannotWrite, output, qtarn::reason::ItIsAFolder));
    const auto slash = output.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        fail(CannotWriteBundle, qtarn::reason::fill(qtarn::reason::CannotWrite, output,
                                                    qtarn::reason::fill(qtarn::reason::NoFolder, dir)));
}

// Runs a step of the conversion, answering its code; a failure is reported.
template <class Step> int guarded(const Progress& progress, Step&& step)
{
    try {
        step();
        return ConversionDone;
    } catch (const Failure& f) {
        report(progress, f.reason);
        return f.code;
    } catch (const std::bad_alloc&) {
        report(progress, qtarn::reason::NoMemoryForPoints);
        return NothingToWrite;
    } catch (const std::exception& e) {
        report(progress, e.what());
        return NothingToWrite;
    }
}

} // namespace

int ColumnAsciiToPointCloudF5::readASCIIToBundle(const Kelbo::StrongPtr<Kelbo::StringList, Kelbo::StringList>& files,
                                                 const Progress& progress, Fiber::BundlePtr& bundle)
{
    skipped_ = SkippedLines();
    return guarded(progress, [&] {
        if (!files || files->empty())
            fail(BadArguments, "no input file");
        Conversion conversion(columns_, delimiter_, gridName_, progress, skipped_);
        for (const std::string& file : *files)
            conversion.read(file);
        if (conversion.points() == 0)
            fail(NoValidPoint, qtarn::reason::NoLineGavePoint);
        bundle = conversion.bundle();
    });
}

int ColumnAsciiToPointCloudF5::convertASCIIToF5(const Kelbo::StrongPtr<Kelbo::StringList, Kelbo::StringList>& files,
                                                const std::string& output, const int& flags, const Progress& progress)
{
    (void)flags;
    skipped_ = SkippedLines();
    const int checked = guarded(progress, [&] {
        if (!files || files->empty())
            fail(BadArguments, "no input file");
        if (output.empty())
            fail(BadArguments, "no output file");
        checkOutput(output);
    });
    Fiber::BundlePtr bundle;
    if (checked != ConversionDone)
        return checked;
    if (const int read = readASCIIToBundle(files, progress, bundle))
        return read;
    return guarded(progress, [&] {
        if (!bundle->save(output, progress))
            fail(CannotWriteBundle, bundle->getLastError());
    });
}

} // namespace Tornwick
