#pragma once
// Object creators: the factories under which the classes of network objects are known by
// category and name ("Utility/MeasureLine"), and the registry that finds them.
#include <Kelbo/Interface.hpp>
#include <Driftel/VCreationPreferences.hpp>
#include <Driftel/VInputCreator.hpp>
#include <Driftel/VObject.hpp>
#include <qtarn/Export.hpp>

#include <string>
#include <typeinfo>
#include <vector>

namespace Wizt {

// A set of creator properties: the category path, the name of the objects' class and the source
// file that defines it. Each of the element classes below sets one of them; `assign` merges sets.
class QTARN_API VCreatorPropertyBase {
public:
    VCreatorPropertyBase();
    virtual ~VCreatorPropertyBase();

    // Takes over every property the other set has; a property given again replaces the earlier one.
    VCreatorPropertyBase& assign(const VCreatorPropertyBase& other);

    // The category path followed by the name, joined with the separator ("Utility/MeasureLine" for "/").
    std::string keyname(const char* separator) const;

    // The levels of the category path ("Display/Colormaps" has two).
    const std::vector<std::string>& category() const { return category_; }
    const std::string& name() const { return name_; }
    const std::string& sourceFile() const { return sourceFile_; }

protected:
    void setCategoryProperty(const std::string& path);
    void setNameProperty(const std::string& name);
    void setSourceFileProperty(const std::string& path);

private:
    std::vector<std::string> category_;
    std::string name_;
    std::string sourceFile_;
    bool hasCategory_ = false;
    bool hasName_ = false;
    bool hasSourceFile_ = false;
};

// The category path; levels are separated by '/', empty levels are dropped.
class QTARN_API VCreatorCategory : public VCreatorPropertyBase {
public:
    explicit VCreatorCategory(const std::string& path);
};

class QTARN_API VCreatorName : public VCreatorPropertyBase {
public:
    explicit VCreatorName(const std::string& name);
};

class QTARN_API VCreatorSourceFile : public VCreatorPropertyBase {
public:
    explicit VCreatorSourceFile(const std::string& path);
};

class QTARN_API VCreatorProperties : public VCreatorPropertyBase {
public:
    VCreatorProperties();
    ~VCreatorProperties() override;
    // The given elements merged in the order given.
    template <class... More> explicit VCreatorProperties(const VCreatorPropertyBase& first, const More&... more)
    {
        assign(first);
        (assign(more), ...);
    }
};

class QTARN_API VCreatorBase : public VInputCreatorBase, public VCreatorProperties {
public:
    // Makes the creator known under its key name with "/" from now on. The priority decides between
    // creators of one key name (the highest serves, the earliest among equals). A creator without a
    // name is refused with a diagnostic and never found. The flag is kept for the creator's own use;
    // the version key names the interface version the creator was built against.
    VCreatorBase(const VCreatorProperties& properties, int priority, const CreationPreferencesPtr& preferences,
                 bool flag, const char* versionKey);
    // Withdraws the creator.
    ~VCreatorBase() override;

    // A new object of the creator's class under the name (the creator's own when empty), whose only
    // strong reference the caller receives.
    virtual VObjectPtr create(const std::string& name, const Kelbo::Intercube& context) const = 0;
    // The name of a child object made from the given name.
    virtual std::string createChildname(const std::string& name) const;
    // The name of a child object made to take `object` as input in the way `info` describes.
    virtual std::string createChildname(const VObjectRef& object, const AcceptInfoPtr& info) const;
    // The ways in which an object of the creator's class takes the given object as input.
    virtual AcceptList accept(const VObjectPtr& object) const;

    // Removes every existing object of the class, whatever holds it.
    void deleteAllInstances(const std::type_info& type) const;

    int getPriority() const { return priority_; }
    const CreationPreferencesPtr& getCreationPreferences() const { return preferences_; }
    bool getFlag() const { return flag_; }
    const std::string& getVersionKey() const { return versionKey_; }
    // The module that was being opened when the creator was made; empty for the program's own.
    const std::string& getModule() const { return module_; }
    bool isRegistered() const { return registered_; }

    CreatorRef selfCreator() const;

    struct Registration {
        std::string keyname;
        int priority;
        std::string module;
        CreatorRef creator;
    };

    // The creator that serves the key name, if someone holds it; empty otherwise.
    static CreatorPtr find(const std::string& keyname);
    // The creators held by someone, in the order they were registered; with a category, only
    // those whose category path is exactly that ("Utility", "Display/Colormaps").
    static std::vector<CreatorPtr> getCreators(const std::string& category = std::string());
    static std::vector<Registration> registrations();

    // Makes an object with the creator that serves the key name; empty when there is none.
    static VObjectPtr createObject(const std::string& keyname, const std::string& name,
                                   const Kelbo::Intercube& context = Kelbo::Intercube());

private:
    const int priority_;
    const CreationPreferencesPtr preferences_;
    const bool flag_;
    const std::string versionKey_;
    std::string module_;
    bool registered_ = false;
};

} // namespace Wizt
