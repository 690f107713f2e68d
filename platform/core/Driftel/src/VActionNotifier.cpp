#include <Driftel/VActionNotifier.hpp>

#include <algorithm>
#include <mutex>
#include <vector>

namespace Wizt {

namespace {
// Held while an announcement runs, so a listener never goes away in the middle of hearing one;
// recursive because listeners may make objects themselves.
struct Listeners {
    std::recursive_mutex mutex;
    std::vector<VActionNotifier*> all;

    static Listeners& instance()
    {
        static Listeners* listeners = new Listeners;
        return *listeners;
    }

    // Tells the listeners of the moment; one made while they hear it hears the next announcement,
    // one gone meanwhile is skipped.
    template <class Tell> void tell(const Tell& what)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        const std::vector<VActionNotifier*> now = all;
        for (VActionNotifier* listener : now)
            if (std::find(all.begin(), all.end(), listener) != all.end())
                what(listener);
    }
};
} // namespace

VActionNotifier::VActionNotifier()
{
    Listeners& l = Listeners::instance();
    std::lock_guard<std::recursive_mutex> lock(l.mutex);
    l.all.push_back(this);
}

VActionNotifier::~VActionNotifier()
{
    Listeners& l = Listeners::instance();
    std::lock_guard<std::recursive_mutex> lock(l.mutex);
    l.all.erase(std::remove(l.all.begin(), l.all.end(), this), l.all.end());
}

void VActionNotifier::objectCreated(const VObjectPtr&, const Kelbo::Intercube&, const CreatorRef&) {}
void VActionNotifier::objectRemoved(const VObjectPtr&) {}

void VActionNotifier::VObjectCreation(const VObjectPtr& object, const Kelbo::Intercube& context,
                                      const CreatorRef& creator)
{
    Listeners::instance().tell([&](VActionNotifier* l) { l->objectCreated(object, context, creator); });
}

void VActionNotifier::VObjectRemoval(const VObjectPtr& object)
{
    Listeners::instance().tell([&](VActionNotifier* l) { l->objectRemoved(object); });
}

} // namespace Wizt
