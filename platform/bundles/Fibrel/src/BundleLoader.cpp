// Bundle files (".f5") loaded as objects of the network: "name"@"file.f5" in a view script.
#include <Garbix/BundleValueRules.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Driftel/VActionNotifier.hpp>
#include <Driftel/VLoader.hpp>

namespace Wizt {

namespace {

// Holds a loaded bundle and offers it as "spacetime"; the file is let go with the object (the
// reader keeps it open while data of it remain to be read).
class BundleObject : public VObject {
public:
    BundleObject(const std::string& name, const Fiber::BundlePtr& bundle)
        : VObject(name, 0, CreationPreferencesPtr()), streamloader(this, "streamloader", std::string(), 0),
          spacetime(this, "spacetime", bundle, CreationPreferencesPtr())
    {
    }

    TypedSlot<std::string> streamloader;
    VOutput<Fiber::BundlePtr> spacetime;
};

VObjectPtr loadBundle(VLoader::LoadSuccess& success, const std::string& file, const std::string& name)
{
    const Fiber::BundlePtr bundle(new Fiber::Bundle);
    bool ok = false;
    Fiber::Bundle::load(ok, file, bundle, Fiber::ProgressRef(), true);
    if (!ok) {
        success.reason = bundle->getLastError();
        return VObjectPtr();
    }
    const VObjectPtr made(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(
        new BundleObject(name.empty() ? file : name, bundle)));
    made->enableRequestProcessing();
    VActionNotifier::VObjectCreation(made, Kelbo::Intercube(), CreatorRef());
    success.success = true;
    return made;
}

const VLoader::Registration bundleLoader(".f5", loadBundle);

} // namespace

} // namespace Wizt
