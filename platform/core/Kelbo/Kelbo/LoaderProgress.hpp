#pragma once
// Progress reports of loaders and converters, and the parameters a bundle loader is called with.
#include <Kelbo/Interface.hpp>
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <mutex>
#include <string>

namespace Kelbo {

// Receives the progress of a long operation. Reports may come from worker threads; the defaults
// do nothing, so a reporter overrides what it shows.
class QTARN_API LoaderProgress : public Interface<LoaderProgress> {
public:
    LoaderProgress();
    ~LoaderProgress() override;

    // Both answer whether the operation may go on; the defaults always let it.
    virtual bool OpenFile(const std::string& fileName);
    virtual bool tryLoader(const std::string& loaderName);
    virtual bool progress(const std::string& text, int current, int total);
    virtual void busy(bool isBusy);
    virtual void message(const std::string& text);

protected:
    // For reporters whose display is not safe to update from several threads at once.
    std::mutex mutex;
};

// What a bundle loader is asked to do: a file, a flag, and interfaces such as a progress reporter.
class QTARN_API LoaderParameters : public ReferenceBase<LoaderParameters>, public Intercube {
public:
    LoaderParameters(const std::string& fileName, bool flag);
    ~LoaderParameters() override;

    const std::string& getFileName() const { return fileName_; }
    bool getFlag() const { return flag_; }

    // The progress reporter added as an interface, or null.
    StrongPtr<LoaderProgress, InterfaceBase> getProgress() const;

private:
    std::string fileName_;
    bool flag_;
};

} // namespace Kelbo
