/*
 * Keeps a mutex-guarded list of tentacles, each under a kind, and runs it in waves: `wave`
 * activates the state setters, then the drawing tentacles, and afterwards deactivates both groups
 * backwards. Inserting, finding and clearing go through the same lock, which is given up before a
 * tentacle runs or a cleared one is released. At the end, `AnemoneBasicCreator` holds a ready
 * anemone and hands it out through `produce`.
 */
#include <Wumbel/Anemone.hpp>

#include <Wumbel/RenderBasin.hpp>

namespace Wizt {

Anemone::Tentacle::Tentacle(int kind, uint32_t mask) : Kelbo::ReferenceBase<Tentacle>(this), kind_(kind), mask_(mask) {}

Anemone::Tentacle::~Tentacle() = default;

void Anemone::Tentacle::updateValue(VRenderContext&) {}
uint64_t Anemone::Tentacle::memsize() const
{
    return 0;
}
unsigned long Anemone::Tentacle::NumberOfElements() const
{
    return 0;
}
int Anemone::Tentacle::getTextureUnit() const
{
    return -1;
}
int Anemone::Tentacle::getSamplerType() const
{
    return 0;
}
// A tentacle counts as drawing unless it overrides this: `wave` runs it after the state setters,
// and `insertTentacle` appends it without looking for a namesake.
bool Anemone::Tentacle::isStateSetting() const
{
    return false;
}
std::string Anemone::Tentacle::getName() const
{
    return std::string();
}

Anemone::Anemone() = default;

Anemone::Anemone(const Kelbo::WeakPtrImpl<Kelbo::Creature, Kelbo::Creature>& creature) : creature_(creature) {}

Anemone::~Anemone() = default;

void Anemone::clear()
{
    std::vector<std::pair<int, TentaclePtr>> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gone.swap(tentacles_);
    }
    // The tentacles die here, outside the lock: a dying one may reach back into the container.
}

bool Anemone::insertTentacle(int kind, const TentaclePtr& tentacle)
{
    if (!tentacle)
        return false;
    // Declared before the lock so that it is destroyed after it: a replaced tentacle may die here
    // and must not do so with the mutex held.
    TentaclePtr replaced;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string name = tentacle->isStateSetting() ? tentacle->getName() : std::string();
    if (!name.empty())
        for (auto& entry : tentacles_) {
            if (entry.first != kind || !entry.second || !entry.second->isStateSetting() ||
                entry.second->getName() != name)
                continue;
            replaced = entry.second; // released after the lock
            // The newcomer takes the old one's place in the list, so the order of activation stays
            // as it was.
            entry.second = tentacle;
            return true;
        }
    tentacles_.emplace_back(kind, tentacle);
    return true;
}

void Anemone::wave(uint32_t mask) const
{
    // Works on a copy because a tentacle may call back: a painter calls `find`, which would
    // deadlock on a mutex held here. The copy also keeps the raw pointers below alive.
    const std::vector<std::pair<int, TentaclePtr>> list = tentacles();
    std::vector<Tentacle*> state, drawing;
    for (const auto& entry : list) {
        Tentacle* t = entry.second.rawptr();
        if (!t || !(t->mask() & mask))
            continue;
        (t->isStateSetting() ? state : drawing).push_back(t);
    }
    for (Tentacle* t : state)
        t->activate(*this);
    for (Tentacle* t : drawing)
        t->activate(*this);
    // Backwards, so nested state unwinds like a stack. Tentacles whose `activate` returned false
    // are deactivated too and have to cope with that.
    for (auto it = drawing.rbegin(); it != drawing.rend(); ++it)
        (*it)->deactivate(*this);
    for (auto it = state.rbegin(); it != state.rend(); ++it)
        (*it)->deactivate(*this);
}

Anemone::TentaclePtr Anemone::find(int kind, const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : tentacles_)
        if (entry.first == kind && entry.second && entry.second->getName() == name)
            return entry.second;
    return TentaclePtr();
}

std::size_t Anemone::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tentacles_.size();
}

std::vector<std::pair<int, Anemone::TentaclePtr>> Anemone::tentacles() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tentacles_;
}

AnemoneCreatorBase::AnemoneCreatorBase() = default;
AnemoneCreatorBase::~AnemoneCreatorBase() = default;

AnemoneBasicCreator::AnemoneBasicCreator(const Seagrass& seagrass, const AnemonePtr& first) : seagrass_(seagrass)
{
    hold(first);
}

AnemoneBasicCreator::~AnemoneBasicCreator() = default;

AnemoneBasicCreator::data_ref_t AnemoneBasicCreator::produce()
{
    return get();
}

} // namespace Wizt
