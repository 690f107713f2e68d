#pragma once
// The converter base: a bundle that a converter reads from its input files and changes, the output
// file it is saved to, an optional progress reporter, and filters that say which time steps, grids
// and fields the converter takes. An empty filter takes everything.
#include <Garbix/Bundle.hpp>
#include <qtarn/Export.hpp>

#include <set>
#include <string>
#include <vector>

namespace Tornwick {

// How loadFilesIntoBundle reads: the data of fragments when first asked for, or all at once.
enum myReadType { ReadOnDemand, ReadAtOnce };

class QTARN_API Pivran {
public:
    Pivran();
    virtual ~Pivran();

    Pivran(const Pivran&) = delete;
    Pivran& operator=(const Pivran&) = delete;

    // The converter's own parameters, as text; nothing by default.
    virtual std::string printSecondary();

    virtual bool UseThisGrid(const std::string& grid) const;
    virtual bool UseThisTime(const double& time) const;
    virtual bool UseThisField(const std::string& field);

    // Does the conversion; answers what the converter defines.
    virtual int Run() = 0;

    // Reads the input files in order into the bundle (a new one when it has none), merging them.
    // Stops at the first file that cannot be read, answering false (the reason went to the console
    // and the progress reporter); the bundle keeps the files read before it.
    virtual bool loadFilesIntoBundle(myReadType readType);

    // The input and output files, then the converter's own parameters.
    std::string printParameters();

    void setInputFiles(const std::vector<std::string>& files) { inputFiles = files; }
    void setOutputFileName(const std::string& file) { outputFileName = file; }
    void setProgress(const Fiber::ProgressRef& reporter) { progress = reporter; }
    void setBundle(const Fiber::BundlePtr& b) { bundle = b; }
    const Fiber::BundlePtr& getBundle() const { return bundle; }

    // The filters: each call adds to the values taken.
    void useTime(double time) { times.insert(time); }
    void useGrid(const std::string& grid) { grids.insert(grid); }
    void useField(const std::string& field) { fields.insert(field); }

protected:
    Fiber::BundlePtr bundle;     // the converter's bundle, changed and saved
    std::string outputFileName;  // where the bundle is saved
    Fiber::ProgressRef progress; // may be null
    std::vector<std::string> inputFiles;

private:
    std::set<double> times;
    std::set<std::string> grids;
    std::set<std::string> fields;
};

} // namespace Tornwick
